#pragma once

// Idle cost of one program: lets it settle first (start-up, first paint),
// then reads the process CPU clock across a stretch of wall time and prints
//   cpu_ns <n> span_ns <n> ticks <n> paints <n>
// on stdout, where ticks and paints are the program's own counts over the
// same stretch. The event loop ends after the print.

#include "BenchClock.h"

#include <QCoreApplication>
#include <QEvent>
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

struct IdleCounts {
    long ticks = 0;
    long paints = 0;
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
inline int RunIdleMeasurement(const IdleSpan& span, const std::function<IdleCounts()>& counts)
{
    struct Start {
        std::chrono::nanoseconds cpu{};
        std::chrono::nanoseconds wall{};
        IdleCounts counts;
    } start;
    QTimer::singleShot(span.settle, Qt::PreciseTimer, qApp, [&] {
        start = {ProcessCpuNow(), MonotonicNow(), counts()};
    });
    QTimer::singleShot(span.settle + span.span, Qt::PreciseTimer, qApp, [&] {
        const auto cpu = ProcessCpuNow() - start.cpu;
        const auto wall = MonotonicNow() - start.wall;
        const IdleCounts end = counts();
        std::printf("cpu_ns %lld span_ns %lld ticks %ld paints %ld\n",
                    static_cast<long long>(cpu.count()), static_cast<long long>(wall.count()),
                    end.ticks - start.counts.ticks, end.paints - start.counts.paints);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

} // namespace zarvo::bench
