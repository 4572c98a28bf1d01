// ZARVO: keys a transmitter's PTT line in the station's transmit periods.

#include "LinuxPortIo.h"
#include "Main.h"
#include "SerialPortComponent.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Parallel-port access lasts the whole run: set up before the window
    // exists, given up after it is gone.
    zarvo::LinuxPortIo portIo;

    QApplication app(argc, argv);
    QApplication::setApplicationName(zarvo::kApplicationTitle);

    const QString settingsPath = zarvo::SettingsPath();
    const zarvo::SystemClock clock;
    zarvo::TForm_Main window(
        portIo,
        std::make_unique<zarvo::SerialPortComponent>(
            [settingsPath](int comNumber) { return zarvo::DeviceFromSettings(settingsPath, comNumber); }),
        clock, settingsPath);
    window.show();
    return app.exec();
}
