// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The controls as the keying engine holds them ("Auto PTT", "TX 1st", the
// output and period lists' indices) and the TX watchdog that watches "Auto
// PTT".
//
// Guarantees: the engine's copy is the one copy; a click turns over the
// state held here, whatever the window showed when it was clicked, so no
// click is lost to one not yet echoed. "PTT Now" takes "TX 1st" from the
// schedule at the instant it is given, and turns "Auto PTT" on. Turning
// "Auto PTT" on starts the watchdog's count and turning it off ends it; once
// the limit has passed, "Auto PTT" goes off as with Esc, and the stop (its
// time and the hint's line, in the clock text's format) stays shown until
// the operator acts.
//
// Relies on: the steady clock's time points from the caller, for the
// watchdog's count; the caller's clock text for the stop's time. It keys
// nothing: the keying controller reads the controls at every decision.

#include "ClockText.h"
#include "KeyingView.h"
#include "TxWatchdog.h"

#include <QString>
#include <QTime>

namespace zarvo {

class KeyingControls {
public:
    using TimePoint = TxWatchdog::TimePoint;

    const KeyingInputs& inputs() const { return inputs_; }

    // The controls as loaded.
    void start(const KeyingInputs& inputs, TimePoint now);
    void setOutputIndex(int index) { inputs_.outputIndex = index; }
    void setPeriodIndex(int index) { inputs_.periodIndex = index; }
    void set(bool autoPTT, bool first, TimePoint now);
    void toggleAutoPTT(TimePoint now) { set(!inputs_.autoPTT, inputs_.first, now); }
    void toggleFirst(TimePoint now) { set(inputs_.autoPTT, !inputs_.first, now); }
    // "PTT Now" at `at`: "TX 1st" to the schedule's answer for the present
    // period, "Auto PTT" on.
    void pttNow(QTime at, TimePoint now);

    // The watchdog's limit in minutes, read with the settings file's rules.
    void setWatchdogLimit(int minutes);
    // When the watchdog's limit has passed: "Auto PTT" off, and the stop
    // shown from `at`, in `text`'s format; true then.
    bool checkWatchdog(TimePoint now, QTime at, const ClockText& text);
    // A key press or a click in the window: the count starts again, and a
    // stop shown is cleared (true then).
    bool noteActivity(TimePoint now);
    QTime watchdogStop() const { return watchdogStop_; }
    const QString& watchdogHint() const { return watchdogHint_; }

private:
    KeyingInputs inputs_;
    TxWatchdog watchdog_;
    QTime watchdogStop_; // shown until the operator acts
    QString watchdogHint_;
};

} // namespace zarvo
