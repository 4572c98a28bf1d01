#include "Schedule.h"

#include <QDateTime>

namespace zarvo {

QTime SystemClock::LocalTime() const
{
    using namespace std::chrono;
    const milliseconds now{QDateTime::currentMSecsSinceEpoch()};
    const seconds second = floor<seconds>(now);
    if (second != offsetSecond_) {
        offset_ = seconds(QDateTime::fromMSecsSinceEpoch(now.count()).offsetFromUtc());
        offsetSecond_ = second;
    }
    const milliseconds local = now + offset_;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>((local - floor<days>(local)).count()));
}

bool IsFirstPeriod(int periodIndex, int minute, int second)
{
    if (periodIndex < 0 || periodIndex >= static_cast<int>(kPeriodLengths.size()))
        return true;
    const int period = static_cast<int>(kPeriodLengths[periodIndex].count());
    const int sinceHour = 60 * minute + second;
    return sinceHour % (2 * period) < period;
}

bool IsFirstPeriod(const Clock& clock, int periodIndex)
{
    const QTime now = clock.LocalTime();
    return IsFirstPeriod(periodIndex, now.minute(), now.second());
}

} // namespace zarvo
