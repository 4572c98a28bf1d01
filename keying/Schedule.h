#pragma once

// The transmit-period schedule. Time is cut into cycles of two equal periods
// that start at whole multiples of the cycle length counted from the full
// hour; the schedule says whether a moment lies in the first period of its
// cycle. Only the minute and the whole second count: every cycle length
// divides an hour, so cycles run on across full hours, midnight and
// daylight-saving changes without a seam.

#include <QTime>

#include <array>
#include <chrono>

namespace zarvo {

// The local wall clock, read through this interface so that tests can set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QTime LocalTime() const = 0;
};

// The system's local time. Working out the UTC offset asks the file system
// whether the time zone has changed; it is done in the first reading of each
// second of the wall clock only. Every offset change falls on a whole second,
// so the readings in between add the offset of their own second, and cost a
// read of the clock.
class SystemClock final : public Clock {
public:
    QTime LocalTime() const override;

private:
    mutable std::chrono::seconds offsetSecond_ = std::chrono::seconds::min(); // UTC second of offset_
    mutable std::chrono::seconds offset_{0};
};

// Period lengths of the period list "15 s", "30 s", "1 min", "2 min", "2,5 min".
constexpr std::array<std::chrono::seconds, 5> kPeriodLengths = {
    std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(60),
    std::chrono::seconds(120), std::chrono::seconds(150)};

// True when minute:second lies in the first period of its cycle for the
// period list's index. An index outside the list (-1 while the user types a
// text of their own) answers true, a fixed answer, so "TX 1st" decides alone.
bool IsFirstPeriod(int periodIndex, int minute, int second);

// The same for the present moment: reads the clock once.
bool IsFirstPeriod(const Clock& clock, int periodIndex);

} // namespace zarvo
