#include "KeyingEngine.h"

#include <deque>
#include <future>
#include <exception>

namespace zarvo {

// Work handed to the engine's thread, in the order it was posted. It
// outlives the engine: a worker still held in a device call when the engine
// goes may post into it later, and that post is dropped.
struct KeyingEngine::Inbox {
    explicit Inbox(EngineWait& engineWait) : wait(&engineWait) {}

    void post(std::function<void()> operation)
    {
        const std::lock_guard lock(mutex);
        if (closed)
            return;
        operations.push_back(std::move(operation));
        wait->wake();
    }
    std::deque<std::function<void()>> take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(operations, {});
    }
    void close()
    {
        const std::lock_guard lock(mutex);
        closed = true;
        operations.clear();
    }

    std::mutex mutex;
    std::deque<std::function<void()>> operations;
    EngineWait* wait; // valid until closed
    bool closed = false;
};

// A thread waiting until the outputs taken down have settled.
struct KeyingEngine::Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool confirmed = false;
};

KeyingEngine::KeyingEngine(PttOutput::LineFactory makeLine, const Clock& clock,
                           std::unique_ptr<EngineWait> wait)
    : clock_(clock),
      Timer_Clock(std::move(wait)),
      inbox_(std::make_shared<Inbox>(*Timer_Clock)),
      output_(std::make_unique<PttOutput>(
          std::move(makeLine),
          [inbox = inbox_](std::function<void()> operation) { inbox->post(std::move(operation)); },
          [&clock] { return clock.steadyTime(); })),
      controller_(std::make_unique<KeyingController>(*output_, clock))
{
    std::promise<void> started;
    thread_ = std::thread([this, &started] {
        threadId_ = std::this_thread::get_id();
        started.set_value();
        run();
    });
    started.get_future().wait();
}

KeyingEngine::~KeyingEngine()
{
    finish();
    post([this] { stop_ = true; });
    thread_.join();
    inbox_->close();
}

void KeyingEngine::post(std::function<void()> operation)
{
    inbox_->post(std::move(operation));
}

bool KeyingEngine::call(std::function<void()> operation, std::chrono::milliseconds timeout)
{
    if (onEngineThread()) {
        runOne(operation);
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    post([this, operation = std::move(operation), waiter] {
        runOne(operation);
        const std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->changed.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    return waiter->changed.wait_for(lock, timeout, [&] { return waiter->done; });
}

bool KeyingEngine::callAndAwaitRelease(std::function<void()> operation,
                                       std::chrono::milliseconds timeout)
{
    if (onEngineThread()) {
        runOne(operation);
        return output_->closingDone() && output_->unconfirmedReleases().empty();
    }
    auto waiter = std::make_shared<Waiter>();
    post([this, operation = std::move(operation), waiter] {
        runOne(operation);
        waiters_.push_back(waiter);
        settleWaiters();
    });
    std::unique_lock lock(waiter->mutex);
    return waiter->changed.wait_for(lock, timeout, [&] { return waiter->done; })
        && waiter->confirmed;
}

bool KeyingEngine::finish(std::chrono::milliseconds timeout)
{
    return callAndAwaitRelease([this] { controller_->finish(); }, timeout);
}

std::vector<std::string> KeyingEngine::unconfirmedReleases()
{
    std::vector<std::string> names;
    auto found = std::make_shared<std::vector<std::string>>();
    if (!call([this, found] { *found = output_->unconfirmedReleases(); }, kFinishTimeout))
        return {"the output"};
    return *found;
}

void KeyingEngine::setOnSignal(SignalEnd onSignal)
{
    call([this, onSignal = std::move(onSignal)] { onSignal_ = onSignal; }, kFinishTimeout);
}

void KeyingEngine::runOne(const std::function<void()>& operation)
{
    // Nothing thrown on the engine's thread leaves it: it ends the one
    // operation and is shown in the error box.
    try {
        operation();
    } catch (const std::exception& error) {
        emit controller_->failed(QString::fromStdString(error.what()));
    } catch (...) {
        emit controller_->failed(QStringLiteral("Unexpected error in the keying engine"));
    }
}

void KeyingEngine::settleWaiters()
{
    if (!output_->closingDone())
        return;
    const bool confirmed = output_->unconfirmedReleases().empty();
    for (const auto& waiter : waiters_) {
        const std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->confirmed = confirmed;
        waiter->changed.notify_all();
    }
    waiters_.clear();
    if (endingSignal_ != 0 && onSignal_) {
        const SignalEnd onSignal = std::exchange(onSignal_, {});
        onSignal(endingSignal_, confirmed);
    }
}

void KeyingEngine::run()
{
    using namespace std::chrono;
    for (;;) {
        for (const auto& operation : inbox_->take())
            runOne(operation);
        if (stop_)
            break;
        settleWaiters();

        const auto due = floor<seconds>(system_clock::now()) + seconds(1);
        std::optional<milliseconds> timeout;
        if (const auto deadline = controller_->nextDeadline())
            timeout = std::max(milliseconds(0), ceil<milliseconds>(*deadline - clock_.steadyTime()));
        const EngineWait::Woken woken = Timer_Clock->wait(due, timeout);

        // The line first: the tick keys or releases before anything else.
        if (woken.due)
            runOne([this] { controller_->Timer_ClockTimer(); });
        if (woken.signal != 0 && endingSignal_ == 0) {
            endingSignal_ = woken.signal;
            runOne([this] { controller_->finish(); });
        }
        runOne([this] { controller_->checkDeadlines(); });
    }
    // The outputs are the engine thread's: taken down here, each worker
    // given its bound to end.
    output_.reset();
}

} // namespace zarvo
