// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaitableTimerWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <windows.h>

namespace zarvo {
namespace {

using namespace std::chrono;

system_clock::time_point nextWholeSecond()
{
    return floor<seconds>(system_clock::now()) + seconds(1);
}

TEST(WaitableTimerWaitTest, WakesAtEachInstantDueAndNeverBefore)
{
    WaitableTimerWait wait;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto due = nextWholeSecond();
        EngineWait::Woken woken;
        while (!woken.due)
            woken = wait.wait(due, std::nullopt);
        const auto late = system_clock::now() - due;
        // The timer's resolution is 100 ns and the clock read here may be a
        // tick coarser: not early by more than a millisecond.
        EXPECT_GT(late, -milliseconds(1));
        // A loaded machine may be late, but not by most of a second.
        EXPECT_LT(late, milliseconds(500));
    }
}

TEST(WaitableTimerWaitTest, AnInstantAlreadyPastIsDueAtOnce)
{
    WaitableTimerWait wait;
    const auto started = steady_clock::now();
    const EngineWait::Woken woken = wait.wait(system_clock::now() - seconds(2), milliseconds(5000));
    EXPECT_TRUE(woken.due);
    EXPECT_LT(steady_clock::now() - started, milliseconds(500));
}

TEST(WaitableTimerWaitTest, TimeoutWakeAndEndingEachEndAWaitThatIsNotDue)
{
    const HANDLE ending = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(ending, nullptr);
    std::atomic<int> pending = 0;
    WaitableTimerWait wait(ending, [&pending] { return pending.exchange(0); });
    const auto farAway = system_clock::now() + hours(1);

    const auto started = steady_clock::now();
    EngineWait::Woken woken = wait.wait(farAway, milliseconds(30));
    EXPECT_FALSE(woken.due);
    EXPECT_EQ(woken.signal, 0);
    // Windows' wait may end up to a tick (15.6 ms) early.
    EXPECT_GE(steady_clock::now() - started, milliseconds(14));

    std::thread waker([&] {
        std::this_thread::sleep_for(milliseconds(20));
        wait.wake();
    });
    woken = wait.wait(farAway, std::nullopt);
    waker.join();
    EXPECT_FALSE(woken.due);
    EXPECT_EQ(woken.signal, 0);

    // A wake() before the wait ends the next wait at once.
    wait.wake();
    woken = wait.wait(farAway, std::nullopt);
    EXPECT_FALSE(woken.due);

    pending = SIGTERM;
    ::SetEvent(ending);
    woken = wait.wait(farAway, std::nullopt);
    EXPECT_EQ(woken.signal, SIGTERM);
    ::CloseHandle(ending);
}

} // namespace
} // namespace zarvo
