#pragma once

// The thread the keying engine runs on. It owns the KeyingController and the
// wall-clock timer that drives its tick; both live on that thread alone, and
// so do the outputs the controller drives. Nothing on it waits for the
// display.
//
// finish() is the one way keying ends at every end of the program (the
// window closed, an ending signal, a lost display): it can be called from
// any thread, any number of times, and waits a bounded time for the line to
// be released.

#include "KeyingController.h"
#include "WallClockTimer.h"

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace zarvo {

class KeyingEngine final {
public:
    // Made on the engine's thread; timeout() drives the tick.
    using TimerFactory = std::function<std::unique_ptr<WallClockTimer>()>;

    static constexpr std::chrono::milliseconds kFinishTimeout{2000};

    // Starts the thread and the timer. `output` and `clock` are used on the
    // engine's thread only, from here until finish() has returned.
    KeyingEngine(PttOutput& output, const Clock& clock, TimerFactory makeTimer);
    // Finishes keying and ends the thread.
    ~KeyingEngine();
    KeyingEngine(const KeyingEngine&) = delete;
    KeyingEngine& operator=(const KeyingEngine&) = delete;

    // Lives on the engine's thread: connect to its signals, and call its
    // slots through post() or call().
    KeyingController& controller() { return *controller_; }
    QThread* thread() const { return thread_; }

    // Queues `operation` on the engine's thread.
    void post(std::function<void()> operation);
    // Runs `operation` on the engine's thread and waits for it, at most
    // `timeout`; on the engine's thread itself it runs at once. True when it
    // has run.
    bool call(std::function<void()> operation, std::chrono::milliseconds timeout);

    // Ends keying for good and releases the line (KeyingController::finish);
    // true when that was done within `timeout`.
    bool finish(std::chrono::milliseconds timeout = kFinishTimeout);

private:
    class Inbox;

    QThread* thread_;
    std::unique_ptr<KeyingController> controller_;
    std::unique_ptr<Inbox> inbox_; // lives on the engine's thread
    std::unique_ptr<WallClockTimer> timer_; // made and destroyed on the engine's thread
};

} // namespace zarvo
