// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bare timerfd probe the keying benchmarks hold ZARVO against: what the
// system allows a thread that does nothing else.

#include "BenchClock.h"

#include <QFile>
#include <QList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <sys/timerfd.h>
#include <unistd.h>

namespace zarvo::bench {

// Lateness after a whole second, for each whole second of the run.
using LatenessBySecond = std::map<std::chrono::seconds, std::chrono::nanoseconds>;

// The calling thread's scheduling policy and nice value, from its /proc stat.
inline std::string ThisThreadScheduling()
{
    QFile file(QStringLiteral("/proc/thread-self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QByteArray stat = file.readAll();
    // The fields after the command name, from field 3 (state) on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    constexpr int kNice = 19 - 3;
    constexpr int kPolicy = 41 - 3;
    if (fields.size() <= kPolicy)
        return "?";
    static const char* const policies[] = {"SCHED_OTHER", "SCHED_FIFO", "SCHED_RR", "SCHED_BATCH", "?",
                                           "SCHED_IDLE", "SCHED_DEADLINE"};
    const int policy = fields[kPolicy].toInt();
    return std::string(policy >= 0 && policy < 7 ? policies[policy] : "?") + " nice " +
           fields[kNice].toStdString();
}

// A bare loop on a thread of its own: a timerfd on CLOCK_REALTIME armed with
// an absolute time for each next whole second, and a blocking read. Notes the
// whole second and how late the read returned.
class TimerFdProbe {
public:
    TimerFdProbe() : thread_([this] { run(); }) {}
    // Ends at the next whole second.
    ~TimerFdProbe()
    {
        stop_ = true;
        thread_.join();
    }
    TimerFdProbe(const TimerFdProbe&) = delete;
    TimerFdProbe& operator=(const TimerFdProbe&) = delete;

    LatenessBySecond lateness() const
    {
        const std::lock_guard lock(mutex_);
        return lateness_;
    }
    std::string scheduling() const
    {
        const std::lock_guard lock(mutex_);
        return scheduling_;
    }

private:
    void run()
    {
        {
            const std::lock_guard lock(mutex_);
            scheduling_ = ThisThreadScheduling();
        }
        const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
        if (fd < 0)
            return;
        while (!stop_) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            itimerspec next{};
            next.it_value.tv_sec = now.tv_sec + 1;
            ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &next, nullptr);
            std::uint64_t expirations = 0;
            if (::read(fd, &expirations, sizeof expirations) != sizeof expirations)
                continue;
            const std::chrono::nanoseconds woke = WallNow();
            const std::chrono::seconds second{next.it_value.tv_sec};
            const std::lock_guard lock(mutex_);
            lateness_.emplace(second, woke - second);
        }
        ::close(fd);
    }

    mutable std::mutex mutex_;
    LatenessBySecond lateness_;
    std::string scheduling_;
    std::atomic<bool> stop_ = false;
    std::thread thread_; // last: starts once the rest exists
};

} // namespace zarvo::bench
