#include "WallClockTimers.h"

#include <QDateTime>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace zarvo {

std::unique_ptr<TimerFdTimer> TimerFdTimer::create()
{
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<TimerFdTimer>(new TimerFdTimer(fd));
}

TimerFdTimer::TimerFdTimer(int fd)
    : fd_(fd), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, &TimerFdTimer::onReadable);
    arm();
}

TimerFdTimer::~TimerFdTimer()
{
    notifier_->setEnabled(false);
    ::close(fd_);
}

void TimerFdTimer::arm()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    itimerspec next {};
    next.it_value.tv_sec = now.tv_sec + 1;
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &next, nullptr);
}

void TimerFdTimer::onReadable()
{
    // A tick reads the expiry count; a clock step fails the read with
    // ECANCELED. Both tick, then re-arm from the clock as it is then: the
    // tick keys or releases the line, which must not wait for the re-arming.
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(fd_, &expirations, sizeof expirations);
    if (got < 0 && errno == EAGAIN)
        return;
    emit timeout();
    arm();
}

PhaseLockedTimer::PhaseLockedTimer()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        arm();
        emit timeout();
    });
    arm();
}

std::chrono::milliseconds PhaseLockedTimer::delayToNextTick(qint64 msecsSinceEpoch)
{
    // Local time differs from UTC by whole minutes, so the whole seconds of
    // the local clock are those of the epoch.
    constexpr std::chrono::milliseconds second{1000};
    const auto pastSecond = std::chrono::milliseconds(msecsSinceEpoch % second.count());
    return std::min(second - pastSecond + kMargin, std::chrono::milliseconds(second));
}

void PhaseLockedTimer::arm()
{
    timer_.start(delayToNextTick(QDateTime::currentMSecsSinceEpoch()));
}

std::unique_ptr<WallClockTimer> makeWallClockTimer()
{
    if (auto timer = TimerFdTimer::create())
        return timer;
    return std::make_unique<PhaseLockedTimer>();
}

} // namespace zarvo
