// Idle cost of ZARVO's main window: the real TForm_Main on the real clock and
// its own clock timer, created and shown as the program does it, with the
// recording fakes in place of the parallel and serial ports. "Auto PTT" is on
// with "15 s" periods, so the measured stretch takes in the everyday work:
// ten ticks a second, a new clock text each second, a key or a release every
// 15 s.
//
//   bench_idle_window [settle_ms span_ms [active|background]]
//
// "active" (the default) leaves ZARVO the active window, as it is right after
// its start: the text cursor blinks in the focused output list. "background"
// then shows and activates another window, as when the operator goes back to
// the program in front, and ZARVO runs on behind it.

#include "IdleMeter.h"
#include "Main.h"
#include "support/Fakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The window looks for its driver file in the working directory and keeps
    // its settings in a file of its own.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    if (QFile driver(zarvo::kDriverFileName); !driver.open(QIODevice::WriteOnly))
        return 1;

    zarvo::fake::CallLog log;
    zarvo::fake::PortIo portIo(log);
    const zarvo::SystemClock clock;
    zarvo::TForm_Main window(portIo, std::make_unique<zarvo::fake::Serial>(log), clock,
                             dir.filePath(QStringLiteral("zarvo.ini")));
    window.show();
    window.ComboBox_Period->SetItemIndex(0);
    window.CheckBox_AutoPTT->setChecked(true);

    QWidget front;
    if (argc >= 4 && std::strcmp(argv[3], "background") == 0) {
        front.resize(320, 240);
        front.show();
        front.activateWindow();
    }

    const zarvo::bench::PaintCounter paintCounter;
    long ticks = 0;
    QObject::connect(window.Timer_Clock, &zarvo::WallClockTimer::timeout, &app, [&ticks] { ++ticks; });

    return zarvo::bench::RunIdleMeasurement(zarvo::bench::IdleSpanFromArgs(argc, argv), [&] {
        return zarvo::bench::IdleCounts{ticks, paintCounter.paints};
    });
}
