#include "KeyingController.h"

#include "support/Fakes.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using fake::CallLog;

constexpr int kLpt1 = 0, kLpt2 = 1, kCom1 = 3, kCom2 = 4, kCom3 = 5;
constexpr int k15s = 0, k30s = 1, k2_5min = 4;

const CallLog kReleasedColours{"text black", "field green"};
const CallLog kKeyedColours{"text white", "field red"};

CallLog operator+(CallLog a, const CallLog& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct KeyingControllerTest : ::testing::Test {
    CallLog log;
    fake::PortIo io{log};
    fake::Serial serial{log};
    PttOutput output{io, serial};
    fake::Clock clock;
    fake::Controls controls{log};
    KeyingController controller{controls, output, clock};

    // Starts keying on `port` and forgets the start's calls.
    void start(int port)
    {
        controls.outputPort = port;
        controller.StartKeying();
        log.clear();
    }
    void tickAt(QTime time)
    {
        clock.now = time;
        controller.Timer_ClockTimer();
    }
    // Keys the line: "Auto PTT" on, in a first period, "TX 1st" on.
    void keyNow(int port)
    {
        start(port);
        controls.period = k15s;
        controls.first = true;
        controls.autoPTT = true;
        tickAt({12, 0, 1});
        ASSERT_TRUE(controller.PTTOn());
        log.clear();
    }
};

TEST_F(KeyingControllerTest, StartKeyingSetsUpTheListedOutputAndReleasesItsLine)
{
    struct Case { int port; CallLog expected; int currentPort; };
    const Case cases[] = {
        {kLpt2, CallLog{"write 0x27A 0xA"} + kReleasedColours, kLpt2},
        {kCom3, CallLog{"com 3", "open", "rts 0"} + kReleasedColours, kCom3},
        {-1, kReleasedColours, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        log.clear();
        controls.outputPort = c.port;
        controller.StartKeying();
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(controller.CurrentPort(), c.currentPort);
        EXPECT_FALSE(controller.PTTOn());
        EXPECT_EQ(controls.background, kReleasedBackground);
    }
}

TEST_F(KeyingControllerTest, AFailedOpeningAtStartLeavesTheLineAloneAndCurrentPortAtZero)
{
    serial.openError = "ie_BadId - Specified comport doesn't exist";
    controls.outputPort = kCom2;
    EXPECT_THROW(controller.StartKeying(), Error);
    EXPECT_EQ(log, CallLog{"com 2"});
    EXPECT_EQ(controller.CurrentPort(), 0);
}

TEST_F(KeyingControllerTest, TicksFollowTheStateTable)
{
    // "15 s": 12:00:05 lies in a first period, 12:00:20 in a second one.
    const QTime firstPeriod{12, 0, 5}, secondPeriod{12, 0, 20};
    struct Case {
        const char* name;
        bool autoPTT, txFirst, keyedBefore;
        QTime time;
        CallLog expected;
        bool keyedAfter;
    };
    const Case cases[] = {
        {"released, wanted", true, true, false, firstPeriod,
         CallLog{"write 0x37A 0xF"} + kKeyedColours, true},
        {"released, wanted in second periods", true, false, false, secondPeriod,
         CallLog{"write 0x37A 0xF"} + kKeyedColours, true},
        {"released, not wanted", true, true, false, secondPeriod, {}, false},
        {"released, auto off", false, true, false, firstPeriod, {}, false},
        {"keyed, wanted", true, true, true, firstPeriod, {}, true},
        {"keyed, period over", true, true, true, secondPeriod,
         CallLog{"write 0x37A 0xA"} + kReleasedColours, false},
        {"keyed, TX 1st cleared", true, false, true, firstPeriod,
         CallLog{"write 0x37A 0xA"} + kReleasedColours, false},
        {"keyed, auto off", false, true, true, firstPeriod,
         CallLog{"write 0x37A 0xA"} + kReleasedColours, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(kLpt1);
        controls.period = k15s;
        if (c.keyedBefore) {
            controls.autoPTT = controls.first = true;
            tickAt(firstPeriod);
            log.clear();
        }
        controls.autoPTT = c.autoPTT;
        controls.first = c.txFirst;
        tickAt(c.time);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(controller.PTTOn(), c.keyedAfter);
    }
}

TEST_F(KeyingControllerTest, EveryTickShowsTheTimeWhateverTheState)
{
    QLocale::setDefault(QLocale::c());
    KeyingController cLocale{controls, output, clock};
    clock.now = QTime(9, 5, 7, 450);
    cLocale.Timer_ClockTimer();
    EXPECT_EQ(controls.text, QStringLiteral("09:05:07"));
    EXPECT_TRUE(log.empty());
    QLocale::setDefault(QLocale::system());
}

TEST_F(KeyingControllerTest, PttNowInAReceivePeriodFlipsTxFirstAndTheNextTickKeys)
{
    start(kLpt1);
    controls.period = k15s;
    controls.first = true;
    clock.now = QTime(12, 0, 20); // second period
    controller.Button_PTTClick();
    EXPECT_FALSE(controls.first);
    EXPECT_TRUE(controls.autoPTT);
    EXPECT_TRUE(log.empty()) << "the click itself writes no line";
    tickAt({12, 0, 20, 100});
    EXPECT_EQ(log, CallLog{"write 0x37A 0xF"} + kKeyedColours);
}

TEST_F(KeyingControllerTest, PttNowWhileTransmittingChangesNothing)
{
    keyNow(kLpt1);
    controller.Button_PTTClick();
    EXPECT_TRUE(controls.first);
    EXPECT_TRUE(controls.autoPTT);
    tickAt({12, 0, 1, 100});
    EXPECT_TRUE(log.empty());
}

TEST_F(KeyingControllerTest, PttNowJustBeforeABoundaryWaitsForTheStationsNextPeriod)
{
    start(kLpt1);
    controls.period = k15s;
    clock.now = QTime(12, 0, 14, 950);
    controller.Button_PTTClick();
    EXPECT_TRUE(controls.first);
    tickAt({12, 0, 15, 50});
    tickAt({12, 0, 29, 950});
    EXPECT_TRUE(log.empty());
    tickAt({12, 0, 30, 50});
    EXPECT_EQ(log, CallLog{"write 0x37A 0xF"} + kKeyedColours);
}

TEST_F(KeyingControllerTest, EscClearsAutoPttAndTheNextTickReleases)
{
    keyNow(kLpt1);
    controller.FormKeyDown(Qt::Key_Space);
    EXPECT_TRUE(controls.autoPTT);
    controller.FormKeyDown(Qt::Key_Escape);
    EXPECT_FALSE(controls.autoPTT);
    EXPECT_TRUE(log.empty());
    tickAt({12, 0, 1, 100});
    EXPECT_EQ(log, CallLog{"write 0x37A 0xA"} + kReleasedColours);
}

TEST_F(KeyingControllerTest, APeriodChangeWhileKeyedLeavesTheLineToTheNextTick)
{
    keyNow(kLpt1);
    controls.period = k30s; // 12:00:20 is still a first period of "30 s"
    controller.ComboBox_PeriodChange();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(controller.PTTOn());
    tickAt({12, 0, 20});
    EXPECT_TRUE(log.empty());
    controls.period = k15s; // and a second period of "15 s"
    controller.ComboBox_PeriodChange();
    tickAt({12, 0, 20, 100});
    EXPECT_EQ(log, CallLog{"write 0x37A 0xA"} + kReleasedColours);
}

TEST_F(KeyingControllerTest, ChangingTheOutputReleasesTheOldLineThenSetsUpTheNewOne)
{
    struct Case { const char* name; int from; bool keyed; int to; CallLog expected; };
    const Case cases[] = {
        {"LPT1 keyed to COM2", kLpt1, true, kCom2,
         CallLog{"write 0x37A 0xA"} + kReleasedColours + CallLog{"com 2", "open", "rts 0"} +
             kReleasedColours},
        {"COM1 keyed to COM3", kCom1, true, kCom3,
         CallLog{"rts 0"} + kReleasedColours + CallLog{"close", "com 3", "open", "rts 0"} +
             kReleasedColours},
        {"COM1 to LPT2", kCom1, false, kLpt2,
         CallLog{"rts 0"} + kReleasedColours + CallLog{"close", "write 0x27A 0xA"} +
             kReleasedColours},
        {"COM1 to typed text", kCom1, true, -1,
         CallLog{"rts 0"} + kReleasedColours + CallLog{"close"} + kReleasedColours},
        {"typed text to COM1", -1, false, kCom1,
         kReleasedColours + CallLog{"com 1", "open", "rts 0"} + kReleasedColours},
        {"same entry", kCom2, true, kCom2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyed)
            keyNow(c.from);
        else
            start(c.from);
        controls.outputPort = c.to;
        controller.ComboBox_OutputPortChange();
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(controller.CurrentPort(), c.to);
        EXPECT_EQ(controller.PTTOn(), c.from == c.to && c.keyed);
        controls.autoPTT = false;
    }
}

TEST_F(KeyingControllerTest, TheNextTickKeysTheNewOutputInATransmitPeriod)
{
    keyNow(kLpt1);
    controls.outputPort = kLpt2;
    controller.ComboBox_OutputPortChange();
    log.clear();
    tickAt({12, 0, 1, 100});
    EXPECT_EQ(log, CallLog{"write 0x27A 0xF"} + kKeyedColours);
}

TEST_F(KeyingControllerTest, AFailedOpeningKeepsTheOldCurrentPortUntilAnotherEntryIsChosen)
{
    keyNow(kCom1);
    serial.openError = "ie_Open - device already open";
    controls.outputPort = kCom2;
    EXPECT_THROW(controller.ComboBox_OutputPortChange(), Error);
    EXPECT_EQ(log, (CallLog{"rts 0"} + kReleasedColours + CallLog{"close", "com 2"}));
    EXPECT_EQ(controller.CurrentPort(), kCom1);
    EXPECT_FALSE(controller.PTTOn());

    // Back to the old entry: equal to CurrentPort, so nothing happens.
    log.clear();
    controls.outputPort = kCom1;
    controller.ComboBox_OutputPortChange();
    EXPECT_TRUE(log.empty());

    // Any other entry goes through every step, closing the port again.
    serial.openError.clear();
    controls.outputPort = kLpt1;
    controller.ComboBox_OutputPortChange();
    EXPECT_EQ(log, (CallLog{"rts 0"} + kReleasedColours + CallLog{"close", "write 0x37A 0xA"} +
                    kReleasedColours));
    EXPECT_EQ(controller.CurrentPort(), kLpt1);
}

TEST_F(KeyingControllerTest, WithTypedOutputTextTicksColourTheFieldAndWriteNoLine)
{
    start(-1);
    controls.period = k15s;
    controls.autoPTT = controls.first = true;
    tickAt({12, 0, 1});
    EXPECT_EQ(log, kKeyedColours);
    EXPECT_TRUE(controller.PTTOn());
}

TEST_F(KeyingControllerTest, StopKeyingReleasesBeforeClosing)
{
    keyNow(kCom2);
    controller.StopKeying();
    EXPECT_EQ(log, (CallLog{"rts 0"} + kReleasedColours + CallLog{"close"}));
    EXPECT_FALSE(controller.PTTOn());

    keyNow(kLpt1);
    controller.StopKeying();
    EXPECT_EQ(log, CallLog{"write 0x37A 0xA"} + kReleasedColours);
}

// A whole day of 100 ms ticks: the line changes at the first tick of every
// period boundary, alternating keyed and released, and never in between.
TEST_F(KeyingControllerTest, ADayOfTicksKeysAndReleasesExactlyAtEveryBoundary)
{
    struct Case { int period; int seconds; };
    for (const Case c : {Case{k15s, 15}, Case{k2_5min, 150}}) {
        SCOPED_TRACE(c.seconds);
        start(kLpt1);
        controls.period = c.period;
        controls.first = false;
        controls.autoPTT = true;
        std::vector<int> changes; // ms since midnight of each line write
        std::vector<bool> levels;
        for (int ms = 0; ms < 24 * 3600 * 1000; ms += 100) {
            const std::size_t before = log.size();
            tickAt(QTime::fromMSecsSinceStartOfDay(ms));
            for (std::size_t i = before; i < log.size(); ++i) {
                if (log[i].starts_with("write")) {
                    changes.push_back(ms);
                    levels.push_back(log[i].ends_with("0xF"));
                }
            }
        }
        ASSERT_EQ(changes.size(), std::size_t(24 * 3600 / c.seconds) - 1);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // Transmitting in second periods: the first key is one period in.
            EXPECT_EQ(changes[i], int(i + 1) * c.seconds * 1000) << i;
            EXPECT_EQ(levels[i], i % 2 == 0) << i;
        }
        controls.autoPTT = false;
        tickAt({0, 0, 0});
        log.clear();
    }
}

} // namespace
} // namespace zarvo
