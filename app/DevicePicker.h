// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A device chosen from those present, or typed. The list shows what the user
// reads of each device found (DeviceChoice's label); the path field holds
// what is stored. Choosing in the list fills the path field; typing a path
// selects its device in the list, or "Other". The note says why the device
// shown may not work now.

#include "OutputSetup.h"

#include <QList>
#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace zarvo {

class DevicePicker final : public QObject {
public:
    // Its fields go to `page`, which lays them out; `name` names them
    // (the path field; the list `name`s, the note `name`Note).
    DevicePicker(QList<DeviceChoice> devices, const QString& name, QWidget* page);

    // The list's first item, which the empty path means ("Default
    // (/dev/ttyS0)"), or none; then the devices; then "Other". When the
    // empty path means a device found (`device`), that device is the first
    // item, once: "Default: Serial port (ttyS0)".
    void setEmptyMeaning(const QString& text, const QString& device = {});

    void show(const QString& value);
    QString value(const QString& fallback = {}) const;

private:
    void fillList();
    void followPath();
    void showNote();

public:
    QComboBox* list = nullptr;
    QLineEdit* path = nullptr;
    QLabel* note = nullptr;

private:
    QList<DeviceChoice> devices_;
    QString emptyMeaning_;
    QString emptyDevice_;
};

} // namespace zarvo
