// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clocks the keying engine reads, through this interface so that tests
// can set them: the local wall clock, once per tick and once per "PTT Now"
// (the schedule and the clock text work from that one reading), and the
// monotonic clock that the TX watchdog counts on, which no step of the wall
// clock moves.

#include <QTime>

#include <chrono>

namespace zarvo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QTime localTime() const = 0;
    virtual std::chrono::steady_clock::time_point steadyTime() const = 0;
};

// The system's local time. Working out the UTC offset asks the file system
// whether the time zone has changed; it is done in the first reading of each
// second of the wall clock only. Every offset change falls on a whole second,
// so the readings in between add the offset of their own second, and cost a
// read of the clock. Not thread-safe: one thread reads one instance.
class SystemClock final : public Clock {
public:
    QTime localTime() const override;
    std::chrono::steady_clock::time_point steadyTime() const override
    {
        return std::chrono::steady_clock::now();
    }

private:
    mutable std::chrono::seconds offsetSecond_ = std::chrono::seconds::min(); // UTC second of offset_
    mutable std::chrono::seconds offset_{0};
};

} // namespace zarvo
