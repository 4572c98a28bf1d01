#include "Schedule.h"

namespace zarvo {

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
