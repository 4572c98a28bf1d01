// SPDX-License-Identifier: GPL-3.0-or-later
// The keying engine's wait on Windows. tests/windows/with_clock_step.sh runs
// this program in a Wine prefix of its own with support/clock_step.c
// preloaded into Wine and its server, so that a test steps the wall clock
// of both by writing the file ZARVO_CLOCK_OFFSET names.
#include "WaitableTimerWait.h"

#include "Clock.h"
#include "KeyingController.h"
#include "KeyingEngine.h"
#include "KeyingView.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

namespace zarvo {
namespace {

using namespace std::chrono;

system_clock::time_point nextWholeSecond()
{
    return floor<seconds>(system_clock::now()) + seconds(1);
}

// Sets the wall clock of this program and of the Wine server that keeps its
// timers `offset` away from the real one; put back to none at the end.
class ClockStep {
public:
    ClockStep() = default;
    ~ClockStep() { set(milliseconds(0)); }
    ClockStep(const ClockStep&) = delete;
    ClockStep& operator=(const ClockStep&) = delete;

    static bool available() { return !qEnvironmentVariableIsEmpty("ZARVO_CLOCK_OFFSET"); }
    static void set(milliseconds offset)
    {
        QFile file(QStringLiteral("Z:") + qEnvironmentVariable("ZARVO_CLOCK_OFFSET"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(qlonglong(offset.count())));
        file.close();
        // The shim reads the file again within a millisecond.
        std::this_thread::sleep_for(milliseconds(20));
    }
};

#define REQUIRE_CLOCK_STEP()                                                                                 \
    ASSERT_TRUE(ClockStep::available())                                                                      \
        << "ZARVO_CLOCK_OFFSET is not set: run this program through tests/windows/with_clock_step.sh"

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

TEST(WaitableTimerWaitTest, AStepOfTheClockEitherWayEndsTheWaitAsDueWithinTheRearmBound)
{
    REQUIRE_CLOCK_STEP();
    for (const milliseconds step : {-seconds(20), seconds(20)}) {
        SCOPED_TRACE(step.count());
        const ClockStep stepped;
        WaitableTimerWait wait;
        // Due later than the step forward reaches: only the step ends it.
        const auto due = nextWholeSecond() + seconds(30);
        std::thread stepper([step] {
            std::this_thread::sleep_for(milliseconds(300));
            ClockStep::set(step);
        });
        const auto started = steady_clock::now();
        const EngineWait::Woken woken = wait.wait(due, seconds(10));
        const auto took = steady_clock::now() - started;
        stepper.join();
        EXPECT_TRUE(woken.due);
        // The step comes after 0.3 s, the next check of the clocks at most a
        // bound later, which a loaded machine may stretch; without it the
        // wait would last the whole 10 s.
        EXPECT_LT(took, milliseconds(300) + WaitableTimerWait::kRearmBound + milliseconds(1500));
    }
}

TEST(WaitableTimerWaitTest, TheSystemsWordThatTheClockWasSetEndsTheWaitAsDue)
{
    WaitableTimerWait wait;
    std::thread teller([] {
        std::this_thread::sleep_for(milliseconds(200));
        // As the system tells every top-level window when the clock is set.
        ::SendMessageTimeoutW(HWND_BROADCAST, WM_TIMECHANGE, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
    });
    const auto started = steady_clock::now();
    const EngineWait::Woken woken = wait.wait(system_clock::now() + hours(1), seconds(5));
    const auto took = steady_clock::now() - started;
    teller.join();
    EXPECT_TRUE(woken.due);
    EXPECT_LT(took, seconds(3));
}

// The engine with the system's clock and this wait, as the program runs it:
// it ticks every second through a step of the clock back, each tick showing
// the clock as it now stands.
TEST(WaitableTimerWaitTest, TheEngineTicksThroughAStepOfTheClockBack)
{
    REQUIRE_CLOCK_STEP();
    struct Tick {
        steady_clock::time_point at;
        QTime shown;
    };
    struct Ticks {
        std::mutex mutex;
        std::vector<Tick> ticks;
        std::vector<Tick> take()
        {
            const std::lock_guard lock(mutex);
            return ticks;
        }
    };
    const auto ticks = std::make_shared<Ticks>();
    const SystemClock clock;
    const ClockStep stepped;
    KeyingEngine engine([](int, const OutputSetup&) { return std::unique_ptr<PttLine>(); }, clock,
                        std::make_unique<WaitableTimerWait>());
    ASSERT_TRUE(engine.call([&engine, ticks] {
        QObject::connect(&engine.controller(), &KeyingController::viewChanged, &engine.controller(),
                         [ticks](const KeyingView& view) {
                             const std::lock_guard lock(ticks->mutex);
                             if (ticks->ticks.empty() || ticks->ticks.back().shown != view.time)
                                 ticks->ticks.push_back({steady_clock::now(), view.time});
                         }, Qt::DirectConnection);
    }, seconds(2)));
    std::this_thread::sleep_for(milliseconds(2500));
    const std::size_t before = ticks->take().size();
    ASSERT_GE(before, 2u);
    ClockStep::set(-seconds(20));
    const auto steppedAt = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(5000));
    engine.finish();

    const std::vector<Tick> all = ticks->take();
    std::vector<Tick> after;
    for (const Tick& tick : all) {
        if (tick.at > steppedAt)
            after.push_back(tick);
    }
    // A tick every second from the step on, which a loaded machine may
    // delay; without the wait's check of the clocks, none for 20 s.
    ASSERT_GE(after.size(), 3u);
    EXPECT_LT(after.front().at - steppedAt, milliseconds(2500));
    for (std::size_t i = 1; i < after.size(); ++i)
        EXPECT_LT(after[i].at - after[i - 1].at, milliseconds(2500)) << "tick " << i;
    // The clock shown went back with the step.
    const int back = after.back().shown.secsTo(all[before - 1].shown);
    EXPECT_GE(back, 15) << all[before - 1].shown.toString().toStdString() << " then "
                        << after.back().shown.toString().toStdString();
}

} // namespace
} // namespace zarvo
