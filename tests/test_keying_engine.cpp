#include "KeyingEngine.h"

#include "support/Fakes.h"

#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

namespace zarvo {
namespace {

using fake::Lines;

constexpr int kLpt1 = 0;
constexpr int k15s = 0;
const std::string kKeyed = "write 0x37A 0xF", kReleased = "write 0x37A 0xA";

// The engine on its own thread with LPT1 behind it; its timer ticks only when
// a test posts a tick. The clock stands in a first period of "15 s".
struct KeyingEngineTest : ::testing::Test {
    fake::CallLog log;
    fake::PortIo io{log};
    fake::Serial serial{log};
    PttOutput output{io, serial};
    fake::Clock clock;
    fake::Timer* timer = nullptr;
    KeyingEngine engine{output, clock, [this] {
        auto made = std::make_unique<fake::Timer>();
        timer = made.get();
        return made;
    }};

    KeyingEngineTest() { clock.set({12, 0, 1}); }

    bool run(std::function<void()> operation)
    {
        return engine.call(std::move(operation), std::chrono::seconds(10));
    }
    void tick()
    {
        engine.post([this] { timer->tick(); });
    }
    // The line writes in the log, in order.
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
                onEngineThread = onEngineThread && QThread::currentThread() == engine.thread();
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
    ASSERT_TRUE(run([this] {
        engine.controller().StartKeying({true, true, kLpt1, k15s});
    }));
    ASSERT_EQ(writes(), (Lines{kReleased, kKeyed}));

    // Ticks keep coming in a transmit period while another thread ends the
    // program.
    std::atomic<bool> ticking = true;
    std::thread ticker([&] {
        while (ticking)
            tick();
    });
    std::thread ending([&] { EXPECT_TRUE(engine.finish()); });
    ending.join();
    const size_t writesAtFinish = writes().size();
    // Ticks and "PTT Now" after the end key nothing.
    engine.post([this] { engine.controller().Button_PTTClick(); });
    ticking = false;
    ticker.join();
    ASSERT_TRUE(run([] {}));

    EXPECT_EQ(writes().back(), kReleased);
    EXPECT_EQ(writes().size(), writesAtFinish);
    EXPECT_TRUE(engine.finish()) << "a second end is harmless";
}

TEST_F(KeyingEngineTest, ACallThatIsNotAnsweredInTimeGivesUpAndItsOperationStillRunsLater)
{
    std::promise<void> unblock;
    engine.post([gate = unblock.get_future().share()] { gate.wait(); });
    std::atomic<bool> ran = false;
    EXPECT_FALSE(engine.call([&] { ran = true; }, std::chrono::milliseconds(50)));
    EXPECT_FALSE(ran);

    unblock.set_value();
    ASSERT_TRUE(run([] {}));
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace zarvo
