// A second floor, for what showing the time of day costs in any Qt Widgets
// program: a window of ZARVO's size with one label in the place of ZARVO's
// clock field, whose text a plain 100 ms QTimer sets from the clock. It loads
// the fonts and draws text as ZARVO does, and has none of ZARVO's own code.
//
//   bench_label_window                   runs until ended (the start-up build
//                                        adds the first-frame probe)
//   bench_label_window settle_ms span_ms measures its idle CPU

#include "IdleMeter.h"

#include <QApplication>
#include <QLabel>
#include <QTime>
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
    QLabel label(QStringLiteral("00:00:00"), &window);
    label.setGeometry(0, 0, 63, 13);
    label.setAlignment(Qt::AlignCenter);

    long ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, [&] {
        ++ticks;
        label.setText(QTime::currentTime().toString(u"HH:mm:ss"));
    });
    timer.start(100ms);
    window.show();

    if (argc < 3)
        return QApplication::exec();
    const zarvo::bench::PaintCounter paintCounter;
    return zarvo::bench::RunIdleMeasurement(zarvo::bench::IdleSpanFromArgs(argc, argv), [&] {
        return zarvo::bench::IdleCounts{ticks, paintCounter.paints};
    });
}
