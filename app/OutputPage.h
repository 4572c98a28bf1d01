// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A page of the setup dialog, one per kind of output: its row's makePage()
// (OutputKinds.h) makes it, in the kind's page file (ParallelPage.cpp,
// SerialPage.cpp, CatPage.cpp, Cm108Page.cpp, GpioPage.cpp). A page shows
// and edits the values of every entry of its kind, and opens no device: the
// devices and rig models it offers come in as OutputChoices. Each page goes
// to its caller (the dialog's tabs).

#include "OutputSetup.h"

#include <QWidget>

namespace zarvo {

// One page. Its windowTitle is the text of its tab.
class OutputPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Shows the values of `setup`.
    virtual void showValues(const OutputSetup& setup) = 0;
    // Puts the values shown into `setup`; other kinds' values stay as they are.
    virtual void storeValues(OutputSetup& setup) const = 0;
    // The entry shown, 0 for the first (COM3: 2), which Test PTT keys; and
    // showing another. A kind of one entry has entry 0 alone.
    virtual int entry() const { return 0; }
    virtual void showEntry(int) {}

signals:
    // Another entry is shown, by the user or by showEntry.
    void entryChanged();
};

} // namespace zarvo
