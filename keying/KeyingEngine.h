// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The thread that keeps time and decides. It waits on the wall clock, on
// work handed in by other threads and on the signals that end the program,
// all in one wait of its own (EngineWait), and it is the only thread that
// touches the KeyingController and the PttOutputs of the station (the listed
// output and the steps of a sequence before it). It makes no call that can
// wait on a device: each output does its device work on a worker thread of
// its own and reports back here, as the watch of a TX inhibit input does.
// The wall clock wakes it at every whole second, and at the instants within
// one at which a station's lead or steps are due.
//
// finish() is the one way keying ends at every end of the program (the
// window closed, an ending signal, a lost display): any thread may call it,
// any number of times; it waits at most its timeout for every output to
// confirm its release.

#include "EngineWait.h"
#include "KeyingController.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarvo {

class KeyingEngine final {
public:
    static constexpr std::chrono::milliseconds kFinishTimeout{2000};

    // Starts the thread. `clock` is read on the engine's thread only, for
    // as long as the engine exists; `makeLine` is called there too.
    KeyingEngine(PttOutput::LineFactory makeLine, const Clock& clock, std::unique_ptr<EngineWait> wait);
    // With the watch of a TX inhibit input made by `makeInhibit`, whose
    // reports come to the controller on the engine's thread.
    KeyingEngine(PttOutput::LineFactory makeLine, const Clock& clock, std::unique_ptr<EngineWait> wait,
                 InhibitWatch::Factory makeInhibit);
    // Finishes keying and ends the thread.
    ~KeyingEngine();
    KeyingEngine(const KeyingEngine&) = delete;
    KeyingEngine& operator=(const KeyingEngine&) = delete;

    // Lives on the engine's thread: connect to its signals, and call its
    // slots through post() or call().
    KeyingController& controller() { return *controller_; }

    // Queues `operation` on the engine's thread. An operation that throws
    // is reported through the controller's failed().
    void post(std::function<void()> operation);
    // Runs `operation` on the engine's thread and waits for it, at most
    // `timeout`; on the engine's thread itself it runs at once. True when it
    // has run.
    bool call(std::function<void()> operation, std::chrono::milliseconds timeout);
    // Runs `operation` on the engine's thread and then waits until every
    // output it took down has confirmed its release and closing or passed
    // its bound, in all at most `timeout`. True when every release was
    // confirmed in time.
    bool callAndAwaitRelease(std::function<void()> operation, std::chrono::milliseconds timeout);

    // Ends keying for good and releases the line (KeyingController::finish).
    // True when every output confirmed its release within `timeout`.
    bool finish(std::chrono::milliseconds timeout = kFinishTimeout);
    // The outputs whose release was not confirmed, by name.
    std::vector<std::string> unconfirmedReleases();

    // Called on the engine's thread when an ending signal has arrived and
    // keying has ended: every output released and closed, or its bound
    // passed. `confirmed` says which.
    using SignalEnd = std::function<void(int signal, bool confirmed)>;
    void setOnSignal(SignalEnd onSignal);

    bool onEngineThread() const { return std::this_thread::get_id() == threadId_; }

private:
    struct Inbox;
    struct Waiter;
    void run();
    void runOne(const std::function<void()>& operation);
    void settleWaiters();

    const Clock& clock_;
    // The wall-clock timer that drives Timer_ClockTimer, and the rest of the
    // engine's wait.
    std::unique_ptr<EngineWait> Timer_Clock;
    std::shared_ptr<Inbox> inbox_;
    std::unique_ptr<PttOutput> output_;
    // The steps of a sequence before output_, each an output of its own.
    std::vector<std::unique_ptr<PttOutput>> steps_;
    std::unique_ptr<KeyingController> controller_;
    // Used on the engine's thread only.
    std::vector<std::shared_ptr<Waiter>> waiters_;
    SignalEnd onSignal_;
    int endingSignal_ = 0;
    bool stop_ = false;
    std::thread::id threadId_;
    std::thread thread_;
};

} // namespace zarvo
