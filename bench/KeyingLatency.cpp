// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingLatency.h"

#include "BenchClock.h"
#include "BenchEngine.h"
#include "ClockSync.h"
#include "KeyingEngine.h"
#include "Main.h"
#include "Noted.h"
#include "RigctldPtt.h"
#include "TimerFdProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace zarvo::bench {
namespace {

using namespace std::chrono_literals;

// Wall-clock moments.
using Stamps = Noted<nanoseconds>;

// A parallel port that notes the wall-clock moment of every write. The LPT
// line's worker thread calls it, and the run reads it from the GUI thread:
// the notes are taken under a lock, and the time before it. It also notes
// the scheduling of the first thread that writes, the line worker's.
class StampedPortIo final : public PortIo {
public:
    void PortWriteByte(std::uint32_t, std::uint8_t value) override
    {
        const nanoseconds wall = WallNow();
        events_.add({wall, value == kControlKeyed});
        const std::lock_guard lock(mutex_);
        if (writerScheduling_.empty())
            writerScheduling_ = ThisThreadScheduling();
    }
    std::vector<OutputEvent> events() const { return events_.all(); }
    std::string writerScheduling() const
    {
        const std::lock_guard lock(mutex_);
        return writerScheduling_.empty() ? "?" : writerScheduling_;
    }

private:
    Noted<OutputEvent> events_;
    mutable std::mutex mutex_;
    std::string writerScheduling_;
};

// Plain 100 ms QTimers on one thread, each started at a random phase, noting
// the wall-clock moment of every tick. Precise timers keep the phase they are
// started at (until their thread is held past a whole interval: then Qt
// starts them afresh from the moment it returns); a default-type timer is
// moved by Qt onto a grid of the monotonic clock, which puts it at one phase
// for the whole boot.
class PlainTimers {
public:
    // On `thread`, or on the calling thread when it is null.
    PlainTimers(int precise, bool defaultType, QThread* thread)
        : ticks_(static_cast<std::size_t>(precise + (defaultType ? 1 : 0))), precise_(precise)
    {
        if (thread)
            holder_->moveToThread(thread);
        // Random, and spread: the precise timers take one random moment each
        // from equal slices of the interval, so that their pooled ticks cover
        // it evenly whatever the draw.
        std::mt19937 random{std::random_device{}()};
        std::vector<std::chrono::milliseconds> phases;
        for (int i = 0; i < static_cast<int>(ticks_.size()); ++i) {
            const int slices = i < precise_ ? precise_ : 1;
            const int slice = i < precise_ ? i : 0;
            std::uniform_int_distribution<int> phaseMs(100 * slice / slices, 100 * (slice + 1) / slices - 1);
            phases.emplace_back(phaseMs(random));
        }
        onHolderThread([this, phases] {
            for (std::size_t i = 0; i < ticks_.size(); ++i) {
                auto* timer = new QTimer(holder_.get());
                if (static_cast<int>(i) < precise_)
                    timer->setTimerType(Qt::PreciseTimer);
                QObject::connect(timer, &QTimer::timeout, timer, [into = &ticks_[i]] { into->push_back(WallNow()); });
                QTimer::singleShot(phases[i], Qt::PreciseTimer, timer, [timer] { timer->start(100ms); });
            }
        });
    }
    PlainTimers(const PlainTimers&) = delete;
    PlainTimers& operator=(const PlainTimers&) = delete;

    // Stops and deletes the timers on their thread; their ticks stay.
    void stop()
    {
        onHolderThread([this] { qDeleteAll(holder_->children()); });
    }
    // Read after stop().
    std::vector<std::vector<nanoseconds>> preciseTicks() const
    {
        return {ticks_.begin(), ticks_.begin() + precise_};
    }
    std::vector<nanoseconds> defaultTypeTicks() const
    {
        return static_cast<int>(ticks_.size()) > precise_ ? ticks_.back() : std::vector<nanoseconds>{};
    }

private:
    void onHolderThread(const std::function<void()>& operation)
    {
        if (holder_->thread() == QThread::currentThread())
            operation();
        else
            QMetaObject::invokeMethod(holder_.get(), operation, Qt::BlockingQueuedConnection);
    }

    std::unique_ptr<QObject> holder_ = std::make_unique<QObject>();
    std::vector<std::vector<nanoseconds>> ticks_;
    int precise_;
};

// Error boxes of the windows in this process: each one's text is noted, and
// the box closed as soon as it shows. Left open, a box would hold the GUI
// thread in its own event loop to the end, and the run with it: nobody
// clicks OK offscreen.
class ErrorBoxes final : public QObject {
public:
    ErrorBoxes() { qApp->installEventFilter(this); }
    ErrorBoxes(const ErrorBoxes&) = delete;
    ErrorBoxes& operator=(const ErrorBoxes&) = delete;

