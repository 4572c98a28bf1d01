// SPDX-License-Identifier: GPL-3.0-or-later
// The controls as the engine holds them, alone: clicks turn over what is
// held, "PTT Now" takes "TX 1st" from the schedule, and the TX watchdog
// stops "Auto PTT" at its limit and shows the stop until the operator acts.
#include "KeyingControls.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using TimePoint = KeyingControls::TimePoint;

constexpr int kCom1 = 3, k15s = 0, k1min = 2;
const TimePoint t0{1000s};

TEST(KeyingControlsTest, ClicksTurnOverWhatTheEngineHoldsAndPttNowTakesTxFirstFromThePeriod)
{
    KeyingControls controls;
    controls.start({false, false, kCom1, k15s}, t0);
    // Two clicks before the window has heard of either: each turns over.
    controls.toggleFirst(t0);
    controls.toggleFirst(t0);
    controls.toggleAutoPTT(t0);
    EXPECT_EQ(controls.inputs(), (KeyingInputs{true, false, kCom1, k15s}));

    struct Case { const char* name; int period; QTime at; bool first; };
    const Case cases[] = {
        {"15 s, a first period", k15s, {12, 0, 14}, true},
        {"15 s, a second period", k15s, {12, 0, 15}, false},
        {"1 min, the second minute", k1min, {12, 1, 0}, false},
        {"no period chosen: a definite answer, first", -1, {12, 0, 15}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls.start({false, !c.first, kCom1, c.period}, t0);
        controls.pttNow(c.at, t0);
        EXPECT_EQ(controls.inputs(), (KeyingInputs{true, c.first, kCom1, c.period}));
    }
}

TEST(KeyingControlsTest, TheWatchdogStopsAutoPttAtItsLimitAndShowsTheStopUntilTheOperatorActs)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const ClockText text(german);
    KeyingControls controls;
    controls.setWatchdogLimit(1);
    controls.start({false, true, kCom1, k15s}, t0);
    EXPECT_FALSE(controls.checkWatchdog(t0 + 1h, {12, 0}, text)) << "no count with Auto PTT off";

    controls.toggleAutoPTT(t0);
    controls.noteActivity(t0 + 30s);
    EXPECT_FALSE(controls.checkWatchdog(t0 + 89s, {12, 0}, text)) << "activity restarted the count";
    ASSERT_TRUE(controls.checkWatchdog(t0 + 90s, {12, 1, 30}, text));
    EXPECT_EQ(controls.inputs(), (KeyingInputs{false, true, kCom1, k15s})) << "Auto PTT off, TX 1st kept";
    EXPECT_EQ(controls.watchdogStop(), QTime(12, 1, 30));
    EXPECT_EQ(controls.watchdogHint(), "The TX watchdog stopped automatic keying at " + text.textOf({12, 1, 30})
                                           + ": no key press or click in this window for the time set");
    EXPECT_FALSE(controls.checkWatchdog(t0 + 2h, {13, 0}, text)) << "once: Auto PTT is off";

    EXPECT_TRUE(controls.noteActivity(t0 + 2h));
    EXPECT_FALSE(controls.watchdogStop().isValid());
    EXPECT_TRUE(controls.watchdogHint().isEmpty());
    EXPECT_FALSE(controls.noteActivity(t0 + 2h)) << "nothing more to clear";

    // Auto PTT on again starts a new count from that moment.
    controls.toggleAutoPTT(t0 + 3h);
    EXPECT_FALSE(controls.checkWatchdog(t0 + 3h + 59s, {14, 0}, text));
    EXPECT_TRUE(controls.checkWatchdog(t0 + 3h + 60s, {14, 0}, text));
}

} // namespace
} // namespace zarvo
