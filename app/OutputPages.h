// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The setup dialog's pages, one per kind of output that has settings (a row
// of AppOutputKinds.h names its page). A page shows and edits the values of
// every entry of its kind, and opens no device: the devices and rig models it
// offers come in as OutputChoices.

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

// The state of LPT1 to LPT3's port access, the serial lines and devices of
// COM1 to COM8, a rig's CAT PTT, a CM108 interface's device and pin, a GPIO
// line. Each page goes to its caller (the dialog's tabs).
//
// The CAT page reads rig models that the choices do not know yet with their
// loadRigModels, on a thread of its own, when it is first shown, so the
// dialog never waits for Hamlib; they fill the list when they arrive (not at
// all once the page is gone). Until then the list holds the chosen model by
// its number, and the page keeps it.
OutputPage* makeParallelPage(const OutputChoices& choices);
OutputPage* makeSerialPage(const OutputChoices& choices);
OutputPage* makeCatPage(const OutputChoices& choices);
OutputPage* makeCm108Page(const OutputChoices& choices);
OutputPage* makeGpioPage(const OutputChoices& choices);

} // namespace zarvo
