// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clocks the benchmark programs read. The wall clock is the one the
// tool's timer locks to; the monotonic clock is shared by all processes, so a
// parent and its child can time one interval between them; the process CPU
// clock counts every thread of the process, in user and kernel mode.

#include <chrono>

#include <time.h>

namespace zarvo::bench {

inline std::chrono::nanoseconds ReadClock(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

inline std::chrono::nanoseconds WallNow() { return ReadClock(CLOCK_REALTIME); }
inline std::chrono::nanoseconds MonotonicNow() { return ReadClock(CLOCK_MONOTONIC); }
inline std::chrono::nanoseconds ProcessCpuNow() { return ReadClock(CLOCK_PROCESS_CPUTIME_ID); }

} // namespace zarvo::bench
