// SPDX-License-Identifier: GPL-3.0-or-later
// Idle cost of ZARVO: the real keying engine on its own thread, waiting in
// the real PollWait, with the real clock and the real back-ends of the output
// list (BenchEngine.h), under the real TForm_Main, created and shown as the
// program does it; LPT1's line worker writes to a PortIo that only notes
// which thread writes. "Auto PTT" is on with "15 s" periods, so the measured
// stretch takes in the everyday work: a tick and a new clock text each
// second, a key or a release every 15 s on the line worker's thread.
//
//   bench_idle_window [settle_ms span_ms [active|background]]
//
// "active" (the default) leaves ZARVO the active window, as it is right after
// its start: the text cursor blinks in the focused output list. "background"
// then shows and activates another window, as when the operator goes back to
// the program in front, and ZARVO runs on behind it.

#include "IdleMeter.h"
#include "BenchEngine.h"
#include "ClockSync.h"
#include "KeyingEngine.h"
#include "Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// A parallel port that writes nothing and notes the /proc task directory of
// the thread that last wrote: the LPT1 line's worker.
class WriterNotingPortIo final : public zarvo::PortIo {
public:
    void PortWriteByte(std::uint32_t, std::uint8_t) override
    {
        const QString task = zarvo::bench::ThisThreadTaskDir();
        const std::lock_guard lock(mutex_);
        writerTask_ = task;
    }
    QString writerTask() const
    {
        const std::lock_guard lock(mutex_);
        return writerTask_;
    }

private:
    mutable std::mutex mutex_;
    QString writerTask_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The window finds its driver file in the folder it is given and keeps
    // its settings in a file of its own: LPT1, "15 s", "TX 1st".
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    if (QFile driver(zarvo::kDriverFileName); !driver.open(QIODevice::WriteOnly))
        return 1;
    const QString settings = dir.filePath(QStringLiteral("zarvo.ini"));
    if (QFile file(settings); !file.open(QIODevice::WriteOnly)
        || file.write("[ZARVO]\nOutputPort=0\nPeriod=0\nTX1st=1\nLeft=197\nTop=110\n") < 0)
        return 1;

    WriterNotingPortIo portIo;
    const zarvo::SystemClock clock;
    std::atomic<long> ticks = 0;
    zarvo::KeyingEngine engine(zarvo::bench::BenchLineFactory(portIo), clock,
                               std::make_unique<zarvo::bench::NotedWait>([&ticks] { ++ticks; }));
    QString engineTask;
    engine.call([&engineTask] { engineTask = zarvo::bench::ThisThreadTaskDir(); }, std::chrono::seconds(5));

    zarvo::KernelClockSync clockSync;
    zarvo::TForm_Main window(engine, clockSync, settings);
    window.setDriverFolder(dir.path());
    window.FormCreate();
    window.show();
    window.CheckBox_AutoPTT->click();

    QWidget front;
    if (argc >= 4 && std::strcmp(argv[3], "background") == 0) {
        front.resize(320, 240);
        front.show();
        front.activateWindow();
    }

    const zarvo::bench::PaintCounter paintCounter;
    return zarvo::bench::RunIdleMeasurement(
        zarvo::bench::IdleSpanFromArgs(argc, argv),
        [&] { return zarvo::bench::IdleCounts{ticks.load(), paintCounter.paints, window.isActiveWindow() ? 1 : 0}; },
        engineTask, [&portIo] { return portIo.writerTask(); });
}
