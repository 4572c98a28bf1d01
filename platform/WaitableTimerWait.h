// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying engine's wait on Windows: one WaitForMultipleObjects over
//   - a waitable timer set to the absolute wall-clock time of the next
//     instant due (a positive due time, in UTC), high resolution where the
//     system offers it; an absolute timer follows a step of the wall clock,
//     so it wakes at the instant itself also after the clock was set;
//   - an event that wake() sets;
//   - the program's ending event (SessionEnd), when there is one.
// The timer is set again only when the instant due changes.

#include "EngineWait.h"

#include <functional>

namespace zarvo {

class WaitableTimerWait final : public EngineWait {
public:
    // `ending`: a HANDLE that is signalled when the program is asked to end,
    // and `takeEnding` the call that then gives the ending's number (as a
    // signal's on Linux: SIGINT, SIGTERM) or 0; none for neither.
    explicit WaitableTimerWait(void* ending = nullptr, std::function<int()> takeEnding = {});
    ~WaitableTimerWait() override;
    WaitableTimerWait(const WaitableTimerWait&) = delete;
    WaitableTimerWait& operator=(const WaitableTimerWait&) = delete;

    Woken wait(std::chrono::system_clock::time_point due,
               std::optional<std::chrono::milliseconds> timeout) override;
    void wake() override;

    // Whether the timer is of the system's high-resolution kind.
    bool highResolution() const { return highResolution_; }

private:
    void* timer_ = nullptr;
    void* event_ = nullptr;
    void* ending_ = nullptr;
    std::function<int()> takeEnding_;
    bool highResolution_ = false;
    std::chrono::system_clock::time_point armed_{}; // the instant the timer is set for
};

} // namespace zarvo
