#include "WallClockTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// 2024-03-31 01:00:00 UTC, a whole second (and a daylight-saving change in
// much of Europe, which moves no line of the grid).
constexpr qint64 kWholeSecond = 1'711'846'800'000;
constexpr qint64 kLine = WallClockTimer::kInterval.count();

TEST(WallClockTimerTest, DelayArmsForJustAfterTheNextLine)
{
    struct Case { const char* name; qint64 now; std::chrono::milliseconds delay; };
    const Case cases[] = {
        {"1 ms past a line: the usual tick", kWholeSecond + 1, 100ms},
        {"on a line: the next line, not 1 ms later", kWholeSecond, 100ms},
        {"mid interval", kWholeSecond + 50, 51ms},
        {"last ms before a line", kWholeSecond + 99, 2ms},
        {"last ms before a whole second", kWholeSecond + 999, 2ms},
        {"late tick, 40 ms past a line", kWholeSecond + 340, 61ms},
        {"the epoch", 0, 100ms},
        {"last ms of a UTC day", 19'000LL * 86'400'000 - 1, 2ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallClockTimer::DelayToNextTick(c.now), c.delay);
    }
}

TEST(WallClockTimerTest, EveryMomentArmsForTheNextLineOnlyAndWithinOneInterval)
{
    // Three whole seconds, every millisecond: the tick lands at most the
    // margin past the first line after `now`, so it neither skips a line nor
    // reads the clock before it, and no wait is longer than one interval.
    for (qint64 now = kWholeSecond - 1000; now < kWholeSecond + 2000; ++now) {
        SCOPED_TRACE(now);
        const auto delay = WallClockTimer::DelayToNextTick(now);
        ASSERT_GE(delay, 1ms);
        ASSERT_LE(delay, WallClockTimer::kInterval);
        const qint64 tick = now + delay.count();
        const qint64 nextLine = (now / kLine + 1) * kLine;
        ASSERT_GE(tick, nextLine);
        ASSERT_LE(tick, nextLine + WallClockTimer::kMargin.count());
    }
}

// Runs the timer against a wall clock that is stepped once, in a model where
// every tick comes exactly when it was asked for: ticks happen on a steady
// clock, the wall clock is the steady clock plus an offset that changes by
// `step` at `stepAt` on the steady clock. Returns the steady and wall time of
// each tick.
struct Tick { qint64 steady; qint64 wall; };

std::vector<Tick> runAcrossStep(qint64 wallStart, qint64 stepAt, qint64 step, int ticks)
{
    std::vector<Tick> out;
    qint64 steady = 0;
    for (int i = 0; i < ticks; ++i) {
        const qint64 wall = wallStart + steady + (steady >= stepAt ? step : 0);
        out.push_back({steady, wall});
        steady += WallClockTimer::DelayToNextTick(wall).count();
    }
    return out;
}

TEST(WallClockTimerTest, StaysLockedAcrossWallClockSteps)
{
    struct Case { const char* name; qint64 step; };
    const Case cases[] = {
        {"forward 1 h", 3'600'000},   {"back 1 h", -3'600'000}, {"back 1 s", -1000},
        {"forward 37 ms", 37},        {"back 37 ms", -37},      {"forward 99 ms", 99},
        {"back 99 ms", -99},          {"forward 1 ms", 1},      {"back one interval", -100},
        {"back 1 ms, onto a line", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Locked from the start (1 ms past a line); the step comes 40 ms
        // after tick 19, so tick 20 is the one armed before it.
        const auto ticks = runAcrossStep(kWholeSecond + 1, 19 * kLine + 40, c.step, 60);
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            SCOPED_TRACE(i);
            const qint64 gap = ticks[i].steady - ticks[i - 1].steady;
            ASSERT_GE(gap, 1);
            ASSERT_LE(gap, kLine) << "more than one interval between ticks";
            if (i >= 2) {
                // No burst: never three ticks within one interval.
                ASSERT_GT(ticks[i].steady - ticks[i - 2].steady, kLine);
            }
            // Only the one tick armed before the step may be off the grid:
            // the next one is back at most the margin past a line.
            const qint64 past = ticks[i].wall % kLine;
            if (i != 20) {
                ASSERT_LE(past, WallClockTimer::kMargin.count()) << "off the grid";
            }
        }
    }
}

} // namespace
} // namespace zarvo
