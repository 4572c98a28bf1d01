// SPDX-License-Identifier: GPL-3.0-or-later
// The idle floor of any 10 Hz Qt tool: a program that runs a 100 ms timer
// and does nothing else. Its CPU time is what ZARVO's idle cost is held
// against.

#include "IdleMeter.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    long ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [&ticks] { ++ticks; });
    timer.start(100ms);
    return zarvo::bench::RunIdleMeasurement(zarvo::bench::IdleSpanFromArgs(argc, argv),
                                            [&ticks] { return zarvo::bench::IdleCounts{ticks, 0}; });
}
