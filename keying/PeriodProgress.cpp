// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeriodProgress.h"

#include "ClockText.h"
#include "Schedule.h"

namespace zarvo {

QString minutesAndSeconds(std::chrono::seconds duration)
{
    const auto seconds = duration.count();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

PeriodProgress periodProgress(QTime now, int periodIndex, bool first, bool autoPTT,
                              const QLocale& locale)
{
    PeriodProgress progress;
    if (!isPeriodIndex(periodIndex) || !now.isValid()) {
        progress.words = autoPTT ? QStringLiteral("No period chosen") : QStringLiteral("Auto PTT off");
        return progress;
    }
    const auto period = kPeriodLengths[periodIndex];
    const std::chrono::seconds sinceHour(60 * now.minute() + now.second());
    const std::chrono::seconds elapsed = sinceHour % period;
    progress.fraction = double(elapsed.count()) / double(period.count());
    progress.transmitPeriod = IsFirstPeriod(periodIndex, now.minute(), now.second()) == first;
    progress.left = period - elapsed;

    if (!autoPTT) {
        progress.words = QStringLiteral("Auto PTT off");
    } else if (progress.transmitPeriod) {
        progress.words = QStringLiteral("Transmitting, %1 left").arg(minutesAndSeconds(progress.left));
    } else {
        // Periods alternate: the one after a receiving period transmits.
        const QTime wholeSecond(now.hour(), now.minute(), now.second());
        const QTime next = wholeSecond.addSecs(progress.left.count());
        progress.words = QStringLiteral("Receiving, next transmission at %1 (in %2)")
                             .arg(locale.toString(next, longTimeFormat(locale)),
                                  minutesAndSeconds(progress.left));
    }
    return progress;
}

} // namespace zarvo
