// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of any 10 Hz Qt Widgets tool: an empty window of the size of
// ZARVO's and a plain 100 ms QTimer that does nothing.
//
//   bench_empty_window                   runs until ended (the start-up build
//                                        adds the first-frame probe)
//   bench_empty_window settle_ms span_ms measures its idle CPU

#include "IdleMeter.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QWidget window;
    window.resize(70, 175);
    long ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&ticks] { ++ticks; });
    timer.start(100ms);
    window.show();

    if (argc < 3)
        return QApplication::exec();
    const zarvo::bench::PaintCounter paintCounter;
    return zarvo::bench::RunIdleMeasurement(zarvo::bench::IdleSpanFromArgs(argc, argv), [&] {
        return zarvo::bench::IdleCounts{ticks, paintCounter.paints};
    });
}
