// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingController.h"

#include "support/Fakes.h"
#include "support/Inbox.h"
#include "support/LogRecords.h"

#include <gtest/gtest.h>


namespace zarvo {
namespace {

using fake::CallLog;
using fake::Lines;
using fake::operator+;
using test::Inbox;
using test::LogRecords;
using namespace std::chrono_literals;

constexpr int kLpt1 = 0, kLpt2 = 1, kCom1 = 3, kCom2 = 4, kCom3 = 5, kCat = 11, kCm108 = 12;
constexpr int k15s = 0, k30s = 1, k2_5min = 4;

const Lines kGreen{"field green"};
const Lines kRed{"field red"};
const Lines kGreenHatched{"field green hatched"};
const Lines kRedHatched{"field red hatched"};


// The engine on the test's own thread: its slots are called directly, and
// settle() runs what the output workers report until every command has been
// answered. What the clock field is told goes into the same log as the line
// writes, so that the order of the two shows.
struct KeyingControllerTest : ::testing::Test {
    CallLog log;
    fake::Outputs outputs{log};
    fake::Clock clock;
    Inbox inbox;
    PttOutput output{outputs.factory(), [this](std::function<void()> op) { inbox.post(std::move(op)); },
                     [this] { return clock.steadyTime(); }};
    KeyingController controller{output, clock};
    QString text;
    bool autoPTT = false, first = false; // as the engine last set them
    QStringList errors;
    std::vector<QTime> watchdogStops; // null: the operator acted since
    QStringList hints;                 // of the trouble views shown
    std::string shownField = "field green";
    QString shownHint;
    QTime shownStop;
    int testsEnded = 0;

    KeyingControllerTest()
    {
        // The one view the window is sent: the field's colours and trouble
        // go into the log when they change, the rest is kept as last sent.
        QObject::connect(&controller, &KeyingController::viewChanged, [this](const KeyingView& view) {
            const std::string field = std::string(view.keyed ? "field red" : "field green")
                + (view.trouble() ? " hatched" : "");
            const QString hint = view.troubleHint();
            if (field != shownField || hint != shownHint) {
                log.push(field);
                if (view.trouble())
                    hints << hint;
            }
            shownField = field;
            shownHint = hint;
            text = view.timeText;
            autoPTT = view.controls.autoPTT;
            first = view.controls.first;
            if (view.watchdogStop != shownStop)
                watchdogStops.push_back(view.watchdogStop);
            shownStop = view.watchdogStop;
        });
        QObject::connect(&controller, &KeyingController::failed,
                         [this](const QString& message) { errors << message; });
        QObject::connect(&controller, &KeyingController::testPttEnded, [this] { ++testsEnded; });
    }

    // Runs an action of the controller and waits for the outputs' answers.
    template <class Action>
    void act(Action action)
    {
        action();
        settle();
    }
    void settle() { ASSERT_TRUE(inbox.runUntil([this] { return controller.outputSettled(); })); }
    // Moves both clocks on and lets the controller act on its deadlines.
    void pass(std::chrono::milliseconds span)
    {
        clock.advance(span);
        act([&] { controller.checkDeadlines(); });
    }

    // The log's device calls, and what the field was told, each in order.
    Lines devices() const
    {
        Lines lines = log.lines();
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("field"); });
        return lines;
    }
    Lines field() const
    {
        Lines lines = log.lines();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("field"); });
        return lines;
    }

    // Starts keying on `port` and forgets the start's calls.
    void start(int port, int period = k15s)
    {
        act([&] { controller.StartKeying({false, false, port, period}); });
        log.clear();
        errors.clear();
    }
    void tickAt(QTime time)
    {
        clock.set(time);
        act([&] { controller.Timer_ClockTimer(); });
    }
    // A click on the check box, when the engine holds it otherwise.
    void autoPtt(bool on)
    {
        act([&] {
            if (controller.inputs().autoPTT != on)
                controller.CheckBox_AutoPTTClick();
        });
    }
    void txFirst(bool on)
    {
        act([&] {
            if (controller.inputs().first != on)
                controller.CheckBox_FirstClick();
        });
    }
    // Keys the line: "TX 1st" on, then "Auto PTT" on in a first period.
    void keyNow(int port)
    {
        start(port);
        clock.set({12, 0, 1});
        txFirst(true);
        autoPtt(true);
        ASSERT_TRUE(controller.PTTOn());
        ASSERT_TRUE(controller.view().keyed);
        log.clear();
    }
};

