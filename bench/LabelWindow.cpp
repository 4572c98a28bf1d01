// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up floor of a window that shows text: a window of the size of
// ZARVO's with one label in the place of ZARVO's clock field, whose text a
// plain 100 ms QTimer sets from the clock. It loads the fonts and draws text
// as ZARVO does, and has none of ZARVO's own code.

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
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label,
                     [&label] { label.setText(QTime::currentTime().toString(u"HH:mm:ss")); });
    timer.start(100ms);
    window.show();
    return QApplication::exec();
}
