// SPDX-License-Identifier: GPL-3.0-or-later
// The line's part of the clock field, from the outputs' states alone: what
// colour the field shows, whether the line is known, and which troubles it
// names, for the states an output and a station can be in.
#include "LineView.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Positions in the list of outputs that the expected texts rely on: a trouble at index 3 must read
// "COM1" and one at index 4 "COM2". The table uses -1 where no output is chosen.
constexpr int kLpt1 = 0, kCom1 = 3, kCom2 = 4;

// An empty reason matters to the wording: the row with LPT1 set up in place of COM1 expects "COM1
// is not set up" with no colon after it.
OutputReading setUp(int index, LineState state, std::string reason = {})
{
    OutputReading output;
    output.setUpIndex = index;
    output.state = state;
    output.reason = std::move(reason);
    return output;
}

// The listed output and the one actually set up are separate arguments, so a row can make them
// disagree: kLpt1 set up with the default listed kCom1 must leave the line not known. pttOn is
// separate from the output's state too, so a row can want keying that no output has confirmed.
StationReading transmitter(OutputReading output, int listed = kCom1, bool pttOn = false)
{
    StationReading station;
    station.listed = listed;
    station.pttOn = pttOn;
    station.transmitter = std::move(output);
    return station;
}

TEST(LineViewTest, TheFieldShowsWhatTheOutputsConfirmedAndNamesEachTrouble)
{
    struct Case {
        const char* name;
        StationReading station;
        // Checked apart from the line, because the field can show keyed while the line is not
        // known, as when PTT is on but COM1 is not set up.
        bool keyed;
        ConfirmedLine line;
        QStringList troubles;     // their lines, in order
        // Rows that leave this out still assert false whenever they expect a trouble; with no
        // troubles it is not compared.
        bool keysNothing = false; // the first trouble holds the station down
    };
    // Awaiting is what separates this from the "not set up" row: the same NotSetUp state then
    // yields no trouble.
    StationReading settingUp = transmitter(setUp(kCom1, LineState::NotSetUp));
    settingUp.transmitter.awaiting = true;
    settingUp.inhibitHint = QStringLiteral("cannot be read"); // not shown while it is set up
    // The output reads Released and PTT is off, yet the line being closed may still be keyed, so
    // keyed must come out true.
    StationReading takenDown = transmitter(setUp(kCom1, LineState::Released));
    takenDown.transmitter.closingMayBeKeyed = true;
    StationReading outage = transmitter(setUp(kCom1, LineState::Released));
    outage.outage = true;
    outage.outageReason = QStringLiteral("no answer");
    // One failure on each side fixes the order: the transmitter's CAT comes before the step's
    // COM2.
    StationReading unconfirmed = transmitter(setUp(kCom1, LineState::Released));
    unconfirmed.transmitter.releaseFailures = {"CAT"};
    unconfirmed.stepReleaseFailures = {"COM2"};
    // The hint is a trouble here because inhibited stays false; the next station sets it, and its
    // hint must then name no trouble.
    StationReading unreadableInhibit = transmitter(setUp(kCom1, LineState::Released));
    unreadableInhibit.inhibitHint = QStringLiteral("The TX inhibit input COM3 CTS cannot be read");
    StationReading asserted = transmitter(setUp(kCom1, LineState::Released));
    asserted.inhibited = true;
    asserted.inhibitHint = QStringLiteral("TX inhibited: COM3 CTS is asserted");
    StationReading bothStepAndTransmitter = transmitter(setUp(kCom1, LineState::Released));
    bothStepAndTransmitter.steps = {{kCom1, setUp(kCom1, LineState::Released)}};
    StationReading stepFailed = transmitter(setUp(kCom1, LineState::Released));
    stepFailed.steps = {{kLpt1, setUp(kLpt1, LineState::Released)}, {kCom2, setUp(kCom2, LineState::Released)}};
    // Counts from zero: 1 picks the second step, kCom2, so the trouble names COM2 and not LPT1.
    stepFailed.failedStep = 1;
    stepFailed.failedReason = QStringLiteral("no relay");
    // The transmitter is confirmed keyed, but one step not set up is enough to make the whole line
    // not known.
    StationReading stepNotSetUp = transmitter(setUp(kCom1, LineState::Keyed), kCom1, true);
    stepNotSetUp.steps = {{kCom2, setUp(kCom2, LineState::NotSetUp, "no such device")}};
    StationReading unwritten = transmitter(setUp(kCom1, LineState::Released));
    unwritten.unreadableStep = QStringLiteral("Step 2's output \"COM9\" is not in the list");

    const Case cases[] = {
        {"released", transmitter(setUp(kCom1, LineState::Released)), false, ConfirmedLine::Released, {}},
        {"keyed", transmitter(setUp(kCom1, LineState::Keyed), kCom1, true), true, ConfirmedLine::Keyed, {}},
        {"being set up: not known, no trouble", settingUp, false, ConfirmedLine::NotKnown, {}},
        {"not set up: the wanted state, named with its reason",
         transmitter(setUp(kCom1, LineState::NotSetUp, "no such device"), kCom1, true), true, ConfirmedLine::NotKnown,
         {"COM1 is not set up: no such device"}},
        {"not following", transmitter(setUp(kCom1, LineState::NotFollowing, "timed out")), false,
         ConfirmedLine::NotKnown, {"COM1 is not following: timed out"}},
        {"another output set up than the one listed", transmitter(setUp(kLpt1, LineState::Keyed)), false,
         ConfirmedLine::NotKnown, {"COM1 is not set up"}},
        {"no output chosen", transmitter(setUp(-1, LineState::NotSetUp), -1), false, ConfirmedLine::NotKnown,
         {"No output is chosen: nothing is keyed"}, true},
        {"a line taken down shows keyed until its release", takenDown, true, ConfirmedLine::NotKnown, {}},
        {"an outage lasts past a confirmed release", outage, false, ConfirmedLine::Released,
         {"COM1 has not followed a key and its release since it failed: no answer"}},
        {"releases not confirmed, the transmitter's and a step's", unconfirmed, false, ConfirmedLine::NotKnown,
         {"CAT: the release was not confirmed", "COM2: the release was not confirmed"}},
        {"an inhibit input that cannot be read", unreadableInhibit, false, ConfirmedLine::NotKnown,
         {"The TX inhibit input COM3 CTS cannot be read"}},
        {"an asserted inhibit is a mark, not trouble", asserted, false, ConfirmedLine::Released, {}},
        {"a sequence that cannot be keyed as written", unwritten, false, ConfirmedLine::NotKnown,
         {"Step 2's output \"COM9\" is not in the list: nothing is keyed"}, true},
        {"an output both a step and the transmitter", bothStepAndTransmitter, false, ConfirmedLine::NotKnown,
         {"COM1 is both a step of the sequence and the transmitter: nothing is keyed"}, true},
        {"a step that did not follow", stepFailed, false, ConfirmedLine::NotKnown,
         {"COM2 is not following: no relay"}, true},
        {"a step not set up is tried again", stepNotSetUp, true, ConfirmedLine::NotKnown,
         {"COM2 is not set up: no such device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineView view = lineView(c.station);
        EXPECT_EQ(view.keyed, c.keyed);
        EXPECT_EQ(view.line, c.line);
        // Comparing the full list of reasons makes a missing, extra or reordered trouble fail the
        // row.
        QStringList troubles;
        for (const KeyingTrouble& trouble : view.troubles)
            troubles << trouble.reason;
        EXPECT_EQ(troubles, c.troubles);
        // Calling front() on an empty container is undefined, and rows without trouble have no
        // flag to compare.
        if (!view.troubles.empty()) {
            EXPECT_EQ(view.troubles.front().keysNothing, c.keysNothing);
        }
    }
}

} // namespace
} // namespace zarvo
