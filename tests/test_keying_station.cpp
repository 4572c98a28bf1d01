// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingController.h"
#include "Sequence.h"

#include "support/Fakes.h"
#include "support/Inbox.h"
#include "support/LogRecords.h"

#include <gtest/gtest.h>


namespace zarvo {
namespace {

using fake::CallLog;
using fake::Lines;
using test::Inbox;
using test::LogRecords;
using namespace std::chrono_literals;

constexpr int kLpt1 = 0, kLpt2 = 1, kLpt3 = 2, kCom1 = 3, kCat = 11, kCm108 = 12;
constexpr int k15s = 0;

TEST(SequenceTimingTest, EachOutputKeysAheadOfItsPeriodAndReleasesAfterIt)
{
    struct Case {
        const char* name;
        SequenceSetup setup;
        std::vector<StepTimes> times; // the steps in order, the transmitter last
        std::vector<std::chrono::milliseconds> offsets;
    };
    const Case cases[] = {
        {"plain", {}, {{0ms, 0ms}}, {}},
        {"lead and tail", {200ms, 100ms, {}}, {{200ms, 100ms}}, {100ms, 800ms}},
        {"three steps", {200ms, 100ms, {{kLpt1, 100ms}, {kLpt2, 50ms}, {kLpt3, 30ms}}},
         {{380ms, 280ms}, {280ms, 180ms}, {230ms, 130ms}, {200ms, 100ms}},
         {100ms, 620ms, 720ms, 770ms, 800ms}},
        // Instants a whole second apart share one offset; a whole second is
        // none: the tick is there anyway.
        {"delays of whole seconds", {0ms, 0ms, {{kLpt1, 1000ms}, {kLpt2, 0ms}}},
         {{1000ms, 1000ms}, {0ms, 0ms}, {0ms, 0ms}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stepTimes(c.setup), c.times);
        EXPECT_EQ(dueOffsets(c.setup), c.offsets);
    }
}

TEST(SequenceTimingTest, TransmitsAtWrapsRoundTheDay)
{
    // "15 s", TX 1st: 00:00:00 starts a first period; 23:59:59.800 lies in a
    // second one; 200 ms later is the next day's first.
    EXPECT_TRUE(transmitsAt(k15s, true, 0));
    EXPECT_FALSE(transmitsAt(k15s, true, 86'399'800));
    EXPECT_TRUE(transmitsAt(k15s, true, 86'399'800 + 200));
    EXPECT_TRUE(transmitsAt(k15s, true, -1 + 1));
    EXPECT_FALSE(transmitsAt(-1, true, 0));
}

TEST(SequenceTimingTest, EachOutputIsHeldFromItsKeyToTheTransmittersReleaseAndKnowsWhenItTurned)
{
    // "15 s", TX 1st, lead 200 ms, tail 100 ms, one step 100 ms ahead: the
    // transmit period at 12:00:00 holds the step from 11:59:59.700 and the
    // transmitter from 11:59:59.800 to 12:00:15.100; the step's release
    // comes its delay back after that, at 12:00:15.200.
    const SequenceSetup setup{200ms, 100ms, {{kLpt1, 100ms}}};
    constexpr int kStep = 0, kTransmitter = 1;
    const int t = msOfDay({12, 0, 0});
    struct Held { const char* name; int output; int at; bool held; };
    const Held held[] = {
        {"transmitter before its lead", kTransmitter, t - 201, false},
        {"transmitter at its lead", kTransmitter, t - 200, true},
        {"transmitter in its tail", kTransmitter, t + 15'099, true},
        {"transmitter after its tail", kTransmitter, t + 15'100, false},
        {"step before its lead", kStep, t - 301, false},
        {"step at its lead", kStep, t - 300, true},
        {"step while the transmitter is held", kStep, t + 15'099, true},
        {"step once the transmitter is not", kStep, t + 15'100, false},
    };
    for (const Held& c : held) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stationHolds(setup, k15s, true, c.at, c.output), c.held);
    }
    struct Turned { const char* name; int output; bool keyed; int at; std::optional<int> turned; };
    const Turned turned[] = {
        {"transmitter keyed in its period", kTransmitter, true, t + 5'000, t - 200},
        {"transmitter released: the period before", kTransmitter, false, t + 5'000, t - 30'000 + 15'100},
        {"transmitter released at its tail's end", kTransmitter, false, t + 15'100, t + 15'100},
        {"step keyed", kStep, true, t, t - 300},
        {"step released its delay back", kStep, false, t + 15'200, t + 15'200},
        {"step released, later in the receive period", kStep, false, t + 20'000, t + 15'200},
    };
    for (const Turned& c : turned) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stationTurnedAt(setup, k15s, true, c.at, c.output, c.keyed), c.turned);
    }
    EXPECT_FALSE(stationHolds(setup, -1, true, t, kTransmitter)) << "no period chosen keys nothing";
    EXPECT_EQ(stationTurnedAt(setup, -1, true, t, kTransmitter, true), std::nullopt);
}

// A fake inhibit input: the test asserts and clears it, as its watch would
// report.
struct FakeInhibit {
    InhibitWatch::Report report;
    int made = 0;
    InhibitWatch::Factory factory()
    {
        return [this](const InhibitSource&, InhibitWatch::Report sink) {
            report = std::move(sink);
            ++made;
            return std::make_unique<InhibitWatch>();
        };
    }
};

// The controller with three step outputs, driven as the engine drives it:
// the tick at whole seconds, followSchedule() at the station's instants in
// between, checkDeadlines() when a deadline comes. Time moves a millisecond
// at a time, and each device call is logged with the instant it was asked
// for, in milliseconds from a period boundary.
struct StationTest : ::testing::Test {
    CallLog log;
    fake::Outputs outputs{log};
    fake::Clock clock;
    Inbox inbox;
    PttOutput::Post post = [this](std::function<void()> op) { inbox.post(std::move(op)); };
    std::function<PttOutput::TimePoint()> now = [this] { return clock.steadyTime(); };
    PttOutput output{outputs.factory(), post, now};
    std::array<PttOutput, 3> stepOutputs{PttOutput{outputs.factory(), post, now},
                                         PttOutput{outputs.factory(), post, now},
                                         PttOutput{outputs.factory(), post, now}};
    KeyingController controller{output, {&stepOutputs[0], &stepOutputs[1], &stepOutputs[2]}, clock};
    FakeInhibit inhibit;
    QStringList hints, errors;
    std::vector<std::pair<bool, QString>> inhibits;
    QString shownHint;
    QTime origin{12, 0, 30}; // a first period of "15 s" starts here
    Lines timed;             // "<ms from origin> <device call>"

    StationTest()
    {
        // What the window is sent, as it changes: the trouble's hint and
        // the inhibit's mark with its hint.
        QObject::connect(&controller, &KeyingController::viewChanged, [this](const KeyingView& view) {
            if (view.trouble() && view.troubleHint() != shownHint)
                hints << view.troubleHint();
            shownHint = view.troubleHint();
            const auto shownInhibit = std::make_pair(!view.inhibit.isEmpty(), view.inhibit);
            if (inhibits.empty() ? shownInhibit.first : inhibits.back() != shownInhibit)
                inhibits.push_back(shownInhibit);
        });
        QObject::connect(&controller, &KeyingController::failed,
                         [this](const QString& message) { errors << message; });
        controller.setInhibitFactory(inhibit.factory());
    }

    void settle() { ASSERT_TRUE(inbox.runUntil([this] { return controller.outputSettled(); })); }
    int sinceOrigin() const { return origin.msecsTo(clock.localTime()); }
    // Stamps the device calls made since the last look with the time now.
    void stamp()
    {
        const Lines lines = log.lines();
        for (std::size_t line = seen_; line < lines.size(); ++line)
            timed.push_back(std::to_string(sinceOrigin()) + " " + lines[line]);
        seen_ = lines.size();
    }
    template <class Action>
    void act(Action action)
    {
        action();
        settle();
        stamp();
    }
    // Starts keying `transmitter` with `sequence`, TX 1st, at origin + `fromMs`.
    void start(const SequenceSetup& sequence, int fromMs, int transmitter = kCom1)
    {
        clock.set(origin.addMSecs(fromMs));
        act([&] { controller.StartKeying({false, true, transmitter, k15s}); });
        act([&] { controller.setSequence(sequence); });
        act([&] { controller.setInhibitInput(*parseInhibitInput(u"COM3:CTS", false)); });
        log.clear();
        seen_ = 0;
        timed.clear();
    }
    // Lets time run to origin + `untilMs`, as the engine's thread does.
    void runTo(int untilMs)
    {
        while (sinceOrigin() < untilMs) {
            // Asked before the wait, as the engine asks.
            const auto offsets = controller.dueOffsets();
            clock.advance(1ms);
            const int within = clock.localTime().msec();
            if (within == 0)
                act([&] { controller.Timer_ClockTimer(); });
            else if (std::find(offsets.begin(), offsets.end(), std::chrono::milliseconds(within)) != offsets.end())
                act([&] { controller.followSchedule(); });
            if (const auto deadline = controller.nextDeadline(); deadline && *deadline <= clock.steadyTime())
                act([&] { controller.checkDeadlines(); });
        }
    }
    // The calls logged at or after origin + `fromMs`.
    Lines from(int fromMs) const
    {
        Lines lines;
        for (const std::string& line : timed) {
            if (std::stoi(line) >= fromMs)
                lines.push_back(line);
        }
        return lines;
    }
    void assertInhibit(bool on) { act([&] { inhibit.report(on, {}); }); }

private:
    std::size_t seen_ = 0;
};

const SequenceSetup kPreampPaRig{200ms, 100ms, {{kLpt1, 100ms}, {kLpt2, 50ms}, {kLpt3, 30ms}}};

TEST_F(StationTest, StepsKeyInOrderBeforeTheLeadAndReleaseInReverseAfterTheTail)
{
    start(kPreampPaRig, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(200);
    EXPECT_EQ(timed, (Lines{"-380 write 0x37A 0xF", "-280 write 0x27A 0xF", "-230 write 0x3BE 0xF",
                            "-200 rts 1"}));
    timed.clear();
    runTo(15'500);
    EXPECT_EQ(timed, (Lines{"15100 rts 0", "15130 write 0x3BE 0xA", "15180 write 0x27A 0xA",
                            "15280 write 0x37A 0xA"}));
    EXPECT_TRUE(controller.releaseSettled());
}

// Each output of the station is logged with its step, the transmitter last:
// the schedule's changes as lead and tail, each late from its own instant;
// an inhibit's from the moment it was reported.
TEST_F(StationTest, TheKeyingLogNamesEachStepWithItsReasonAndLateness)
{
    LogRecords records;
    controller.setLogSink(records.sink());
    start(kPreampPaRig, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(15'500);
    EXPECT_EQ(records.lines,
              (Lines{"LPT1 step=1 keyed reason=lead late=0ms", "LPT2 step=2 keyed reason=lead late=0ms",
                     "LPT3 step=3 keyed reason=lead late=0ms", "COM1 step=4 keyed reason=lead late=0ms",
                     "COM1 step=4 released reason=tail late=0ms", "LPT3 step=3 released reason=tail late=0ms",
                     "LPT2 step=2 released reason=tail late=0ms", "LPT1 step=1 released reason=tail late=0ms"}));

    runTo(30'000);
    records.lines.clear();
    assertInhibit(true);
    runTo(31'000);
    assertInhibit(false);
    runTo(32'000);
    EXPECT_EQ(records.lines,
              (Lines{"COM1 step=4 released reason=inhibit late=0ms", "LPT3 step=3 released reason=inhibit late=30ms",
                     "LPT2 step=2 released reason=inhibit late=80ms", "LPT1 step=1 released reason=inhibit late=180ms",
                     "LPT1 step=1 keyed reason=inhibit late=0ms", "LPT2 step=2 keyed reason=inhibit late=100ms",
                     "LPT3 step=3 keyed reason=inhibit late=150ms", "COM1 step=4 keyed reason=inhibit late=180ms"}));
}

TEST_F(StationTest, LeadAndTailAloneMoveTheLinesChangesOffTheWholeSecond)
{
    start({500ms, 1200ms, {}}, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    EXPECT_EQ(controller.dueOffsets(), std::vector{500ms}) << "the key is in the coming second";
    runTo(5000);
    EXPECT_TRUE(controller.dueOffsets().empty()) << "nothing changes in the middle of a period";
    runTo(16'500);
    EXPECT_EQ(timed, (Lines{"-500 rts 1", "16200 rts 0"}));
}

TEST_F(StationTest, AStepThatDoesNotFollowKeepsTheTransmitterDownAndReleasesTheStepsBefore)
{
    LogRecords records;
    controller.setLogSink(records.sink());
    start({0ms, 0ms, {{kLpt1, 100ms}, {kCm108, 50ms}, {kLpt3, 30ms}}}, -1500);
    outputs.lineFailing = true; // the CM108 interface stops answering
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(2000);
    // The step before it is released for the failure, not for the tail.
    EXPECT_NE(std::find_if(records.lines.begin(), records.lines.end(),
                           [](const std::string& line) {
                               return line.starts_with("LPT1 step=1 released reason=step-failed ");
                           }),
              records.lines.end())
        << ::testing::PrintToString(records.lines);
    // LPT1 keyed, CM108 asked and failing, LPT1 released again after the
    // delays back; neither LPT3 nor the transmitter keyed.
    const Lines keys{"write 0x37A 0xF", "write 0x37A 0xA"};
    Lines lines;
    for (const std::string& line : timed) {
        if (line.find("write") != std::string::npos || line.find("rts") != std::string::npos)
            lines.push_back(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(lines, keys);
    EXPECT_EQ(timed.front(), "-180 write 0x37A 0xF");
    EXPECT_FALSE(controller.PTTOn());
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_TRUE(hints.last().startsWith(QStringLiteral("CM108 is not following"))) << hints.last().toStdString();
    EXPECT_EQ(errors.size(), 1);
    // The next transmission tries again, and says nothing new while the
    // step still fails; with the interface back, all key.
    runTo(31'000);
    EXPECT_EQ(std::count(timed.begin(), timed.end(), "29820 write 0x37A 0xF"), 1);
    EXPECT_EQ(errors.size(), 1);
    outputs.lineFailing = false;
    timed.clear();
    runTo(60'000);
    EXPECT_EQ(from(59'000), (Lines{"59820 write 0x37A 0xF", "59920 CM108 keyed", "59970 write 0x3BE 0xF",
                                   "60000 rts 1"}));
}

// Setup OK in the middle of a transmission keeps the station's order: new
// delays take effect at its next change with no line touched; new settings
// for a step's output release the station down to that step in order
// before its output is taken down, and key it again in order; the steps
// before it stay keyed.
TEST_F(StationTest, SetupOkWhileKeyedKeepsTheStationsOrder)
{
    const SequenceSetup sequence{0ms, 0ms, {{kLpt1, 100ms}, {kCm108, 50ms}}};
    start(sequence, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(5000);
    ASSERT_EQ(timed, (Lines{"-150 write 0x37A 0xF", "-50 CM108 keyed", "0 rts 1"}));

    timed.clear();
    SequenceSetup slower = sequence;
    slower.steps[1].delay = 51ms;
    act([&] { controller.setSequence(slower); });
    act([&] { controller.setOutputSetup(output.setup()); });
    runTo(6000);
    EXPECT_EQ(timed, Lines{}) << "a new delay touches no line";

    OutputSetup otherPin = output.setup();
    otherPin.cm108.pin = 4;
    act([&] {
        controller.setOutputSetup(otherPin);
        controller.setSequence(slower);
    });
    runTo(8000);
    // Each output on its own worker: their calls of one instant may come in
    // any order, so each is looked at alone.
    // A release not carried out yet when the closing comes is one with the
    // closing's own: repeats in a row are counted once.
    const auto of = [&](const std::string& output) {
        Lines lines;
        std::copy_if(timed.begin(), timed.end(), std::back_inserter(lines),
                     [&](const std::string& line) { return line.find(output) != std::string::npos; });
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        return lines;
    };
    // The transmitter released, then the changed step its delay back, which
    // is then set up anew and keyed on its new pin; the transmitter keys
    // after its delay again.
    EXPECT_EQ(of("rts"), (Lines{"6000 rts 0", "6102 rts 1"}));
    EXPECT_EQ(of("CM108"), (Lines{"6051 CM108 released", "6051 CM108 close", "6051 CM108 open",
                                  "6051 CM108 released", "6051 CM108 keyed"}));
    EXPECT_EQ(of("0x37A"), Lines{}) << "the step before the changed one stays keyed";
}

// Setup OK is one request, the outputs' settings before the steps that use
// them: a step just added is set up once, with its new settings (a second
// opening would pulse a relay line).
TEST_F(StationTest, SetupOkAddingAStepSetsItUpOnce)
{
    start({}, 2000);
    OutputSetup otherPin = output.setup();
    otherPin.cm108.pin = 4;
    act([&] {
        controller.setOutputSetup(otherPin);
        controller.setSequence({0ms, 0ms, {{kCm108, 50ms}}});
    });
    EXPECT_EQ(timed, (Lines{"2000 CM108 open", "2000 CM108 released"}));
}

// A step whose device goes away in the middle of a transmission is seen at
// once, and the station is released in order: the transmitter first, then
// the steps before the lost one, each its delay back.
TEST_F(StationTest, AStepLostWhileKeyedReleasesTheStationInOrderAtOnce)
{
    start({0ms, 0ms, {{kLpt1, 100ms}, {kCm108, 50ms}}}, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(5000);
    ASSERT_EQ(timed, (Lines{"-150 write 0x37A 0xF", "-50 CM108 keyed", "0 rts 1"}));
    timed.clear();
    outputs.lineFailing = true; // the CM108 interface unplugged
    ASSERT_TRUE(inbox.runUntil([this] { return !hints.isEmpty(); }));
    EXPECT_TRUE(hints.last().startsWith(QStringLiteral("CM108 is not following"))) << hints.last().toStdString();
    stamp();
    runTo(6000);
    // The worker gives the lost interface up; the engine's next look (as the
    // report comes, or at the next millisecond here) releases the rest, the
    // preamplifier its delays back after the transmitter.
    ASSERT_EQ(timed.size(), 3u) << ::testing::PrintToString(timed);
    EXPECT_EQ(timed[0], "5000 CM108 close");
    const int released = std::stoi(timed[1]);
    EXPECT_LE(released, 5001);
    EXPECT_EQ(timed[1], std::to_string(released) + " rts 0");
    // Its delays back count from the transmitter's confirmed release, which
    // the test's loop may see a millisecond after the command.
    const int preamp = std::stoi(timed[2]);
    EXPECT_GE(preamp - released, 150);
    EXPECT_LE(preamp - released, 151);
    EXPECT_EQ(timed[2], std::to_string(preamp) + " write 0x37A 0xA");
}

// A parallel port without port access writes nothing: its output is not set
// up, shown with the access's reason and no box (it is so at every start
// until mended), and as a step it holds the transmitter down.
TEST_F(StationTest, AParallelPortWithoutAccessIsNotSetUpAndKeysNothingAfterIt)
{
    LogRecords records;
    controller.setLogSink(records.sink());
    for (const bool asStep : {false, true}) {
        SCOPED_TRACE(asStep ? "a step" : "the transmitter");
        outputs.io.noAccessAt = kControlRegister[1];
        if (asStep)
            start({0ms, 0ms, {{kLpt1, 50ms}, {kLpt2, 50ms}}}, 28'500, kCom1);
        else
            start({}, 28'500, kLpt2);
        act([&] { controller.CheckBox_AutoPTTClick(); });
        runTo(32'000);
        EXPECT_EQ(timed, asStep ? (Lines{"29900 write 0x37A 0xF", "30050 write 0x37A 0xA"}) : Lines{});
        EXPECT_TRUE(std::none_of(records.lines.begin(), records.lines.end(), [](const std::string& line) {
            return line.starts_with("LPT2") && line.find(" keyed ") != std::string::npos;
        })) << "LPT2 is never logged keyed";
        EXPECT_TRUE(controller.view().trouble());
        EXPECT_EQ(controller.view().troubleHint(), QStringLiteral("LPT2 is not set up: no port access here"));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        act([&] { controller.CheckBox_AutoPTTClick(); });
        act([&] { controller.StopKeying(); });
    }
}

TEST_F(StationTest, AnInhibitReleasesAKeyedStationAtOnceAndTheScheduleKeysItAgainWhenItClears)
{
    start(kPreampPaRig, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(3000);
    timed.clear();
    assertInhibit(true);
    runTo(4000);
    // The transmitter at the instant of the inhibit, the steps after their
    // delays back.
    EXPECT_EQ(timed, (Lines{"3000 rts 0", "3030 write 0x3BE 0xA", "3080 write 0x27A 0xA",
                            "3180 write 0x37A 0xA"}));
    ASSERT_FALSE(inhibits.empty());
    EXPECT_EQ(inhibits.back(), std::make_pair(true, QStringLiteral("TX inhibited: COM3 CTS is asserted")));
    // In the middle of a transmit period the words say what the station
    // does: nothing, for the inhibit.
    EXPECT_EQ(controller.view().words, QStringLiteral("TX inhibited: COM3 CTS is asserted"));
    // The inhibit has a mark of its own: the line is not in trouble.
    EXPECT_FALSE(controller.view().trouble());
    EXPECT_FALSE(controller.view().keyed);
    timed.clear();
    // Still the period: keyed again in order once the input has stayed
    // clear for the hold time (250 ms), marked as inhibited until then.
    assertInhibit(false);
    EXPECT_EQ(inhibits.back(), std::make_pair(true, QStringLiteral("TX inhibited: COM3 CTS has cleared; keying "
                                                                   "resumes once it stays clear for 250 ms")));
    runTo(5000);
    EXPECT_EQ(timed, (Lines{"4250 write 0x37A 0xF", "4350 write 0x27A 0xF", "4400 write 0x3BE 0xF",
                            "4430 rts 1"}));
    EXPECT_FALSE(inhibits.back().first);
    EXPECT_EQ(controller.view().words, QStringLiteral("Transmitting, 0:11 left")) << "to the tail's end";
}

// An input that flaps (an intermittent SWR trip, a loose connector) releases
// the station once and keys it again only once it has stayed clear for the
// hold time, however often it changed before.
TEST_F(StationTest, AFlappingInhibitReleasesOnceAndKeysAgainOnlyAfterItStaysClear)
{
    start(kPreampPaRig, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(3000);
    timed.clear();
    // A change every millisecond, asserted at 3000 and cleared for good at 3199.
    for (int edge = 0; edge < 200; ++edge) {
        assertInhibit(edge % 2 == 0);
        runTo(3001 + edge);
    }
    runTo(5000);
    EXPECT_EQ(timed, (Lines{"3000 rts 0", "3030 write 0x3BE 0xA", "3080 write 0x27A 0xA", "3180 write 0x37A 0xA",
                            "3449 write 0x37A 0xF", "3549 write 0x27A 0xF", "3599 write 0x3BE 0xF", "3629 rts 1"}));
}

TEST_F(StationTest, AnInhibitInputThatCannotBeReadIsReportedAndInhibitsNothing)
{
    start({}, -1500);
    act([&] { inhibit.report(false, "Cannot open COM3 (/dev/ttyS2) for the TX inhibit input: no such file"); });
    EXPECT_EQ(errors, QStringList{"Cannot open COM3 (/dev/ttyS2) for the TX inhibit input: no such file"});
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_EQ(hints.last(), QStringLiteral("The TX inhibit input COM3 CTS cannot be read: keying is not inhibited"));
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(100);
    EXPECT_EQ(timed, Lines{"0 rts 1"});
    // Another input in its place: a watch of its own, and the old one's late
    // reports go nowhere.
    const InhibitWatch::Report old = inhibit.report;
    act([&] { controller.setInhibitInput(*parseInhibitInput(u"COM4:DSR", false)); });
    EXPECT_EQ(inhibit.made, 2);
    act([&] { old(true, {}); });
    EXPECT_FALSE(controller.inhibited());
    assertInhibit(true);
    EXPECT_TRUE(controller.inhibited());
    EXPECT_EQ(timed.back(), "100 rts 0");
}

TEST_F(StationTest, NothingKeysWhileInhibitedNotEvenPttNow)
{
    start(kPreampPaRig, -1500);
    assertInhibit(true);
    act([&] { controller.Button_PTTClick(); });
    runTo(2000);
    EXPECT_TRUE(timed.empty()) << timed.front();
    EXPECT_FALSE(controller.PTTOn());
}

TEST_F(StationTest, EscAndTheEndReleaseTheWholeStationInReverse)
{
    struct Case {
        const char* name;
        std::function<void(KeyingController&)> stop;
        Lines expected; // from the stop at 2000
    };
    const Case cases[] = {
        {"Esc", [](KeyingController& keying) { keying.FormKeyDown(Qt::Key_Escape); },
         {"2000 rts 0", "2030 write 0x3BE 0xA", "2080 write 0x27A 0xA", "2180 write 0x37A 0xA"}},
        // The end closes each output as it releases it.
        {"finish", [](KeyingController& keying) { keying.finish(); },
         {"2000 rts 0", "2000 close", "2030 write 0x3BE 0xA", "2080 write 0x27A 0xA",
          "2180 write 0x37A 0xA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kPreampPaRig, -1500);
        act([&] { controller.CheckBox_AutoPTTClick(); });
        runTo(2000);
        timed.clear();
        act([&] { c.stop(controller); });
        runTo(3000);
        EXPECT_EQ(timed, c.expected);
        EXPECT_TRUE(controller.releaseSettled());
        if (controller.finished())
            break; // a finished controller keys no more
    }
}

// A transmitter whose release is confirmed 150 ms late (a slow rig link,
// past the command's bound, so that the field shows it not following
// meanwhile): the steps stay keyed until it is, the preamplifier out of the
// line while the rig may still transmit, and then each goes its delay back
// after the confirmation. At the end of the program, a release that is
// never confirmed holds them kEndReleaseWait at most.
TEST_F(StationTest, TheStepsReleaseOnlyAfterTheTransmittersConfirmedRelease)
{
    struct Case {
        const char* name;
        std::function<void(KeyingController&)> stop;
        int confirmedAfterMs; // -1: never
        Lines expected;       // from the stop at 2000
    };
    const Case cases[] = {
        {"Esc", [](KeyingController& keying) { keying.FormKeyDown(Qt::Key_Escape); }, 150,
         {"2150 CAT released", "2180 write 0x3BE 0xA", "2230 write 0x27A 0xA", "2330 write 0x37A 0xA"}},
        {"the end, unconfirmed", [](KeyingController& keying) { keying.finish(); }, -1,
         {"2530 write 0x3BE 0xA", "2580 write 0x27A 0xA", "2680 write 0x37A 0xA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kPreampPaRig, -1500, kCat);
        act([&] { controller.CheckBox_AutoPTTClick(); });
        runTo(2000);
        timed.clear();
        outputs.gate->close();
        c.stop(controller);
        ASSERT_TRUE(outputs.gate->holds(1)) << "the transmitter's release is on its way";
        // Time runs as the engine's thread lets it, the rig not answering.
        const int until = c.confirmedAfterMs < 0 ? 3000 : 2000 + c.confirmedAfterMs;
        while (sinceOrigin() < until) {
            clock.advance(1ms);
            if (const auto deadline = controller.nextDeadline(); deadline && *deadline <= clock.steadyTime())
                controller.checkDeadlines();
            // The steps' workers answer; the transmitter's stays held.
            ASSERT_TRUE(inbox.runUntil([&] {
                return std::all_of(stepOutputs.begin(), stepOutputs.end(),
                                   [](const PttOutput& step) { return step.settled(); });
            }));
            stamp();
        }
        outputs.gate->open();
        if (c.confirmedAfterMs >= 0) {
            // The rig's late answer, as the engine's thread takes it.
            ASSERT_TRUE(inbox.runUntil([&] { return output.state() == LineState::Released; }));
            stamp();
            runTo(3000);
        }
        // The end's CAT commands (its release, its closing) came after the gate opened.
        Lines steps;
        for (const std::string& line : timed) {
            if (line.find("CAT") == std::string::npos || c.confirmedAfterMs >= 0)
                steps.push_back(line);
        }
        EXPECT_EQ(steps, c.expected);
        EXPECT_TRUE(std::any_of(hints.begin(), hints.end(), [](const QString& hint) {
            return hint.startsWith(QStringLiteral("CAT is not following"));
        })) << "the unconfirmed release is shown";
        if (controller.finished())
            break;
    }
}

TEST_F(StationTest, EscInTheLeadReleasesTheKeyedStepsAndNeverTheTransmitter)
{
    start(kPreampPaRig, -1500);
    act([&] { controller.CheckBox_AutoPTTClick(); });
    runTo(-250);
    timed.clear();
    act([&] { controller.FormKeyDown(Qt::Key_Escape); });
    runTo(1000);
    // Each step keeps its place in the release, whether the steps after it
    // were keyed or not.
    EXPECT_EQ(timed, (Lines{"-170 write 0x27A 0xA", "-70 write 0x37A 0xA"}));
}

// A station that cannot be what its settings say keys nothing, not even
// "PTT Now", and the hint says why.
TEST_F(StationTest, AStationThatCannotBeAsWrittenKeysNothing)
{
    SequenceSetup mistyped{0ms, 0ms, {{kLpt3, 50ms}}};
    mistyped.unreadableStep = QStringLiteral("GPI0");
    const struct {
        const char* name;
        SequenceSetup sequence;
        QString hint;
    } cases[] = {
        {"a step that is also the transmitter", {0ms, 0ms, {{kCom1, 50ms}}},
         QStringLiteral("COM1 is both a step of the sequence and the transmitter: nothing is keyed")},
        {"a step that names no output", mistyped,
         QStringLiteral("The sequence's Step2=GPI0 names no output (LPT1-LPT3, COM1-COM8, CAT, CM108 or GPIO): "
                        "nothing is keyed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.sequence, -1500);
        act([&] { controller.CheckBox_AutoPTTClick(); });
        runTo(1000);
        act([&] { controller.Button_PTTClick(); });
        runTo(2000);
        EXPECT_TRUE(timed.empty()) << timed.front();
        ASSERT_FALSE(hints.isEmpty());
        EXPECT_EQ(hints.last(), c.hint);
    }
}

TEST_F(StationTest, TestPttOfTheStationKeysItInOrderAndItsLimitReleasesItInReverse)
{
    start({}, 2000);
    act([&] { controller.testStation(true, OutputSetup{}, kPreampPaRig); });
    runTo(12'500);
    // The steps under test are set up (each on its own thread, its line
    // released at once) and keyed; after the release they are taken down,
    // which writes an LPT's release again, in the same instant as the last.
    std::erase_if(timed, [](const std::string& line) { return line.starts_with("2000 ") && line.ends_with("0xA"); });
    ASSERT_GE(timed.size(), 8u);
    EXPECT_NE(std::find(timed.begin() + 7, timed.end(), "12180 write 0x37A 0xA"), timed.end());
    timed.resize(7);
    EXPECT_EQ(timed, (Lines{"2000 write 0x37A 0xF", "2100 write 0x27A 0xF", "2150 write 0x3BE 0xF",
                            "2180 rts 1", "12000 rts 0", "12030 write 0x3BE 0xA",
                            "12080 write 0x27A 0xA"}));
}

// Other programs' clients (the rigctl front end) key the station as a
// request: each answer goes into the device calls' log where it was given,
// "<client> confirmed", so that its place among the lines shows.
struct ClientStationTest : StationTest {
    static constexpr const char* kA = "127.0.0.1:52344";
    static constexpr const char* kB = "127.0.0.1:52345";
    QStringList clientHints;

    ClientStationTest()
    {
        QObject::connect(&controller, &KeyingController::clientKeyingChanged,
                         [this](bool, const QString& hint) { clientHints << hint; });
    }
    void client(const char* name, bool keyed)
    {
        act([&] {
            controller.clientKey(QLatin1String(name), keyed, {}, [this, name](ClientAnswer answer) {
                const char* word = answer == ClientAnswer::Confirmed ? "confirmed"
                    : answer == ClientAnswer::Inhibited              ? "inhibited"
                                                                     : "failed";
                log.push(std::string(name) + " " + word);
            });
        });
    }
    std::string at(int ms, const char* name, const char* answer) const
    {
        return std::to_string(ms) + " " + name + " " + answer;
    }
};

// Auto PTT off: the client's key alone keys the station from now, each step
// after the one before confirmed and its delay passed; T 1 is answered
// after the transmitter's key, T 0 after its release, before the steps'.
TEST_F(ClientStationTest, AClientsKeyKeysTheStationInOrderAndItsReleaseReleasesItInReverse)
{
    LogRecords records;
    controller.setLogSink(records.sink());
    start(kPreampPaRig, 2000);
    client(kA, true);
    runTo(2500);
    EXPECT_EQ(timed, (Lines{"2000 write 0x37A 0xF", "2100 write 0x27A 0xF", "2150 write 0x3BE 0xF", "2180 rts 1",
                            at(2180, kA, "confirmed")}));
    ASSERT_FALSE(clientHints.isEmpty());
    EXPECT_EQ(clientHints.last(), QStringLiteral("Keyed for 127.0.0.1:52344"));
    EXPECT_TRUE(controller.view().keyed);

    timed.clear();
    client(kA, false);
    runTo(3000);
    EXPECT_EQ(timed, (Lines{"2500 rts 0", at(2500, kA, "confirmed"), "2530 write 0x3BE 0xA",
                            "2580 write 0x27A 0xA", "2680 write 0x37A 0xA"}));
    EXPECT_EQ(clientHints.last(), QString());
    EXPECT_TRUE(controller.releaseSettled());
    // Every line is logged for the client, named in the detail.
    ASSERT_EQ(records.lines.size(), 8u);
    for (const std::string& line : records.lines) {
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(" reason=client "), std::string::npos);
        EXPECT_TRUE(line.ends_with(" detail=\"127.0.0.1:52344\""));
    }
    EXPECT_TRUE(records.lines[3].starts_with("COM1 step=4 keyed reason=client"));
}

// A T 0 while the schedule or another client still keys the station is
// answered at once and touches no line.
TEST_F(ClientStationTest, TheScheduleOrAnotherClientKeepsTheStationKeyed)
{
    for (const bool schedule : {true, false}) {
        SCOPED_TRACE(schedule ? "the schedule" : "another client");
        start(kPreampPaRig, 2000);
        if (schedule)
            act([&] { controller.CheckBox_AutoPTTClick(); });
        else
            client(kB, true);
        runTo(2500);
        timed.clear();
        client(kA, true);
        EXPECT_EQ(timed, Lines{at(2500, kA, "confirmed")}) << "keyed already";
        client(kA, false);
        runTo(3000);
        EXPECT_EQ(timed, (Lines{at(2500, kA, "confirmed"), at(2500, kA, "confirmed")}));
        EXPECT_TRUE(controller.PTTOn());
        EXPECT_EQ(clientHints.last(), schedule ? QString() : QStringLiteral("Keyed for 127.0.0.1:52345"));
        timed.clear();
        if (schedule)
            act([&] { controller.CheckBox_AutoPTTClick(); });
        else
            client(kB, false);
        runTo(4000);
        EXPECT_EQ(timed.size(), schedule ? 4u : 5u) << "the station released";
        EXPECT_FALSE(controller.PTTOn());
    }
}

// Esc, the inhibit and the end of keying end every client's key and release
// the station in its order. Here the key is still on its way (the preamp and
// the amplifier keyed, not yet the relay): it is answered as failed, or
// refused for the inhibit, and nothing keys again for it. The client's T 0
// afterwards is answered at once.
TEST_F(ClientStationTest, EscTheInhibitAndTheEndEndClientKeys)
{
    struct Case {
        const char* name;
        std::function<void(ClientStationTest&)> stop;
        const char* answer;
    };
    const Case cases[] = {
        {"Esc", [](ClientStationTest& t) { t.act([&] { t.controller.FormKeyDown(Qt::Key_Escape); }); }, "failed"},
        {"the inhibit", [](ClientStationTest& t) { t.assertInhibit(true); }, "inhibited"},
        {"the end", [](ClientStationTest& t) { t.act([&] { t.controller.finish(); }); }, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kPreampPaRig, 2000);
        client(kA, true);
        runTo(2120);
        c.stop(*this);
        runTo(4000);
        // The end closes each output, which writes an unkeyed LPT's release too.
        std::erase_if(timed, [](const std::string& line) {
            return line.ends_with(" close") || line.ends_with("rts 0") || line.ends_with("0x3BE 0xA");
        });
        EXPECT_EQ(timed, (Lines{"2000 write 0x37A 0xF", "2100 write 0x27A 0xF", at(2120, kA, c.answer),
                                "2200 write 0x27A 0xA", "2300 write 0x37A 0xA"}));
        timed.clear();
        client(kA, false);
        EXPECT_EQ(timed, Lines{at(4000, kA, "confirmed")});
        EXPECT_FALSE(controller.PTTOn());
        if (std::string_view(c.name) == "the inhibit")
            assertInhibit(false);
        runTo(5000);
    }
}

TEST_F(ClientStationTest, AKeyWhileTheInhibitHoldsIsRefusedAndLogged)
{
    LogRecords records;
    controller.setLogSink(records.sink());
    start(kPreampPaRig, 2000);
    assertInhibit(true);
    client(kA, true);
    runTo(2500);
    EXPECT_EQ(timed, Lines{at(2000, kA, "inhibited")});
    EXPECT_EQ(records.lines,
              Lines{"COM1 step=4 refused reason=client late=0ms "
                    "detail=\"127.0.0.1:52344: TX inhibited: COM3 CTS is asserted\""});
}

// The amplifier (LPT2) cannot be reached: the key fails, the preamp goes
// down again and the transmitter never keys.
TEST_F(ClientStationTest, AKeyFailsWhenAStepDoesNotFollow)
{
    outputs.io.noAccessAt = kControlRegister[1];
    start(kPreampPaRig, 2000);
    client(kA, true);
    runTo(3000);
    std::erase_if(timed, [](const std::string& line) { return line.ends_with("rts 0"); });
    // The preamp keeps its place in the release: the delays after it back.
    EXPECT_EQ(timed, (Lines{"2000 write 0x37A 0xF", at(2100, kA, "failed"), "2280 write 0x37A 0xA"}));
    EXPECT_FALSE(controller.PTTOn());
}

} // namespace
} // namespace zarvo

