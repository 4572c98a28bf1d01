// SPDX-License-Identifier: GPL-3.0-or-later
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
        // Woken under the lock, so that once close() has returned no post can still be using
        // `wait`.
        wait->wake();
    }
    std::deque<std::function<void()>> take()
    {
        const std::lock_guard lock(mutex);
        // Takes the whole batch, so operations run without the lock and may post again; what they
        // post runs on the next pass.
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
    // The condition the caller waits for, so a spurious wake-up does not end its wait.
    bool done = false;
    bool confirmed = false;
};

KeyingEngine::KeyingEngine(PttOutput::LineFactory makeLine, const Clock& clock,
                           std::unique_ptr<EngineWait> wait)
    : KeyingEngine(std::move(makeLine), clock, std::move(wait), {})
{
}

KeyingEngine::KeyingEngine(PttOutput::LineFactory makeLine, const Clock& clock,
                           std::unique_ptr<EngineWait> wait, InhibitWatch::Factory makeInhibit)
    : clock_(clock),
      Timer_Clock(std::move(wait)),
      inbox_(std::make_shared<Inbox>(*Timer_Clock))
{
    // Captures the inbox and not the engine, because a worker's late post may come after the
    // engine is gone.
    const PttOutput::Post post = [inbox = inbox_](std::function<void()> operation) {
        inbox->post(std::move(operation));
    };
    const auto now = [&clock] { return clock.steadyTime(); };
    output_ = std::make_unique<PttOutput>(makeLine, post, now);
    std::vector<PttOutput*> steps;
    for (int step = 0; step < SequenceSetup::kMaxSteps; ++step) {
        steps_.push_back(std::make_unique<PttOutput>(makeLine, post, now));
        steps.push_back(steps_.back().get());
    }
    controller_ = std::make_unique<KeyingController>(*output_, std::move(steps), clock);
    if (makeInhibit) {
        // The watch reports on its own thread; the controller hears it on
        // the engine's.
        controller_->setInhibitFactory(
            [makeInhibit, post](const InhibitSource& source, InhibitWatch::Report report) {
                return makeInhibit(source, [post, report](bool asserted, const std::string& error) {
                    post([report, asserted, error] { report(asserted, error); });
                });
            });
    }
    std::promise<void> started;
    thread_ = std::thread([this, &started] {
        threadId_ = std::this_thread::get_id();
        started.set_value();
        run();
    });
    // Returns only once threadId_ is written, so onEngineThread() can read it from other threads
    // without a lock.
    started.get_future().wait();
}

KeyingEngine::~KeyingEngine()
{
    finish();
    // Queued behind the work of finish() and set on the engine's thread, so stop_ needs no lock.
    // The inbox closes after the join, before the members it points into are destroyed.
    post([this] { stop_ = true; });
    thread_.join();
    inbox_->close();
}

void KeyingEngine::post(std::function<void()> operation)
{
    inbox_->post(std::move(operation));
}

// False means only that the time ran out: the operation stays queued and may run later, so it must
// not refer to the caller's locals. One that threw still counts as run.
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
        // Waiting here would block the loop that brings the confirmations, so this reports the
        // state as it is now; false can mean a release is still pending.
        return controller_->releaseSettled() && controller_->unconfirmedReleases().empty();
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
    // Shared with the operation, which may still write to it after the call has timed out.
    auto found = std::make_shared<std::vector<std::string>>();
    // On a timeout a non-empty list is returned, so that silence is not taken for a confirmed
    // release.
    if (!call([this, found] { *found = controller_->unconfirmedReleases(); }, kFinishTimeout))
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
    if (!controller_->releaseSettled())
        return;
    const bool confirmed = controller_->unconfirmedReleases().empty();
    for (const auto& waiter : waiters_) {
        const std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->confirmed = confirmed;
        waiter->changed.notify_all();
    }
    waiters_.clear();
    if (endingSignal_ != 0 && onSignal_) {
        // Emptied before the call, so later passes do not call the handler again. A handler set
        // after the signal arrived is still called.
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

        // The next whole second, or an instant within it at which the
        // station's keying changes, whichever comes first.
        const auto now = system_clock::now();
        system_clock::time_point due = floor<seconds>(now) + seconds(1);
        bool wholeSecond = true;
        for (const milliseconds offset : controller_->dueOffsets()) {
            // At 5.300 s, offset 700 ms gives 5.700 and beats the whole second at 6.000; offset
            // 200 ms has passed, moves to 6.200 and loses. A tie goes to the whole-second tick.
            system_clock::time_point at = floor<seconds>(now) + offset;
            if (at <= now)
                at += seconds(1);
            if (at < due) {
                due = at;
                wholeSecond = false;
            }
        }
        std::optional<milliseconds> timeout;
        // Rounded up, so 0.4 ms left waits 1 ms and does not spin on zero timeouts before the
        // deadline; one already past gives 0.
        if (const auto deadline = controller_->nextDeadline())
            timeout = std::max(milliseconds(0), ceil<milliseconds>(*deadline - clock_.steadyTime()));
        const EngineWait::Woken woken = Timer_Clock->wait(due, timeout);

        // The line first: the tick keys or releases before anything else.
        if (woken.due && wholeSecond)
            runOne([this] { controller_->Timer_ClockTimer(); });
        else if (woken.due)
            runOne([this] { controller_->followSchedule(); });
        // Only the first signal counts. finish() does not wait here: later passes bring the
        // confirmations, and settleWaiters() then calls the handler.
        if (woken.signal != 0 && endingSignal_ == 0) {
            endingSignal_ = woken.signal;
            runOne([this] { controller_->finish(); });
        }
        runOne([this] { controller_->checkDeadlines(); });
    }
    // The outputs and the inhibit input's watch are the engine thread's:
    // taken down here, each worker given its bound to end.
    controller_->dropInhibitWatch();
    output_.reset();
    steps_.clear();
}

} // namespace zarvo
