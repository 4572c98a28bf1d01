// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a program beside that program's own main(), unchanged: reports
// on stdout, as "first-frame-ns <monotonic clock> cpu-ns <process CPU clock>",
// the moment the first window has painted and flushed its first frame and
// the CPU time all its threads had spent by then, and ends the program one
// second later through its own event loop, after a second line,
// "peak-rss-kib <VmHWM>": the peak resident memory of the program until then.
// The second of steady running (ten ticks, at least one new clock text)
// belongs to that peak. The program reads it itself because wait4()'s
// ru_maxrss would not do: it keeps, across exec, the peak of the process that
// spawned it.
//
// It hooks in when the application object is constructed, as an application
// event filter: the first paint event of a top-level widget marks the frame,
// and the report is queued behind it, so it runs once the whole window has
// been painted and flushed.

#include "BenchClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class FirstFrameProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            QMetaObject::invokeMethod(this, &FirstFrameProbe::report, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // VmHWM from /proc/self/status, in KiB; -1 when it cannot be read.
    static long long peakResidentKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    void report()
    {
        using namespace std::chrono_literals;
        std::printf("first-frame-ns %lld cpu-ns %lld\n",
                    static_cast<long long>(zarvo::bench::MonotonicNow().count()),
                    static_cast<long long>(zarvo::bench::ProcessCpuNow().count()));
        std::fflush(stdout);
        QTimer::singleShot(1s, qApp, [] {
            std::printf("peak-rss-kib %lld\n", peakResidentKiB());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

    bool seen_ = false;
};

void installFirstFrameProbe()
{
    qApp->installEventFilter(new FirstFrameProbe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameProbe)
