// SPDX-License-Identifier: GPL-3.0-or-later
// ZARVO: keys a transmitter's PTT line in the station's transmit periods.

#include "CommandLine.h"
#include "InhibitWatches.h"
#include "KeyingEngine.h"
#include "KeyingLog.h"
#include "Main.h"
#include "MainIcon.h"
#include "OutputChoices.h"
#include "PttLines.h"
#include "QtPlatform.h"
#include "SerialPortComponent.h"
#include "SessionEnd.h"
#include "SystemParts.h"
#include "Version.h"
#include "WindowScale.h"

#include <QApplication>

#include <atomic>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// How long the window's thread has to end the event loop after an ending
// signal, once the line is released; the process ends itself after that.
constexpr std::chrono::milliseconds kExitGrace{800};

// Says on standard error which outputs did not confirm their release.
void reportUnconfirmed(const std::vector<std::string>& outputs)
{
    for (const std::string& output : outputs) {
        std::cerr << "zarvo: the release of " << output
                  << " was not confirmed before the program ended; check the transmitter\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    zarvo::StartOptions start;
    {
        // What the command line prints, it prints before the program would
        // start; a windowed program may first have to find its console.
        std::ostringstream out;
        std::ostringstream err;
        if (const std::optional<int> exitCode = zarvo::handleCommandLine(argc, argv, out, err, &start)) {
            zarvo::useParentConsole();
            std::cout << out.str() << std::flush;
            std::cerr << err.str() << std::flush;
            return *exitCode;
        }
    }

    // Chosen before Qt starts: without a display Qt would stop with its
    // platform-plugin error.
    if (!zarvo::chooseQtPlatform(argc > 0 ? argv[0] : "zarvo", std::cerr))
        return 1;

    // Parallel-port access lasts the whole run: set up before the window
    // exists, given up after it is gone.
    const std::unique_ptr<zarvo::PortIo> portIo = zarvo::makePortIo();

    // The window's size the operator chose (--scale, [ZARVO] Scale), set
    // before the application object that every window's pixels follow.
    zarvo::WindowScaleEnvironment windowScale(zarvo::startWindowScale(argc, argv, start.windowScale));
    QApplication app(argc, argv);
    windowScale.restore();
    QApplication::setApplicationName(zarvo::kApplicationTitle);
    QApplication::setApplicationVersion(QString::fromLatin1(zarvo::kVersion));
    QApplication::setWindowIcon(zarvo::mainIcon());
    QApplication::setDesktopFileName(QStringLiteral("zarvo"));

    // Ending signals are read by the keying engine's own wait.
    zarvo::SessionEnd sessionEnd;

    // Each output's back-end is made for the settings of the moment and
    // lives on its own worker thread; the clock is read on the engine's.
    const QString settingsPath = zarvo::settingsFilePath();
    // A COM entry opens the device its settings name ([Devices], or Setup's
    // choice under test), /dev/ttyS<n-1> when they name none.
    auto makeSerial = [](const zarvo::SerialLineOptions& options) {
        return std::make_unique<zarvo::SerialPortComponent>([device = options.device](int comNumber) {
            return device.isEmpty() ? zarvo::SerialPortComponent::defaultDevice(comNumber) : device;
        });
    };
    // The keying log's writer runs from here to the end: it outlives the
    // engine, whose last confirmed releases it takes. The window shows its
    // place, its lines and a failure.
    std::optional<zarvo::KeyingLog> keyingLog(std::in_place, zarvo::keyingLogPath());

    const zarvo::SystemClock clock;
    zarvo::KeyingEngine engine(zarvo::outputLineFactory(*portIo, makeSerial, &zarvo::makePttLine), clock,
                               zarvo::makeEngineWait(sessionEnd),
                               zarvo::inhibitWatchFactory([settingsPath](int comNumber) {
                                   return zarvo::deviceFromSettings(settingsPath, comNumber);
                               }));

    engine.call([&engine, log = &*keyingLog] {
        engine.controller().setLogSink([log](const zarvo::KeyingRecord& record) { log->add(record); });
    }, zarvo::KeyingEngine::kFinishTimeout);
    // Before the process ends without its destructors: the releases not
    // confirmed are logged, and what the log holds is written.
    auto logUnconfirmedAndClose = [&engine, &keyingLog] {
        if (engine.call([&engine] {
                engine.controller().logUnconfirmedReleases();
                engine.controller().setLogSink({});
            }, zarvo::KeyingEngine::kFinishTimeout))
            keyingLog.reset();
    };

    // An ending signal: the engine has released the line (or its bound has
    // passed); the event loop is asked to end, and the process ends itself
    // should the window's thread not do so in time.
    std::atomic<int> endingSignal = 0;
    engine.setOnSignal([&engine, &endingSignal](int signal, bool confirmed) {
        endingSignal = signal;
        if (!confirmed) {
            reportUnconfirmed(engine.unconfirmedReleases());
            engine.controller().logUnconfirmedReleases(); // on the engine's thread
        }
        const int code = 128 + signal;
        QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        std::thread([code] {
            std::this_thread::sleep_for(kExitGrace);
            zarvo::SessionEnd::endNow(code);
        }).detach();
    });

    const std::unique_ptr<zarvo::ClockSyncSource> clockSync = zarvo::makeClockSync();
    zarvo::TForm_Main window(engine, *clockSync, settingsPath);
    window.setOutputChoices([&portIo] { return zarvo::findSystemOutputChoices(*portIo); });
    window.setKeyingLog(&*keyingLog);

    window.FormCreate();

    // A lost display ends the process through exit() from inside the event
    // loop: the line is released first, then the process ends at once. Armed
    // once keying has started, so that everything the keying threads use
    // was made before the hook and is still there when it runs.
    engine.call([] {}, zarvo::KeyingEngine::kFinishTimeout);
    sessionEnd.armExitHook([&engine, &logUnconfirmedAndClose] {
        if (!engine.finish())
            reportUnconfirmed(engine.unconfirmedReleases());
        logUnconfirmedAndClose();
    });
    // Ended while the creation steps waited in a box: the event loop it ran
    // was the one asked to end.
    const int code = endingSignal != 0 ? 128 + endingSignal : (window.show(), app.exec());

    sessionEnd.disarmExitHook();
    if (!engine.finish()) {
        // A worker may still be inside a device call: nothing it uses is
        // destroyed under it.
        if (endingSignal == 0) // an ending signal has said so already
            reportUnconfirmed(engine.unconfirmedReleases());
        logUnconfirmedAndClose();
        zarvo::SessionEnd::endNow(code);
    }
    return code;
}
