#include "KeyingEngine.h"

#include "HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace zarvo {

namespace {

// One operation handed to the engine's thread. The event is made by the
// sending thread before the hand-over is marked, and deleted by the engine's
// thread after the operation has run.
class OperationEvent final : public QEvent {
public:
    static inline const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    explicit OperationEvent(std::function<void()> operation)
        : QEvent(kType), operation_(std::move(operation))
    {
    }
    void run() { operation_(); }

private:
    std::function<void()> operation_;
};

// The completion of a call() that the caller may have stopped waiting for.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

} // namespace

// Receives the operations on the engine's thread, in the order they were
// posted.
class KeyingEngine::Inbox final : public QObject {
public:
    bool event(QEvent* event) override
    {
        handOverReceived(this);
        if (event->type() != OperationEvent::kType)
            return QObject::event(event);
        static_cast<OperationEvent*>(event)->run();
        return true;
    }
};

KeyingEngine::KeyingEngine(PttOutput& output, const Clock& clock, TimerFactory makeTimer)
    : thread_(new QThread),
      controller_(std::make_unique<KeyingController>(output, clock)),
      inbox_(std::make_unique<Inbox>())
{
    thread_->setObjectName(QStringLiteral("keying"));
    controller_->moveToThread(thread_);
    inbox_->moveToThread(thread_);
    thread_->start(QThread::TimeCriticalPriority);
    call([this, makeTimer = std::move(makeTimer)] {
        timer_ = makeTimer();
        QObject::connect(timer_.get(), &WallClockTimer::timeout, controller_.get(),
                         &KeyingController::Timer_ClockTimer);
    }, std::chrono::seconds(10));
}

KeyingEngine::~KeyingEngine()
{
    finish();
    call([this] { timer_.reset(); }, kFinishTimeout);
    thread_->quit();
    if (!thread_->wait(QDeadlineTimer(kFinishTimeout))) {
        // Stuck in an output that does not answer: the thread and what it
        // holds are left to the end of the process rather than destroyed
        // under it.
        (void)controller_.release();
        (void)timer_.release();
        (void)inbox_.release();
        return;
    }
    delete thread_;
}

void KeyingEngine::post(std::function<void()> operation)
{
    auto* event = new OperationEvent(std::move(operation));
    handOverSent(inbox_.get());
    QCoreApplication::postEvent(inbox_.get(), event);
}

bool KeyingEngine::call(std::function<void()> operation, std::chrono::milliseconds timeout)
{
    if (QThread::currentThread() == thread_) {
        operation();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    post([operation = std::move(operation), completion] {
        operation();
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->changed.notify_one();
    });
    std::unique_lock lock(completion->mutex);
    return completion->changed.wait_for(lock, timeout, [&] { return completion->done; });
}

bool KeyingEngine::finish(std::chrono::milliseconds timeout)
{
    return call([this] { controller_->finish(); }, timeout);
}

} // namespace zarvo
