// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingEngine.h"
#include "KeyingLog.h"

#include "support/Fakes.h"
#include "support/Station.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <numeric>
#include <thread>

namespace zarvo {
namespace {

using fake::Lines;
using namespace std::chrono_literals;

constexpr int kLpt1 = 0, kCat = 11;
constexpr int k15s = 0;
const std::string kKeyed = "write 0x37A 0xF", kReleased = "write 0x37A 0xA";

// The engine on its own thread with fake outputs behind it; its wall clock
// ticks only when a test says so. The clock stands in a first period of
// "15 s".
struct KeyingEngineTest : ::testing::Test {
    fake::CallLog log;
    fake::Clock clock;
    test::Station station{log, clock};
    KeyingEngine& engine = station.engine;

    KeyingEngineTest() { clock.set({12, 0, 1}); }
    // A test that stops early leaves no worker held at the device.
    ~KeyingEngineTest() override { station.outputs.gate->open(); }

    bool run(std::function<void()> operation) { return engine.call(std::move(operation), 10s); }
    template <class Result, class Read>
    Result read(Read reading)
    {
        auto value = std::make_shared<Result>();
        EXPECT_TRUE(run([&, value] { *value = reading(engine.controller()); }));
        return *value;
    }
    // The LPT1 writes in the log, in order.
    Lines writes() const
    {
        Lines found;
        for (const std::string& line : log.lines())
            if (line.starts_with("write 0x37A"))
                found.push_back(line);
        return found;
    }
};

TEST_F(KeyingEngineTest, OperationsRunOnTheEngineThreadInTheOrderEachThreadPostedThem)
{
    // Touched on the engine's thread only.
    std::vector<int> seen;
    bool onEngineThread = true;
    auto poster = [&](int from) {
        for (int n = 0; n < 500; ++n)
            engine.post([&, value = from + n] {
                onEngineThread = onEngineThread && engine.onEngineThread();
                seen.push_back(value);
            });
    };
    std::thread other(poster, 1000);
    poster(0);
    other.join();
    ASSERT_TRUE(run([] {}));

    // call() has returned after everything posted before it had run.
    std::vector<int> mine, others;
    ASSERT_TRUE(run([&] {
        for (int value : seen)
            (value < 1000 ? mine : others).push_back(value - (value < 1000 ? 0 : 1000));
    }));
    std::vector<int> expected(500);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(mine, expected);
    EXPECT_EQ(others, expected);
    EXPECT_TRUE(onEngineThread);
}

TEST_F(KeyingEngineTest, FinishFromAnotherThreadWhileTicksRunReleasesForGood)
{
    ASSERT_TRUE(run([this] { engine.controller().StartKeying({true, true, kLpt1, k15s}); }));
    ASSERT_TRUE(station.settle());
    ASSERT_EQ(writes(), (Lines{kReleased, kKeyed}));

    // Ticks keep coming in a transmit period while another thread ends the
    // program.
    std::atomic<bool> ticking = true;
    std::thread ticker([&] {
        while (ticking)
            station.tick();
    });
    std::thread ending([&] { EXPECT_TRUE(engine.finish()); });
    ending.join();
    const size_t writesAtFinish = writes().size();
    // Ticks and "PTT Now" after the end key nothing.
    engine.post([this] { engine.controller().Button_PTTClick(); });
    ticking = false;
    ticker.join();
    ASSERT_TRUE(station.settle());

    EXPECT_EQ(writes().back(), kReleased);
    EXPECT_EQ(writes().size(), writesAtFinish);
    EXPECT_TRUE(engine.finish()) << "a second end is harmless";
}

TEST_F(KeyingEngineTest, ACallThatIsNotAnsweredInTimeGivesUpAndItsOperationStillRunsLater)
{
    std::promise<void> unblock;
    engine.post([gate = unblock.get_future().share()] { gate.wait(); });
    std::atomic<bool> ran = false;
    EXPECT_FALSE(engine.call([&] { ran = true; }, 50ms));
    EXPECT_FALSE(ran);

    unblock.set_value();
    ASSERT_TRUE(run([] {}));
    EXPECT_TRUE(ran);
}

// A device that stops answering while keyed holds only its own worker: the
// clock goes on, Esc and the TX watchdog act, the field says the output is
// not following, and the end is bounded and says the release was not
// confirmed.
TEST_F(KeyingEngineTest, AHungDeviceHoldsNothingButItsOwnWorker)
{
    // The engine's views go on after the test's body, to the end of the
    // engine: the record goes with the connection.
    auto record = std::make_shared<std::vector<QString>>();
    std::vector<QString>& times = *record;
    QObject::connect(&engine.controller(), &KeyingController::viewChanged, &engine.controller(),
                     [record](const KeyingView& view) {
                         if (record->empty() || record->back() != view.timeText)
                             record->push_back(view.timeText);
                     }, Qt::DirectConnection);
    ASSERT_TRUE(run([this] {
        engine.controller().setWatchdogLimit(1);
        engine.controller().StartKeying({true, true, kCat, k15s});
    }));
    ASSERT_TRUE(station.settle());
    ASSERT_TRUE(read<bool>([](KeyingController& c) { return c.view().keyed; }));

    station.outputs.gate->close(); // the rig stops answering
    clock.set({12, 0, 15});
    station.tick(); // the release is held at the rig
    ASSERT_TRUE(station.outputs.gate->holds(1));
    clock.advance(200ms);
    station.wait->wake();
    ASSERT_TRUE(station.settle());
    const KeyingView view = read<KeyingView>([](KeyingController& c) { return c.view(); });
    EXPECT_TRUE(view.trouble());
    EXPECT_EQ(view.troubleHint(), QStringLiteral("CAT is not following: CAT did not answer within 100 ms"));

    // The clock goes on.
    const std::size_t shown = read<std::size_t>([&](KeyingController&) { return times.size(); });
    for (int second = 16; second < 20; ++second) {
        clock.set({12, 0, second});
        station.tick();
        ASSERT_TRUE(run([] {}));
    }
    EXPECT_EQ(read<std::size_t>([&](KeyingController&) { return times.size(); }), shown + 4);
    // Esc acts.
    engine.post([this] { engine.controller().FormKeyDown(Qt::Key_Escape); });
    EXPECT_FALSE(read<bool>([](KeyingController& c) { return c.inputs().autoPTT; }));
    // So does the watchdog.
    ASSERT_TRUE(run([this] { engine.controller().CheckBox_AutoPTTClick(); }));
    clock.advance(61s);
    station.tick();
    EXPECT_FALSE(read<bool>([](KeyingController& c) { return c.inputs().autoPTT; }));

    // The end: bounded, and the release not confirmed.
    const auto started = std::chrono::steady_clock::now();
    std::thread ending([&] { EXPECT_FALSE(engine.finish()); });
    // The engine's bound runs on the test's clock: once the end has begun,
    // move it past the bound.
    while (!read<bool>([](KeyingController& c) { return c.finished(); }))
        std::this_thread::sleep_for(1ms);
    clock.advance(PttLine::kOpenBound);
    station.wait->wake();
    ending.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(engine.unconfirmedReleases(), std::vector<std::string>{"CAT"});
    station.outputs.gate->open();
}

TEST_F(KeyingEngineTest, AnEndingSignalReleasesAndThenSaysSo)
{
    std::promise<std::pair<int, bool>> ended;
    engine.setOnSignal([&](int signal, bool confirmed) { ended.set_value({signal, confirmed}); });
    ASSERT_TRUE(run([this] { engine.controller().StartKeying({true, true, kLpt1, k15s}); }));
    ASSERT_TRUE(station.settle());
    station.wait->signal(SIGTERM);
    auto result = ended.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::pair{SIGTERM, true}));
    EXPECT_EQ(writes().back(), kReleased);
    EXPECT_TRUE(read<bool>([](KeyingController& c) { return c.finished(); }));
}

// The engine's thread hands its records to the keying log's writer, which
// writes them on its own thread.
TEST_F(KeyingEngineTest, TheKeyingLogWritesWhatTheEngineHandsIt)
{
    QTemporaryDir folder;
    auto keyingLog = std::make_unique<KeyingLog>(folder.filePath(QStringLiteral("keying.log")));
    ASSERT_TRUE(run([&] {
        engine.controller().setLogSink([log = keyingLog.get()](const KeyingRecord& record) { log->add(record); });
        engine.controller().StartKeying({true, true, kLpt1, k15s});
    }));
    ASSERT_TRUE(station.settle());
    engine.post([this] { engine.controller().FormKeyDown(Qt::Key_Escape); });
    ASSERT_TRUE(station.settle());
    ASSERT_TRUE(run([this] { engine.controller().setLogSink({}); }));
    keyingLog.reset(); // writes what is queued

    QFile file(folder.filePath(QStringLiteral("keying.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            events << QString::fromUtf8(line).section(u' ', 1, 4);
    }
    EXPECT_EQ(events, (QStringList{"LPT1 step=1 keyed reason=period", "LPT1 step=1 released reason=esc"}));
}

} // namespace
} // namespace zarvo
