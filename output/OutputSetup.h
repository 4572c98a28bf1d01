// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What each entry of the output list keys (OutputSetup, with each kind's
// settings beside its row in OutputKinds.h), and what the setup dialog
// offers for them: the rig models and the devices present now.

#include "OutputKinds.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zarvo {

// One rig model as Hamlib lists it.
struct RigModel {
    int model = 0;
    QString maker;
    QString name;
};

// A device as the setup dialog offers it: its path, what the user reads of it
// ("FTDI FT232R USB UART (ttyUSB0)"), and why it may not work now (in use,
// not permitted), with the usual fix; empty when nothing is known against it.
struct DeviceChoice {
    QString path;
    QString label;
    QString problem;
};

// A GPIO chip as the setup dialog offers it: `device` as above (the path
// /dev/gpiochipN, the label "pinctrl-rp1 (gpiochip4)", what keeps the user
// from opening it), the chip's own label, and its lines by offset, each with
// the kernel's name for it ("GPIO17") and who holds it now (its consumer,
// empty when no one does).
struct GpioLineChoice {
    QString name;
    QString consumer;
};
struct GpioChipChoice {
    DeviceChoice device;
    QString label;
    QList<GpioLineChoice> lines = {};
};

// What the setup dialog offers: the rig models Hamlib knows and the devices
// present now, each by its stable name (by-id links for serial adapters).
struct OutputChoices {
    QList<RigModel> rigModels;
    // Set when the rig models are not known yet (rigModels is then empty):
    // reads them. It may wait (Hamlib is loaded first, and another thread
    // may be in a rig call), so it is never called on the window's thread.
    // Raises Error when Hamlib cannot be loaded.
    std::function<QList<RigModel>()> loadRigModels;
    QStringList serialPorts;
    QStringList cm108Devices;
    QStringList gpioChips;
    // The serial ports and CM108 interfaces above, described.
    QList<DeviceChoice> serialDevices = {};
    QList<DeviceChoice> cm108Choices = {};
    QList<GpioChipChoice> gpioChipChoices = {};
    // LPT1 to LPT3: path the register's address ("0x378"), label how it is
    // reached here, problem why it is not and how to mend that.
    QList<DeviceChoice> parallelPorts = {};
    // Setup's Test CAT: reads the rig's frequency and PTT state with the
    // settings given, as the user reads them, keying nothing; raises Error.
    // It may wait (a rig that does not answer), so it is never called on the
    // window's thread.
    std::function<QString(const CatSettings&)> readCat = {};
    // What the CAT page says first about CAT on this system; empty: nothing.
    QString catNote = {};
};

} // namespace zarvo
