// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the present second lies in the station's periods, as the clock field
// shows it: how far the current period has run (the band along the field's
// bottom edge) and, in words, what the station does now and next (the first
// line of the field's hint). The times are the schedule's period times, the
// ones the transmitter's keying follows.
//
// A pure function of one clock reading and the controls, so that the window
// works it out in the slot that shows the time, once a second, with no clock
// or timer of its own.

#include <QLocale>
#include <QString>
#include <QTime>

#include <chrono>

namespace zarvo {

struct PeriodProgress {
    // How much of the current period has passed at the reading's whole
    // second: 0 at its first second, (P - 1) / P at its last. 0 for a period
    // index outside the list, which has no periods.
    double fraction = 0;
    // The schedule and "TX 1st" say that this period transmits. Only with
    // "Auto PTT" on does the engine key for it.
    bool transmitPeriod = false;
    // From the reading's whole second to the end of the current period.
    std::chrono::seconds left{0};
    // "Transmitting, 0:12 left", "Receiving, next transmission at 12:01:00
    // (in 0:23)", "Auto PTT off", or "No period chosen" for an index outside
    // the list with "Auto PTT" on.
    QString words;
};

// The progress at `now` (the milliseconds play no part) for the period list's
// index, "TX 1st" and "Auto PTT". The time of the next transmission is
// written in `locale`'s long time format, as the clock field's own text.
PeriodProgress periodProgress(QTime now, int periodIndex, bool first, bool autoPTT,
                              const QLocale& locale = QLocale());

// "m:ss" for a duration below an hour: "0:12", "2:30".
QString minutesAndSeconds(std::chrono::seconds duration);

} // namespace zarvo