    const std::vector<std::string>& texts() const { return texts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                texts_.push_back(box->text().toStdString());
                QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<std::string> texts_;
};

// Each stamp as the lateness after the whole second before it.
LatenessBySecond BySecond(const std::vector<nanoseconds>& stamps)
{
    LatenessBySecond lateness;
    for (const nanoseconds wall : stamps) {
        const seconds second = std::chrono::floor<seconds>(wall);
        lateness.emplace(second, wall - second);
    }
    return lateness;
}

LatenessBySecond Within(const LatenessBySecond& lateness, const WallSpan& span)
{
    LatenessBySecond within;
    for (const auto& [second, late] : lateness) {
        if (span.contains(second))
            within.emplace(second, late);
    }
    return within;
}

std::chrono::milliseconds Until(nanoseconds wall)
{
    return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(wall - WallNow()));
}

// ZARVO keying the "CAT" output under a window of its own, through the real
// HamlibCatLine, to a rigctld of its own that a watcher asks for its PTT.
// Destroyed in reverse: the watcher, the window, the engine (releasing the
// rig), then rigctld.
class CatKeying {
public:
    // Starts rigctld and, when it runs, the window with "Auto PTT" on, "15 s"
    // and "TX 1st" as given. failure() says why not.
    CatKeying(const QString& settings, bool txFirst, ClockSyncSource& clockSync)
    {
        if (!rigctld_.failure().empty()) {
            failure_ = rigctld_.failure();
            return;
        }
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QStringLiteral("[ZARVO]\nOutputPort=11\nPeriod=0\nTX1st=%1\nLeft=%2\nTop=110\n"
                                         "[CAT]\nModel=2\nPort=127.0.0.1:%3\n")
                              .arg(txFirst ? 1 : 0)
                              .arg(txFirst ? 497 : 797)
                              .arg(rigctld_.port())
                              .toLatin1()) < 0) {
            failure_ = "cannot write the CAT window's settings file";
            return;
        }
        file.close();
        engine_ = std::make_unique<KeyingEngine>(BenchLineFactory(portIo_), clock_,
                                                 std::make_unique<NotedWait>([] {}));
        window_ = std::make_unique<TForm_Main>(*engine_, clockSync, settings);
        window_->setDriverFolder(QDir::currentPath());
        window_->FormCreate();
        window_->show();
        window_->CheckBox_AutoPTT->click();
    }
    CatKeying(const CatKeying&) = delete;
    CatKeying& operator=(const CatKeying&) = delete;

    const std::string& failure() const { return failure_; }

    void watch(const WallSpan& span, seconds period)
    {
        if (failure_.empty())
            watcher_ = std::make_unique<PttWatcher>(rigctld_.port(), span, period);
    }
    // Ends keying and adds what the watcher saw.
    void finish(OutputTrace& trace)
    {
        if (engine_)
            engine_->finish();
        if (!watcher_)
            return;
        for (const OutputEvent& event : watcher_->events())
            trace.events.push_back(event);
        for (const nanoseconds resolution : watcher_->resolution())
            trace.resolution.push_back(resolution);
        for (const seconds boundary : watcher_->keyBoundaries())
            trace.covered.push_back(boundary);
        if (!watcher_->failure().empty())
            failure_ = watcher_->failure();
    }

private:
    Rigctld rigctld_;
    StampedPortIo portIo_; // the CAT output writes no port
    const SystemClock clock_;
    std::unique_ptr<KeyingEngine> engine_;
    std::unique_ptr<TForm_Main> window_;
    std::unique_ptr<PttWatcher> watcher_;
    std::string failure_;
};

} // namespace

bool IsHeld(const LatencyRun& run, seconds second)
{
    return std::any_of(run.held.begin(), run.held.end(),
                       [second](const WallSpan& held) { return held.contains(second); });
}

