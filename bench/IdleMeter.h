// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Idle cost of one program: lets it settle first (start-up, first paint),
// then reads the process CPU clock and the threads' context switches across a
// stretch of wall time and prints, on stdout, one line of "name value" pairs:
//   cpu_ns span_ns                 the process CPU clock and the stretch
//   ticks paints                   the program's own counts
//   main_wakeups main_preempted    the main (GUI) thread: each time it went to
//   main_cpu_ns                    sleep (voluntary switches; every one ends
//                                  in a wake-up), each time it was preempted
//                                  while running, and its own CPU time
//   process_wakeups                the same wake-ups, summed over all threads
//   engine_wakeups engine_cpu_ns   the keying engine's thread, -1 without one
//   worker_wakeups worker_cpu_ns   the output's line worker thread, -1 without
//                                  one
//   active                         whether the measured window was the active
//                                  one at the end, -1 where there is none
// The event loop ends after the print.

#include "BenchClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace zarvo::bench {

// Counts the paint events of every widget of the application, to show that a
// window repaints only when what it shows changes.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QObject* parent = nullptr) : QObject(parent) { qApp->installEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct TaskReading {
    long voluntary = -1;
    long preempted = -1;
    long long cpuNs = -1;
};

// The context switches and CPU time of one thread, from its /proc task
// directory.
inline TaskReading ReadTask(const QString& taskDir)
{
    TaskReading reading;
    QFile status(taskDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return reading;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            reading.voluntary = line.mid(line.indexOf(':') + 1).trimmed().toLong();
        else if (line.startsWith("nonvoluntary_ctxt_switches:"))
            reading.preempted = line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    // The first field: time on a CPU, in nanoseconds.
    if (QFile schedstat(taskDir + QStringLiteral("/schedstat")); schedstat.open(QIODevice::ReadOnly))
        reading.cpuNs = schedstat.readAll().split(' ').value(0).toLongLong();
    return reading;
}

// The /proc task directory of the calling thread, to be read later from
// another thread without waking this one.
inline QString ThisThreadTaskDir()
{
    return QFileInfo(QStringLiteral("/proc/thread-self")).symLinkTarget();
}

// Voluntary switches of every thread of this process.
inline long ProcessWakeups()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    long sum = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += ReadTask(tasks.filePath(task)).voluntary;
    return sum;
}

struct IdleCounts {
    long ticks = 0;
    long paints = 0;
    int active = -1;
};

struct IdleSpan {
    std::chrono::milliseconds settle{3000};
    std::chrono::milliseconds span{25000};
};

// "<program> [settle_ms span_ms]"
inline IdleSpan IdleSpanFromArgs(int argc, char** argv)
{
    IdleSpan span;
    if (argc >= 3) {
        span.settle = std::chrono::milliseconds(std::atol(argv[1]));
        span.span = std::chrono::milliseconds(std::atol(argv[2]));
    }
    return span;
}

// Runs the event loop of the existing application through the measurement.
// Called on the main thread; `engineTask` is the keying engine thread's task
// directory, if the program has one, and `workerTask` tells, once the
// program has settled, that of its output's line worker thread.
inline int RunIdleMeasurement(const IdleSpan& span, const std::function<IdleCounts()>& counts,
                              const QString& engineTask = {}, const std::function<QString()>& workerTask = {})
{
    struct Reading {
        std::chrono::nanoseconds cpu{};
        std::chrono::nanoseconds wall{};
        TaskReading main;
        TaskReading engine;
        TaskReading worker;
        long process = 0;
        IdleCounts counts;
    };
    const QString mainTask = ThisThreadTaskDir();
    QString workerDir;
    const auto readTask = [](const QString& dir) { return dir.isEmpty() ? TaskReading{} : ReadTask(dir); };
    const auto read = [&] {
        return Reading{ProcessCpuNow(), MonotonicNow(), ReadTask(mainTask), readTask(engineTask),
                       readTask(workerDir), ProcessWakeups(), counts()};
    };
    Reading start;
    QTimer::singleShot(span.settle, Qt::PreciseTimer, qApp, [&] {
        if (workerTask)
            workerDir = workerTask();
        start = read();
    });
    QTimer::singleShot(span.settle + span.span, Qt::PreciseTimer, qApp, [&] {
        const Reading end = read();
        const bool engine = end.engine.voluntary >= 0;
        // A worker that ended within the span (its output set up again) is
        // not one thread throughout: not reported.
        const bool worker = start.worker.voluntary >= 0 && end.worker.voluntary >= 0;
        std::printf("cpu_ns %lld span_ns %lld ticks %ld paints %ld main_wakeups %ld main_preempted %ld "
                    "main_cpu_ns %lld process_wakeups %ld engine_wakeups %ld engine_cpu_ns %lld "
                    "worker_wakeups %ld worker_cpu_ns %lld active %d\n",
                    static_cast<long long>((end.cpu - start.cpu).count()),
                    static_cast<long long>((end.wall - start.wall).count()),
                    end.counts.ticks - start.counts.ticks, end.counts.paints - start.counts.paints,
                    end.main.voluntary - start.main.voluntary, end.main.preempted - start.main.preempted,
                    end.main.cpuNs - start.main.cpuNs, end.process - start.process,
                    engine ? end.engine.voluntary - start.engine.voluntary : -1L,
                    engine ? end.engine.cpuNs - start.engine.cpuNs : -1LL,
                    worker ? end.worker.voluntary - start.worker.voluntary : -1L,
                    worker ? end.worker.cpuNs - start.worker.cpuNs : -1LL, end.counts.active);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

} // namespace zarvo::bench