TEST_F(KeyingControllerTest, StartKeyingSetsUpTheListedOutputAndReleasesItsLine)
{
    struct Case { int port; Lines expected; };
    const Case cases[] = {
        // The component is told the released level before it opens.
        {kLpt2, Lines{"write 0x27A 0xA"}},
        {kCom3, Lines{"com 3", "hupcl 1", "rts 0", "open"}},
        {-1, kGreenHatched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        fake::CallLog caseLog;
        fake::Outputs caseOutputs{caseLog};
        Inbox caseInbox;
        PttOutput caseOutput{caseOutputs.factory(), [&](auto op) { caseInbox.post(std::move(op)); },
                             [this] { return clock.steadyTime(); }};
        KeyingController keying{caseOutput, clock};
        std::string shown = "field green";
        QObject::connect(&keying, &KeyingController::viewChanged, [&](const KeyingView& view) {
            const std::string field = std::string(view.keyed ? "field red" : "field green")
                + (view.trouble() ? " hatched" : "");
            if (std::exchange(shown, field) != field)
                caseLog.push(field);
        });
        keying.StartKeying({false, true, c.port, k15s});
        ASSERT_TRUE(caseInbox.runUntil([&] { return keying.outputSettled(); }));
        EXPECT_EQ(caseLog.lines(), c.expected);
        EXPECT_EQ(keying.CurrentPort(), c.port);
        EXPECT_FALSE(keying.PTTOn());
    }
}

TEST_F(KeyingControllerTest, TicksFollowTheStateTable)
{
    // "15 s": 12:00:05 lies in a first period, 12:00:20 in a second one.
    const QTime firstPeriod{12, 0, 5}, secondPeriod{12, 0, 20};
    struct Case {
        const char* name;
        bool autoPTT, txFirst, keyedBefore;
        QTime time;
        Lines expected;
        bool keyedAfter;
    };
    const Case cases[] = {
        {"released, wanted", true, true, false, firstPeriod, Lines{"write 0x37A 0xF"} + kRed, true},
        {"released, wanted in second periods", true, false, false, secondPeriod,
         Lines{"write 0x37A 0xF"} + kRed, true},
        {"released, not wanted", true, true, false, secondPeriod, {}, false},
        {"released, auto off", false, true, false, firstPeriod, {}, false},
        {"keyed, wanted", true, true, true, firstPeriod, {}, true},
        {"keyed, period over", true, true, true, secondPeriod, Lines{"write 0x37A 0xA"} + kGreen, false},
        {"keyed, TX 1st cleared", true, false, true, firstPeriod, Lines{"write 0x37A 0xA"} + kGreen, false},
        {"keyed, auto off", false, true, true, firstPeriod, Lines{"write 0x37A 0xA"} + kGreen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kLpt1);
        if (c.keyedBefore) {
            clock.set(firstPeriod);
            txFirst(true);
            autoPtt(true);
            ASSERT_TRUE(controller.PTTOn());
        }
        log.clear();
        // The new state of the check boxes acts at once, at the case's time;
        // where neither changes, the tick at that time acts.
        clock.set(c.time);
        txFirst(c.txFirst);
        autoPtt(c.autoPTT);
        tickAt(c.time);
        EXPECT_EQ(log.lines(), c.expected);
        EXPECT_EQ(controller.PTTOn(), c.keyedAfter);
        EXPECT_EQ(controller.view().keyed, c.keyedAfter);
        // A tick in the same state changes nothing more.
        log.clear();
        tickAt(c.time.addMSecs(500));
        EXPECT_TRUE(log.lines().empty());
        autoPtt(false);
    }
}

TEST_F(KeyingControllerTest, EveryTickShowsTheTimeWhateverTheState)
{
    QLocale::setDefault(QLocale::c());
    clock.set(QTime(9, 5, 7, 450));
    controller.Timer_ClockTimer();
    EXPECT_EQ(text, QStringLiteral("09:05:07"));
    EXPECT_TRUE(devices().empty());
    QLocale::setDefault(QLocale::system());
}

TEST_F(KeyingControllerTest, PttNowInAReceivePeriodFlipsTxFirstAndKeysAtOnce)
{
    start(kLpt1);
    txFirst(true);
    clock.set({12, 0, 20}); // second period
    act([&] { controller.Button_PTTClick(); });
    EXPECT_FALSE(first);
    EXPECT_TRUE(autoPTT);
    EXPECT_FALSE(controller.inputs().first);
    EXPECT_TRUE(controller.inputs().autoPTT);
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xF"} + kRed);
}

TEST_F(KeyingControllerTest, PttNowWhileTransmittingChangesNothing)
{
    keyNow(kLpt1);
    act([&] { controller.Button_PTTClick(); });
    EXPECT_TRUE(first);
    EXPECT_TRUE(autoPTT);
    tickAt({12, 0, 2});
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeyingControllerTest, PttNowJustBeforeABoundaryTransmitsTheRestOfThatPeriod)
{
    // The click and its keying decision share one clock reading.
    start(kLpt1);
    clock.set({12, 0, 14, 950});
    act([&] { controller.Button_PTTClick(); });
    EXPECT_TRUE(first);
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xF"} + kRed);
    log.clear();
    tickAt({12, 0, 15});
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xA"} + kGreen);
    log.clear();
    tickAt({12, 0, 30});
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xF"} + kRed);
}

TEST_F(KeyingControllerTest, EscClearsAutoPttAndReleasesAtOnce)
{
    keyNow(kLpt1);
    act([&] { controller.FormKeyDown(Qt::Key_Space); });
    EXPECT_TRUE(controller.inputs().autoPTT);
    EXPECT_TRUE(log.lines().empty());
    act([&] { controller.FormKeyDown(Qt::Key_Escape); });
    EXPECT_FALSE(autoPTT);
    EXPECT_FALSE(controller.inputs().autoPTT);
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xA"} + kGreen);
}

TEST_F(KeyingControllerTest, APeriodChangeActsAtOnce)
{
    keyNow(kLpt1);
    clock.set({12, 0, 20});
    act([&] { controller.ComboBox_PeriodChange(k30s); }); // 12:00:20 is still a first period of "30 s"
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(controller.PTTOn());
    act([&] { controller.ComboBox_PeriodChange(k15s); }); // and a second period of "15 s"
    EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xA"} + kGreen);
}

TEST_F(KeyingControllerTest, AnUnknownPeriodTextNeverKeys)
{
    // Typed "2.5 min" matches no entry: the list's index is -1, which has no
    // transmit period, whatever "TX 1st" says and whatever "PTT Now" set.
    for (bool txFirstOn : {true, false}) {
        SCOPED_TRACE(txFirstOn);
        keyNow(kLpt1);
        txFirst(txFirstOn);
        act([&] { controller.ComboBox_PeriodChange(-1); });
        EXPECT_FALSE(controller.PTTOn()) << "released at once";
        for (int second = 0; second < 3600; second += 7) {
            tickAt(QTime(12, 0, 0).addSecs(second));
            ASSERT_FALSE(controller.PTTOn()) << second;
        }
        act([&] { controller.Button_PTTClick(); });
        EXPECT_FALSE(controller.PTTOn()) << "\"PTT Now\" does not key either";
        autoPtt(false);
    }
}

TEST_F(KeyingControllerTest, ChangingTheOutputReleasesTheOldLineThenSetsUpTheNewOne)
{
    // Keyed cases are in a transmit period, so the new output is keyed at
    // once. The new output is set up only once the old one is released and
    // closed; the field shows keyed while either line is.
    struct Case { const char* name; int from; bool keyed; int to; Lines devices; Lines field; };
    const Case cases[] = {
        // Between the old line's release and the new one's key, nothing is keyed.
        {"LPT1 keyed to COM2", kLpt1, true, kCom2,
         {"write 0x37A 0xA", "com 2", "hupcl 1", "rts 0", "open", "rts 1"}, kGreen + kRed},
        {"COM1 keyed to COM3", kCom1, true, kCom3,
         {"rts 0", "close", "com 3", "hupcl 1", "rts 0", "open", "rts 1"}, kGreen + kRed},
        {"COM1 to LPT2", kCom1, false, kLpt2, {"close", "write 0x27A 0xA"}, {}},
        {"COM1 keyed to typed text", kCom1, true, -1, {"rts 0", "close"}, kRedHatched},
        {"typed text to COM1", -1, false, kCom1, {"com 1", "hupcl 1", "rts 0", "open"}, kGreen},
        {"same entry", kCom2, true, kCom2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyed)
            keyNow(c.from);
        else
            start(c.from);
        act([&] { controller.ComboBox_OutputPortChange(c.to); });
        EXPECT_EQ(devices(), c.devices);
        EXPECT_EQ(field(), c.field);
        EXPECT_EQ(controller.CurrentPort(), c.to);
        EXPECT_EQ(controller.PTTOn(), c.keyed);
        EXPECT_EQ(controller.view().keyed, c.keyed);
        EXPECT_EQ(controller.view().trouble(), c.to == -1);
        autoPtt(false);
    }
}

TEST_F(KeyingControllerTest, WithTypedOutputTextTheFieldShowsTheWantedStateHatchedAndNoLineIsWritten)
{
    start(-1);
    clock.set({12, 0, 1});
    txFirst(true);
    autoPtt(true);
    EXPECT_EQ(log.lines(), kRedHatched);
    EXPECT_TRUE(controller.PTTOn());
    EXPECT_EQ(hints.back(), QStringLiteral("No output is chosen: nothing is keyed"));
}

TEST_F(KeyingControllerTest, StopKeyingUnchecksAutoPttAndReleasesBeforeClosing)
{
    keyNow(kCom2);
    act([&] { controller.StopKeying(); });
    EXPECT_EQ(devices(), (Lines{"rts 0", "close"}));
    // Red until the release is confirmed, then the listed output shows as
    // taken down.
    EXPECT_EQ(field(), kRedHatched + kGreenHatched);
    EXPECT_FALSE(controller.PTTOn());
    EXPECT_FALSE(autoPTT) << "a close that is then abandoned keys nothing";
    log.clear();
    tickAt({12, 0, 31});
    EXPECT_TRUE(log.lines().empty());
}

// A close whose save failed leaves the window open with the output taken
// down: it is set up again when its line is next needed, and shown keyed
// only once the device has confirmed it.
TEST_F(KeyingControllerTest, AfterAnAbandonedCloseTheOutputIsSetUpAgainWhenNextNeeded)
{
    keyNow(kCom2);
    act([&] { controller.StopKeying(); });
    log.clear();
    clock.set({12, 0, 31}); // a first period
    act([&] { controller.Button_PTTClick(); });
    EXPECT_EQ(devices(), (Lines{"com 2", "hupcl 1", "rts 0", "open", "rts 1"}));
    EXPECT_EQ(field(), kGreen + kRed);
    EXPECT_TRUE(controller.view().keyed);
}

TEST_F(KeyingControllerTest, FinishReleasesForGoodAndNothingKeysAfterIt)
{
    keyNow(kCom1);
    act([&] { controller.finish(); });
    EXPECT_EQ(devices(), (Lines{"rts 0", "close"}));
    EXPECT_FALSE(autoPTT);
    log.clear();

    // Whatever comes later: ticks in transmit periods, the user's controls.
    autoPtt(true);
    act([&] { controller.Button_PTTClick(); });
    act([&] { controller.ComboBox_OutputPortChange(kCom2); });
    act([&] { controller.StartKeying({true, true, kLpt1, k15s}); });
    act([&] { controller.testPtt(true, kLpt1, {}); });
    for (int second = 0; second < 60; ++second)
        tickAt(QTime(12, 1, second));
    act([&] { controller.finish(); });
    EXPECT_TRUE(devices().empty());
    EXPECT_FALSE(controller.PTTOn());
}

TEST_F(KeyingControllerTest, WallClockStepsLeaveTheLineAsTheNewTimeWants)
{
    // Keyed in a first "15 s" period at 12:00:05; the clock is then set and
    // the timer ticks at once, as it does when the wall clock is stepped.
    struct Case { const char* name; int stepMs; bool keyedAfter; };
    const Case cases[] = {
        {"forward 1 h", 3'600'000, true},  {"back 1 h", -3'600'000, true},
        {"forward 1 s", 1000, true},       {"back 1 s", -1000, true},
        {"forward 37 ms", 37, true},       {"back 37 ms", -37, true},
        {"forward across a boundary", 10'000, false},
        {"back across a boundary", -6'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyNow(kLpt1);
        tickAt({12, 0, 5});
        log.clear();
        tickAt(QTime(12, 0, 5).addMSecs(c.stepMs));
        EXPECT_EQ(controller.PTTOn(), c.keyedAfter);
        EXPECT_EQ(log.lines(), c.keyedAfter ? Lines{} : Lines{"write 0x37A 0xA"} + kGreen);
        autoPtt(false);
    }
}

TEST_F(KeyingControllerTest, TheWatchdogStopsAutomaticKeyingAtItsLimitAsEscDoes)
{
    // Auto PTT on at 12:00:00 ("15 s", TX 1st on: transmitting in first
    // periods); ticks every second from then on, with or without a key press.
    struct Case {
        const char* name;
        int limitMinutes;
        std::vector<int> activityAt; // seconds after Auto PTT went on
        int stopAt;                  // second of the stop, -1: never within the hour
    };
    const Case cases[] = {
        {"limit reached in a transmit period", 2, {}, 120},  // 12:02:00 is a first period
        {"limit reached in a receive period", 1, {20}, 80},  // 12:01:20 is a second period
        {"activity restarts the count", 1, {50, 100}, 160},
        {"0 is off", 0, {}, -1},
        {"negative is off", -5, {}, -1},
        {"over a day is off", 1441, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kLpt1);
        watchdogStops.clear();
        controller.setWatchdogLimit(c.limitMinutes);
        clock.set({12, 0, 0});
        txFirst(true);
        autoPtt(true);
        int stoppedAt = -1;
        for (int second = 1; second <= 3600 && stoppedAt < 0; ++second) {
            clock.advance(1s);
            if (std::count(c.activityAt.begin(), c.activityAt.end(), second))
                controller.userActivity();
            const bool wasKeyed = controller.PTTOn();
            log.clear();
            act([&] { controller.Timer_ClockTimer(); });
            if (!watchdogStops.empty()) {
                stoppedAt = second;
                EXPECT_FALSE(autoPTT) << "Auto PTT unchecked";
                EXPECT_FALSE(controller.PTTOn()) << "released at once";
                EXPECT_EQ(log.lines(), wasKeyed ? Lines{"write 0x37A 0xA"} + kGreen : Lines{});
                EXPECT_EQ(watchdogStops.front(), clock.localTime());
                // The hint's line, its time as the clock text shows it.
                EXPECT_TRUE(controller.view().watchdogHint.contains(text)) << text.toStdString();
            }
        }
        EXPECT_EQ(stoppedAt, c.stopAt);
        if (stoppedAt >= 0) {
            // Nothing keys until the operator turns Auto PTT on again; the
            // next action of theirs clears the mark.
            for (int second = 0; second < 60; ++second) {
                clock.advance(1s);
                act([&] { controller.Timer_ClockTimer(); });
                ASSERT_FALSE(controller.PTTOn());
            }
            controller.userActivity();
            ASSERT_EQ(watchdogStops.size(), 2u);
            EXPECT_TRUE(watchdogStops.back().isNull());
            EXPECT_TRUE(controller.view().watchdogHint.isEmpty());
        }
        autoPtt(false);
    }
}

// An output that fails shows the wanted state hatched and names itself and
// the reason; the failure is reported once per outage, the output is tried
// again every 5 s while its line may be keyed or is wanted keyed, and it is
// shown keyed again only when the device has confirmed it.
TEST_F(KeyingControllerTest, AnOutputThatStopsFollowingIsShownHatchedTriedAgainAndReportedOncePerOutage)
{
    struct Case {
        const char* name;
        int port;
        std::function<void(bool)> outage; // true: the output stops following
        QString hint;                     // of the outage
    };
    const Case cases[] = {
        {"COM1, serial adapter unplugged", kCom1,
         [this](bool gone) {
             outputs.serial.lost = gone;
             outputs.serial.setOpenError(gone ? "ie_BadId - Specified comport doesn't exist" : "");
         },
         "COM1 is not following: COM1: the serial device has gone away"},
        {"CAT, rig stopped answering", kCat, [this](bool gone) { outputs.lineFailing = gone; },
         "CAT is not following: CAT: no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyNow(c.port);
        hints.clear();

        // Gone while keyed: the release fails and is reported once.
        c.outage(true);
        tickAt({12, 0, 15});
        EXPECT_FALSE(controller.PTTOn());
        EXPECT_EQ(field(), kGreenHatched);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(hints, QStringList{c.hint});
        // Tried again every 5 s (the line may still be keyed), reported no more.
        for (int i = 0; i < 3; ++i)
            pass(PttOutput::kRetryInterval);
        EXPECT_EQ(errors.size(), 1) << "once per outage, not at every try";
        EXPECT_TRUE(controller.view().trouble());

        // Back: the next retry sets the output up again and confirms the
        // release. Being set up again is no recovery yet: the outage ends
        // once the output has followed a key and its release.
        c.outage(false);
        log.clear();
        pass(PttOutput::kRetryInterval);
        EXPECT_EQ(field(), kGreenHatched);
        log.clear();
        tickAt({12, 0, 30});
        EXPECT_EQ(field(), kRedHatched);
        log.clear();
        tickAt({12, 0, 45});
        EXPECT_EQ(field(), kGreen);
        EXPECT_FALSE(controller.view().trouble());
        EXPECT_EQ(errors.size(), 1);
        log.clear();
        tickAt({12, 1, 0});
        EXPECT_EQ(field(), kRed);

        // A key command that fails is not shown as keyed.
        tickAt({12, 1, 15});
        c.outage(true);
        log.clear();
        tickAt({12, 1, 30});
        EXPECT_TRUE(controller.PTTOn()) << "the key is still wanted";
        EXPECT_EQ(field(), kRedHatched) << "wanted red, hatched: not confirmed";
        EXPECT_EQ(errors.size(), 2);
        c.outage(false);
        log.clear();
        pass(PttOutput::kRetryInterval);
        EXPECT_EQ(field(), kRedHatched) << "keyed, its release still to come";
        EXPECT_EQ(devices().back(), c.port == kCom1 ? "rts 1" : "CAT keyed");
        autoPtt(false);
        EXPECT_FALSE(controller.view().trouble());
        errors.clear();
    }
}

// A keyed line whose device goes away is seen within a check of its worker,
// not at the next change of the schedule: no tick and no command comes here.
TEST_F(KeyingControllerTest, AKeyedLineWhoseDeviceGoesAwayIsNotFollowingAtOnce)
{
    struct Case {
        const char* name;
        int port;
        std::function<void()> lose;
        QString hint;
    };
    const Case cases[] = {
        {"COM1, serial adapter unplugged", kCom1, [this] { outputs.serial.lost = true; },
         "COM1 is not following: COM1: the serial device has gone away"},
        {"CM108, interface unplugged", kCm108, [this] { outputs.lineFailing = true; },
         "CM108 is not following: CM108: no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyNow(c.port);
        errors.clear();
        c.lose();
        ASSERT_TRUE(inbox.runUntil([this] { return controller.view().trouble(); }));
        EXPECT_EQ(controller.view().troubleHint(), c.hint);
        EXPECT_EQ(errors, QStringList{c.hint.section(QStringLiteral(": "), 1, -1)});
        EXPECT_TRUE(controller.view().keyed) << "still wanted keyed, with the trouble mark";
        outputs.serial.lost = false;
        outputs.lineFailing = false;
        autoPtt(false);
    }
}

TEST_F(KeyingControllerTest, ALineChangeTheDeviceRefusesIsNotShownAsDone)
{
    start(kCom1);
    outputs.serial.refusing = true; // a port without modem lines
    clock.set({12, 0, 1});
    txFirst(true);
    autoPtt(true);
    EXPECT_TRUE(controller.view().trouble());
    const QStringList once{"COM1 did not take the key command: the device refused to change its modem lines"};
    EXPECT_EQ(errors, once);
    // It takes the release, set up again at the period's end; that is no
    // recovery, and the next period's refusal is the same outage: no new
    // box, the tile and the hint meanwhile.
    for (const QTime at : {QTime(12, 0, 15), QTime(12, 0, 20), QTime(12, 0, 30), QTime(12, 0, 45)}) {
        SCOPED_TRACE(at.toString().toStdString());
        tickAt(at);
        EXPECT_TRUE(controller.view().trouble());
        EXPECT_TRUE(controller.view().troubleHint().startsWith(QStringLiteral("COM1 ")));
    }
    EXPECT_EQ(errors, once);
}

TEST_F(KeyingControllerTest, AnOutputWhoseOpeningFailsIsNeverShownKeyedAndIsSetUpAgain)
{
    // "Setup OK with CAT settings that do not open, then Auto PTT".
    outputs.lineFailing = true;
    act([&] { controller.StartKeying({false, false, kCat, k15s}); });
    EXPECT_TRUE(controller.view().trouble());
    EXPECT_EQ(errors, QStringList{"CAT: cannot open: connection refused"});
    log.clear();
    clock.set({12, 0, 1});
    txFirst(true);
    autoPtt(true);
    EXPECT_EQ(field(), kRedHatched) << "wanted keyed, not confirmed";
    EXPECT_FALSE(controller.view().keyed && !controller.view().trouble());
    // Every 5 s while the key is wanted, and at every change, it is tried again.
    outputs.lineFailing = false;
    log.clear();
    pass(PttOutput::kRetryInterval);
    EXPECT_EQ(devices(), (Lines{"CAT open", "CAT released", "CAT keyed"}));
    EXPECT_EQ(field(), kRedHatched) << "keyed; the outage ends with its release";
    log.clear();
    tickAt({12, 0, 15});
    EXPECT_EQ(field(), kGreen);
    EXPECT_EQ(errors.size(), 1);
}

// A rig that stops answering while keyed, and another output chosen: the
// CAT release fails on the way. It is trouble, not a silence: tile and hint
// while it lasts, one error box for the outage, the release tried again
// every 5 s while the program runs, and cleared once the rig confirms it.
TEST_F(KeyingControllerTest, AReleaseNotConfirmedIsTroubleTriedAgainUntilTheDeviceConfirmsIt)
{
    keyNow(kCat);
    outputs.lineFailing = true; // the rig stops answering
    act([&] { controller.ComboBox_OutputPortChange(kLpt1); });
    autoPtt(false);
    const QString unconfirmed = QStringLiteral("CAT: the release was not confirmed");
    EXPECT_EQ(controller.view().troubleHint(), unconfirmed);
    EXPECT_EQ(field().back(), kRedHatched.back()) << "the line may still be keyed";
    EXPECT_EQ(controller.unconfirmedReleases(), std::vector<std::string>{"CAT"});
    ASSERT_EQ(errors.size(), 1);

    // Still not answering: tried again, the same outage, no second box.
    log.clear();
    pass(PttOutput::kRetryInterval);
    EXPECT_EQ(devices(), Lines{}) << "the rig refuses the opening";
    EXPECT_EQ(controller.view().troubleHint(), unconfirmed);
    EXPECT_EQ(errors.size(), 1);

    // The rig is back: the next try releases it, and the field is clear.
    outputs.lineFailing = false;
    log.clear();
    pass(PttOutput::kRetryInterval);
    EXPECT_EQ(devices(), (Lines{"CAT open", "CAT released", "CAT released", "CAT close"}));
    EXPECT_FALSE(controller.view().trouble());
    EXPECT_FALSE(controller.view().keyed);
    EXPECT_EQ(controller.view().line, ConfirmedLine::Released);
    EXPECT_TRUE(controller.unconfirmedReleases().empty());
    log.clear();
    pass(PttOutput::kRetryInterval);
    EXPECT_EQ(devices(), Lines{}) << "nothing more to try";
}

TEST_F(KeyingControllerTest, ChoosingAFailingOutputThenTheOldOneAgainKeysTheOldOne)
{
    start(kCom1);
    outputs.serial.setOpenError("ie_BadId - Specified comport doesn't exist");
    act([&] { controller.ComboBox_OutputPortChange(kCom2); });
    EXPECT_EQ(errors, QStringList{"ie_BadId - Specified comport doesn't exist"});
    EXPECT_TRUE(controller.view().trouble());
    outputs.serial.setOpenError({});
    act([&] { controller.ComboBox_OutputPortChange(kCom1); });
    EXPECT_FALSE(controller.view().trouble());
    log.clear();
    clock.set({12, 0, 20});
    act([&] { controller.Button_PTTClick(); });
    EXPECT_EQ(devices(), Lines{"rts 1"});
    EXPECT_TRUE(controller.view().keyed);
}

TEST_F(KeyingControllerTest, ACommandPastItsBoundShowsNotFollowingUntilTheDeviceAnswers)
{
    keyNow(kCat);
    outputs.gate->close(); // the rig stops answering
    clock.set({12, 0, 15});
    controller.Timer_ClockTimer();
    EXPECT_EQ(controller.nextDeadline(), clock.steadyTime() + KeyingController::kTextWait)
        << "the tick's text waits a moment for the answer";
    clock.advance(PttLine::kWriteBound);
    controller.checkDeadlines();
    EXPECT_TRUE(controller.view().trouble());
    EXPECT_FALSE(controller.view().keyed) << "the state wanted, hatched";
    EXPECT_EQ(controller.view().troubleHint(), QStringLiteral("CAT is not following: CAT did not answer within 100 ms"));
    EXPECT_EQ(errors, QStringList{"CAT did not answer within 100 ms"});
    // The rig answers at last: what it confirmed is shown, with the outage
    // until it has followed a key and its release.
    outputs.gate->open();
    ASSERT_TRUE(inbox.runUntil([this] { return controller.view().line == ConfirmedLine::Released; }));
    EXPECT_FALSE(controller.view().keyed);
    EXPECT_EQ(controller.view().troubleHint(), QStringLiteral("CAT has not followed a key and its release since it "
                                                              "failed: CAT did not answer within 100 ms"));
}

TEST_F(KeyingControllerTest, ASetupChangeSetsUpAgainOnlyTheOutputWhoseSettingsChanged)
{
    keyNow(kCom1);
    OutputSetup setup;
    setup.cat.port = QStringLiteral("rig:4532");
    setup.cm108.pin = 4;
    setup.com[1].keyedLevel = false; // COM2's
    act([&] { controller.setOutputSetup(setup); });
    EXPECT_TRUE(log.lines().empty()) << "COM1's lines untouched";
    EXPECT_EQ(output.setup(), setup);

    setup.com[0].line = SerialKeyLine::Dtr;
    act([&] { controller.setOutputSetup(setup); });
    EXPECT_EQ(devices(), (Lines{"rts 0", "close", "com 1", "hupcl 1", "rts 0", "open", "dtr 1"}));
}

// Every change an output confirms is logged with its reason and how late it
// came: after the schedule's instant for a period, after the request for an
// operator's action. A failure is logged once per outage, its recovery once.
TEST_F(KeyingControllerTest, TheKeyingLogHasEveryConfirmedChangeWithItsReasonAndLateness)
{
    struct Case {
        const char* name;
        std::function<void()> before; // not logged
        std::function<void()> action;
        Lines expected;
    };
    const auto inReceivePeriod = [this] {
        start(kLpt1);
        clock.set({12, 0, 20}); // a second period of "15 s"
        txFirst(true);
        autoPtt(true);
    };
    const Case cases[] = {
        {"a period, its tick 40 ms and 5 ms late", inReceivePeriod,
         [&] {
             tickAt(QTime(12, 0, 30, 40));
             tickAt(QTime(12, 0, 45, 5));
         },
         {"LPT1 step=1 keyed reason=period late=40ms", "LPT1 step=1 released reason=period late=5ms"}},
        {"PTT Now and Esc, confirmed 7 ms and 3 ms after the request",
         [&] {
             start(kLpt1);
             clock.set({12, 0, 20});
         },
         [&] {
             controller.Button_PTTClick();
             clock.advance(7ms);
             settle();
             controller.FormKeyDown(Qt::Key_Escape);
             clock.advance(3ms);
             settle();
         },
         {"LPT1 step=1 keyed reason=ptt-now late=7ms", "LPT1 step=1 released reason=esc late=3ms"}},
        {"Auto PTT off", [&] { keyNow(kLpt1); }, [&] { autoPtt(false); },
         {"LPT1 step=1 released reason=auto-ptt-off late=0ms"}},
        {"Test PTT", [&] { start(kLpt1); },
         [&] {
             act([&] { controller.testPtt(true, kLpt1, {}); });
             act([&] { controller.testPtt(false, kLpt1, {}); });
         },
         {"LPT1 step=1 keyed reason=test-ptt late=0ms", "LPT1 step=1 released reason=test-ptt late=0ms"}},
        {"another output chosen while keyed", [&] { keyNow(kLpt1); },
         [&] { act([&] { controller.ComboBox_OutputPortChange(kLpt2); }); },
         {"LPT1 step=1 released reason=output-change late=0ms", "LPT2 step=1 keyed reason=output-change late=0ms"}},
        {"the watchdog",
         [&] {
             start(kLpt1);
             controller.setWatchdogLimit(1);
             clock.set({12, 0, 0});
             txFirst(true);
             autoPtt(true);
         },
         [&] {
             clock.advance(60s);
             act([&] { controller.Timer_ClockTimer(); });
         },
         {"LPT1 step=1 released reason=watchdog late=0ms"}},
        {"a COM port that fails to open, then follows at a retry",
         [&] { outputs.serial.setOpenError("ie_BadId - Specified comport doesn't exist"); },
         [&] {
             act([&] { controller.StartKeying({false, false, kCom1, k15s}); });
             clock.set({12, 0, 1});
             txFirst(true);
             autoPtt(true); // tried again at once: the outage is logged once
             outputs.serial.setOpenError({});
             pass(PttOutput::kRetryInterval);
         },
         {"COM1 step=1 opening-error reason=setup-change late=0ms detail=\"ie_BadId - Specified comport doesn't exist\"",
          "COM1 step=1 set-up-again reason=period late=5000ms", "COM1 step=1 keyed reason=period late=5000ms"}},
        // Last: nothing keys after it.
        {"the end of the program, the release confirmed by the closing", [&] { keyNow(kCom1); },
         [&] { act([&] { controller.finish(); }); }, {"COM1 step=1 released reason=end-of-program late=0ms"}},
    };
    LogRecords records;
    controller.setLogSink(records.sink());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        records.lines.clear();
        c.action();
        EXPECT_EQ(records.lines, c.expected);
        autoPtt(false);
    }
}

TEST_F(KeyingControllerTest, AReleaseThatFailsAtTheEndIsLoggedAndNamedAtExit)
{
    LogRecords records;
    controller.setLogSink(records.sink());
    keyNow(kCat);
    records.lines.clear();
    outputs.lineFailing = true;
    act([&] { controller.finish(); });
    controller.logUnconfirmedReleases();
    controller.logUnconfirmedReleases(); // once
    EXPECT_EQ(records.lines, (Lines{"CAT step=1 not-following reason=end-of-program late=0ms detail=\"CAT: no answer\"",
                                    "CAT step=1 release-not-confirmed-at-exit reason=end-of-program late=0ms"}));
}

TEST_F(KeyingControllerTest, TestPttKeysTheTriedOutputUntilItsReleaseOrItsLimit)
{
    keyNow(kCom1);
    act([&] { controller.testPtt(true, kCat, {}); });
    EXPECT_TRUE(log.lines().empty()) << "not while Auto PTT is on";
    autoPtt(false);
    log.clear();

    OutputSetup tried;
    tried.cat.model = 1;
    act([&] { controller.testPtt(true, kCat, tried); });
    EXPECT_EQ(devices(), (Lines{"close", "CAT open", "CAT released", "CAT keyed"}));
    EXPECT_EQ(output.setup(), tried);
    log.clear();
    tickAt({12, 0, 20});
    EXPECT_TRUE(log.lines().empty()) << "the tick leaves a test alone";

    act([&] { controller.testPtt(false, kCat, tried); });
    EXPECT_EQ(devices(), (Lines{"CAT released", "CAT close", "com 1", "hupcl 1", "rts 0", "open"}));
    EXPECT_EQ(output.setup(), OutputSetup{});
    EXPECT_EQ(controller.CurrentPort(), kCom1);
    EXPECT_EQ(testsEnded, 0);

    // Held past the limit, as when the display has stopped: the engine lets go.
    log.clear();
    act([&] { controller.testPtt(true, kCom1, {}); });
    EXPECT_EQ(devices(), Lines{"rts 1"});
    pass(KeyingController::kTestPttLimit - 1ms);
    EXPECT_TRUE(controller.view().keyed);
    pass(1ms);
    EXPECT_EQ(devices(), (Lines{"rts 1", "rts 0"}));
    EXPECT_FALSE(controller.view().keyed);
    EXPECT_EQ(testsEnded, 1);
    act([&] { controller.testPtt(false, kCom1, {}); }); // the dialog's late release
    EXPECT_EQ(devices(), (Lines{"rts 1", "rts 0"}));
}

// A whole day of ticks, one per second: the line changes at the tick of
// every period boundary, alternating keyed and released, and never between.
TEST_F(KeyingControllerTest, ADayOfTicksKeysAndReleasesExactlyAtEveryBoundary)
{
    struct Case { int period; int seconds; };
    for (const Case c : {Case{k15s, 15}, Case{k2_5min, 150}}) {
        SCOPED_TRACE(c.seconds);
        start(kLpt1, c.period);
        clock.set({0, 0, 0});
        autoPtt(true); // transmitting in second periods
        std::vector<int> changes; // seconds since midnight of each line write
        std::vector<bool> levels;
        for (int second = 0; second < 24 * 3600; ++second) {
            log.clear();
            tickAt(QTime(0, 0).addSecs(second));
            for (const std::string& line : log.lines()) {
                if (line.starts_with("write")) {
                    changes.push_back(second);
                    levels.push_back(line.ends_with("0xF"));
                }
            }
        }
        ASSERT_EQ(changes.size(), std::size_t(24 * 3600 / c.seconds) - 1);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // Transmitting in second periods: the first key is one period in.
            EXPECT_EQ(changes[i], int(i + 1) * c.seconds) << i;
            EXPECT_EQ(levels[i], i % 2 == 0) << i;
        }
        autoPtt(false);
        log.clear();
    }
}

} // namespace
} // namespace zarvo