LatencyRun MeasureKeyingLatency(const LatencyPlan& plan)
{
    LatencyRun run;

    // The window finds its driver file in the folder it is given and keeps
    // its settings in a file of its own: LPT1, "15 s", "TX 1st".
    const QString oldCurrent = QDir::currentPath();
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("zarvo.ini"));
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QFile(kDriverFileName).open(QIODevice::WriteOnly)) {
        QDir::setCurrent(oldCurrent);
        run.failure = "no working directory";
        return run;
    }
    if (QFile file(settings); !file.open(QIODevice::WriteOnly)
        || file.write("[ZARVO]\nOutputPort=0\nPeriod=0\nTX1st=1\nLeft=197\nTop=110\n") < 0) {
        QDir::setCurrent(oldCurrent);
        run.failure = "cannot write the settings file";
        return run;
    }

    const TimerFdProbe probe;

    StampedPortIo portIo;
    const SystemClock clock;
    Stamps timeouts;
    Stamps ticks;
    auto wait = std::make_unique<NotedWait>([&timeouts] { timeouts.add(WallNow()); });
    run.timerKind = wait->usesTimerFd() ? "poll() on a timerfd, an eventfd and the signal pipe"
                                        : "poll() with a timeout (no timerfd)";
    KeyingEngine engine(BenchLineFactory(portIo), clock, std::move(wait));
    engine.call([&run] { run.engineScheduling = ThisThreadScheduling(); }, std::chrono::seconds(5));
    KeyingController* keying = &engine.controller();
    QObject::connect(keying, &KeyingController::viewChanged, keying, [&ticks] { ticks.add(WallNow()); },
                     Qt::DirectConnection);

    ErrorBoxes errorBoxes;
    KernelClockSync clockSync;
    TForm_Main window(engine, clockSync, settings);
    window.setDriverFolder(dir.path());
    window.FormCreate();
    window.show();
    window.CheckBox_AutoPTT->click();

    // CAT: one window, as in the program. (Two would not be independent:
    // every Hamlib call of a process goes through one HamlibAccess, so one
    // window's release, which Hamlib draws out on purpose, would hold up the
    // other's key.)
    CatKeying cat(dir.filePath(QStringLiteral("cat.ini")), true, clockSync);

    // A tool keying from a plain 100 ms timer keys at whatever phase its
    // timer happened to start with: several timers at random phases stand
    // for several starts. They run on a thread whose event loop nothing
    // holds; one more runs on the GUI thread, as in a tool that keys from
    // its window.
    QThread plainThread;
    plainThread.setObjectName(QStringLiteral("plain timers"));
    plainThread.start();
    PlainTimers plain(plan.plainTimers, true, &plainThread);
    PlainTimers onGui(1, false, nullptr);

    // The recorded stretch, whole seconds; the GUI thread is held across
    // every other pair of boundaries in it, so that keys and releases are
    // each seen both with the GUI free and held.
    const seconds from = std::chrono::ceil<seconds>(WallNow() + plan.settle);
    run.recorded = {from, from + plan.span};
    const nanoseconds halfHold = plan.hold / 2;
    int boundaryIndex = 0;
    for (seconds boundary = from + (run.period - from % run.period) % run.period;
         boundary < run.recorded.to; boundary += run.period, ++boundaryIndex) {
        if (boundaryIndex % 4 < 2 || boundary - halfHold < from + 1s
            || boundary + halfHold > run.recorded.to - 1s)
            continue;
        QTimer::singleShot(Until(boundary - halfHold), Qt::PreciseTimer, &window, [&run, &plan] {
            WallSpan& held = run.held.emplace_back(WallSpan{WallNow(), {}});
            std::this_thread::sleep_for(plan.hold);
            held.to = WallNow();
        });
    }

    cat.watch(run.recorded, run.period);

    QEventLoop loop;
    QTimer::singleShot(Until(run.recorded.to + 1500ms), Qt::PreciseTimer, &loop, [&loop] { loop.quit(); });
    loop.exec();

    engine.finish();
    OutputTrace rig{"rig reports PTT on (CAT, rigctld)", {}, false, {}, {}, {}};
    cat.finish(rig);
    rig.missing = cat.failure();
    plain.stop();
    onGui.stop();
    plainThread.quit();
    plainThread.wait();
    run.plainTicks = plain.preciseTicks();
    run.defaultTypeTicks = plain.defaultTypeTicks();
    run.guiTimerTicks = onGui.preciseTicks();
    run.probe = Within(probe.lateness(), run.recorded);
    run.probeScheduling = probe.scheduling();
    run.timeout = Within(BySecond(timeouts.all()), run.recorded);
    run.tick = Within(BySecond(ticks.all()), run.recorded);
    run.workerScheduling = portIo.writerScheduling();
    run.errorBoxes = errorBoxes.texts();
    OutputTrace& line = run.outputs.emplace_back(OutputTrace{"line write (LPT1, PortIo)", {}, true, {}, {}, {}});
    for (const OutputEvent& event : portIo.events()) {
        if (run.recorded.contains(std::chrono::floor<seconds>(event.wall)))
            line.events.push_back(event);
    }
    run.outputs.push_back(std::move(rig));
    QDir::setCurrent(oldCurrent);
    return run;
}

} // namespace zarvo::bench
