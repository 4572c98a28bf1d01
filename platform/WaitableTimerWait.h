// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying engine's wait on Windows: one MsgWaitForMultipleObjectsEx over
//   - a waitable timer set to the absolute wall-clock time of the next
//     instant due (a positive due time, in UTC), high resolution where the
//     system offers it;
//   - an event that wake() sets;
//   - the program's ending event (SessionEnd), when there is one;
//   - the messages of a hidden window of the waiting thread, which is told
//     WM_TIMECHANGE when the system's clock is set.
//
// A step of the wall clock ends the wait as due, so that the engine works
// out its next instant from the clock as it now stands. An absolute timer
// set before a step back would otherwise wake only when the new clock
// reaches the old instant, and the engine would not tick for as long as the
// clock went back. The step is known from WM_TIMECHANGE, and, as a program
// may set the clock without that message being sent, from the wall clock
// and the steady clock drifting apart by more than kStepTolerance over one
// wait: no wait lasts longer than kRearmBound, after which the timer is set
// again. A timer that cannot be set is replaced by a plain one, which is
// said on standard error; should that fail too, the wait's own bound
// reaches the instant, as late as the system's tick.

#include "EngineWait.h"

#include <chrono>
#include <functional>

namespace zarvo {

class WaitableTimerWait final : public EngineWait {
public:
    static constexpr std::chrono::milliseconds kRearmBound{1000};
    static constexpr std::chrono::milliseconds kStepTolerance{100};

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

private:
    // Sets the timer for `due`; false when no timer could be set.
    bool arm(std::chrono::system_clock::time_point due);
    // The hidden window that hears WM_TIMECHANGE, made on the waiting thread
    // (the thread it belongs to is the one its messages come to).
    void makeWindow();
    // Delivers the waiting thread's messages; true when the clock was set.
    bool takeMessages();

    void* timer_ = nullptr;
    void* event_ = nullptr;
    void* ending_ = nullptr;
    void* window_ = nullptr;
    std::function<int()> takeEnding_;
    bool highResolution_ = false;
    bool timeChanged_ = false; // WM_TIMECHANGE came, on the waiting thread
    std::chrono::system_clock::time_point armed_{}; // the instant the timer is set for
};

} // namespace zarvo
