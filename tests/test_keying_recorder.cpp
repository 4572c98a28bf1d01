// SPDX-License-Identifier: GPL-3.0-or-later
// The keying log's bookkeeping alone: the records that the outputs'
// readings make, each with the reason and due instant noted when its
// command was sent.
#include "KeyingRecorder.h"

#include "support/Fakes.h"
#include "support/LogRecords.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using fake::Lines;
using namespace std::chrono_literals;

// Values for a reading's setUpIndex. The expected lines show the names they are logged under: 0 as
// LPT1, 3 as COM1.
constexpr int kLpt1 = 0, kCom1 = 3, kCom2 = 4;

// The defaults describe a reading with no failure text and no earlier output that may still be
// keyed while it closes.
OutputReading reading(int index, LineState state, std::string reason = {}, bool closingMayBeKeyed = false)
{
    OutputReading output;
    output.setUpIndex = index;
    output.state = state;
    output.reason = std::move(reason);
    output.closingMayBeKeyed = closingMayBeKeyed;
    return output;
}

// A station of one step (slot 0) before the transmitter (slot 1).
struct KeyingRecorderTest : ::testing::Test {
    // Members are built in this order, so the clock exists before the recorder that is constructed
    // from it. Its time moves only through advance(), which makes every late= value exact.
    fake::Clock clock;
    test::LogRecords records;
    KeyingRecorder recorder{clock, 2};
    // Slots count from 0 while the logged steps count from 1: slot 0 appears as step=1, the
    // transmitter in slot 1 as step=2.
    static constexpr std::size_t kStep = 0, kTransmitter = 1;
    static constexpr int kSteps = 1;

    KeyingRecorderTest() { recorder.setSink(records.sink()); }
    // Despite its name, this puts the due instant `ago` in the past. The logged lateness is
    // therefore `ago` plus whatever the clock advances before the change is confirmed.
    KeyingRecorder::Note dueIn(std::chrono::milliseconds ago, KeyingReason reason = KeyingReason::Period)
    {
        return {reason, clock.steadyTime() - ago, {}};
    }
};

TEST_F(KeyingRecorderTest, AChangeIsRecordedOnceConfirmedWithTheReasonItWasSentFor)
{
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::NotSetUp)); // being set up
    recorder.sent(kTransmitter, false, dueIn(0ms, KeyingReason::SetupChange));
    // A first release with no key before it leaves no line, as the empty list checked below shows.
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Released));
    recorder.sent(kTransmitter, true, dueIn(3ms, KeyingReason::PttNow));
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Released)); // asked, not yet confirmed
    EXPECT_EQ(records.lines, Lines{});
    clock.advance(5ms);
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Keyed));
    // The same reading again adds no line. The one above was due 3 ms before its command and
    // confirmed 5 ms after it, hence late=8ms.
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Keyed));
    recorder.sent(kStep, true, dueIn(0ms, KeyingReason::Lead));
    recorder.confirm(kStep, kSteps, reading(kLpt1, LineState::Keyed));
    EXPECT_EQ(records.lines, (Lines{"COM1 step=2 keyed reason=ptt-now late=8ms",
                                    "LPT1 step=1 keyed reason=lead late=0ms"}));
}

TEST_F(KeyingRecorderTest, AnOutageIsRecordedOnceAndItsRecoveryOnce)
{
    recorder.sent(kTransmitter, true, dueIn(0ms));
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::NotSetUp, "no such device"));
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::NotSetUp, "no such device"));
    // A different failure during the same outage adds no not-following line.
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::NotFollowing, "timed out"));
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Keyed));
    EXPECT_EQ(records.lines, (Lines{"COM1 step=2 opening-error reason=period late=0ms detail=\"no such device\"",
                                    "COM1 step=2 set-up-again reason=period late=0ms",
                                    "COM1 step=2 keyed reason=period late=0ms"}));
}

TEST_F(KeyingRecorderTest, AKeyedOutputTakenDownIsRecordedReleasedOnceItsReleaseShows)
{
    recorder.sent(kTransmitter, true, dueIn(0ms));
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Keyed));
    // Drops the keyed line, so that the checks below see only what the takedown records.
    records.lines.clear();
    recorder.sent(kTransmitter, false, dueIn(0ms, KeyingReason::OutputChange));
    // The slot already reads as COM2, but the last argument says that the output being closed may
    // still be keyed, so its release can't be recorded yet.
    recorder.confirm(kTransmitter, kSteps, reading(kCom2, LineState::NotSetUp, {}, true));
    EXPECT_EQ(records.lines, Lines{}) << "COM1 may still be keyed";
    clock.advance(40ms);
    // The line names COM1, the output that was keyed, not COM2 from this reading. Its 40 ms run
    // from the release's due instant to this confirmation.
    recorder.confirm(kTransmitter, kSteps, reading(kCom2, LineState::Released));
    EXPECT_EQ(records.lines, Lines{"COM1 step=2 released reason=output-change late=40ms"});
}

TEST_F(KeyingRecorderTest, ReleasesNotConfirmedAtTheEndAreRecordedOnce)
{
    recorder.sent(kStep, false, dueIn(20ms, KeyingReason::EndOfProgram));
    recorder.sent(kTransmitter, false, dueIn(10ms, KeyingReason::EndOfProgram));
    // No reading has named these outputs, so the names are passed in, in slot order. The second
    // call must add nothing.
    recorder.unconfirmedAtExit({{"LPT1"}, {"CAT"}}, kSteps);
    recorder.unconfirmedAtExit({{"LPT1"}, {"CAT"}}, kSteps);
    EXPECT_EQ(records.lines, (Lines{"LPT1 step=1 release-not-confirmed-at-exit reason=end-of-program late=20ms",
                                    "CAT step=2 release-not-confirmed-at-exit reason=end-of-program late=10ms"}));
}

TEST_F(KeyingRecorderTest, WithoutASinkNothingIsRecordedAndALaterSinkStartsFromWhatItSees)
{
    recorder.setSink({});
    recorder.sent(kTransmitter, true, dueIn(0ms));
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Keyed));
    recorder.setSink(records.sink());
    // The reading is unchanged, yet it makes a line: the earlier one came while there was no sink
    // and doesn't count as recorded.
    recorder.confirm(kTransmitter, kSteps, reading(kCom1, LineState::Keyed));
    EXPECT_EQ(records.lines, Lines{"COM1 step=2 keyed reason=period late=0ms"});
}

} // namespace
} // namespace zarvo
