// SPDX-License-Identifier: GPL-3.0-or-later
// The transmitter alone, over a fake output: its life cycle (set up
// released, keyed, taken down released first), PTTOn following only the
// commands that reached an output, and an outage reported once, ended only
// by a key and a release that the output followed.
#include "Transmitter.h"

#include "Error.h"
#include "support/Fakes.h"
#include "support/Inbox.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using fake::CallLog;
using fake::Lines;
using test::Inbox;

constexpr int kLpt1 = 0, kCat = 11;

struct TransmitterTest : ::testing::Test {
    CallLog log;
    fake::Outputs outputs{log};
    fake::Clock clock;
    Inbox inbox;
    PttOutput output{outputs.factory(), [this](std::function<void()> op) { inbox.post(std::move(op)); },
                     [this] { return clock.steadyTime(); }};
    Transmitter transmitter{output};
    QStringList outages; // as reported for the error box

    TransmitterTest()
    {
        output.setOnChange([this] {
            if (const std::optional<QString> outage = transmitter.followOutage(kCat))
                outages << *outage;
        });
    }
    void settle() { ASSERT_TRUE(inbox.runUntil([this] { return output.settled(); })); }
    void retry()
    {
        clock.advance(PttOutput::kRetryInterval);
        output.checkDeadlines();
        settle();
    }
};

TEST_F(TransmitterTest, SetUpReleasedKeyedAndTakenDownReleasedFirst)
{
    transmitter.setUp(kCat);
    EXPECT_EQ(transmitter.CurrentPort(), kCat);
    settle();
    EXPECT_TRUE(transmitter.released());
    EXPECT_FALSE(transmitter.PTTOn());

    transmitter.key(kCat, true);
    EXPECT_TRUE(transmitter.PTTOn()) << "set once the command is on its way";
    EXPECT_FALSE(transmitter.released());
    settle();
    EXPECT_THROW(transmitter.key(kLpt1, false), Error) << "LPT1 is not set up";
    EXPECT_TRUE(transmitter.PTTOn()) << "a command that reached no output changes nothing";

    transmitter.takeDown();
    EXPECT_FALSE(transmitter.PTTOn());
    EXPECT_FALSE(transmitter.released()) << "its release is not confirmed yet";
    settle();
    EXPECT_TRUE(transmitter.released());
    EXPECT_EQ(log.lines(), (Lines{"CAT open", "CAT released", "CAT keyed", "CAT released", "CAT close"}));
    EXPECT_EQ(outages, QStringList{});
}

TEST_F(TransmitterTest, AnOutageIsReportedOnceAndEndsOnlyAfterAFollowedKeyAndRelease)
{
    transmitter.setUp(kCat);
    settle();
    outputs.lineFailing = true;
    transmitter.key(kCat, true);
    settle();
    retry();
    retry();
    EXPECT_EQ(outages, QStringList{"CAT: no answer"}) << "once, not at every try";
    EXPECT_TRUE(transmitter.outage());

    outputs.lineFailing = false;
    retry(); // set up again, and keyed as last asked
    EXPECT_EQ(output.state(), LineState::Keyed);
    EXPECT_TRUE(transmitter.outage()) << "a key alone is no recovery";
    transmitter.key(kCat, false);
    settle();
    EXPECT_FALSE(transmitter.outage());

    outputs.lineFailing = true;
    transmitter.key(kCat, true);
    settle();
    EXPECT_EQ(outages, (QStringList{"CAT: no answer", "CAT: no answer"})) << "a new outage is reported again";
}

} // namespace
} // namespace zarvo
