// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying engine's wait on Linux: one poll() over
//   - a timerfd on CLOCK_REALTIME, armed with the absolute time of the next
//     instant due (TFD_TIMER_ABSTIME) and cancelled by the kernel when the
//     wall clock is set (TFD_TIMER_CANCEL_ON_SET), so it wakes at the
//     instant itself and at once after a step of the clock;
//   - an eventfd that wake() writes;
//   - the reading end of the ending signals' pipe (SessionEnd).
// The timer is armed again only when the instant due changes. Where the
// system has no timerfd, the poll's own timeout reaches the instant instead,
// and a step of the clock is noticed at the next wake-up.

#include "EngineWait.h"

namespace zarvo {

class PollWait final : public EngineWait {
public:
    // `signalFd`: readable when an ending signal arrived, one byte per
    // signal holding its number; -1 for none.
    explicit PollWait(int signalFd = -1);
    ~PollWait() override;
    PollWait(const PollWait&) = delete;
    PollWait& operator=(const PollWait&) = delete;

    Woken wait(std::chrono::system_clock::time_point due,
               std::optional<std::chrono::milliseconds> timeout) override;
    void wake() override;

    // Whether the wall clock is watched through a timerfd.
    bool usesTimerFd() const { return timerFd_ >= 0; }

private:
    int timerFd_;
    int eventFd_;
    int signalFd_;
    std::chrono::system_clock::time_point armed_{}; // the instant the timer is armed for
};

} // namespace zarvo
