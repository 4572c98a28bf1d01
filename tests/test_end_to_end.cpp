// The real executable on a real X server (Xvfb, with a window manager that
// frames windows), driven by real X input (xdotool), keying a COM entry that
// the settings file maps to a pseudo-terminal. A preloaded shim emulates the
// pseudo-terminal's RTS and DTR lines and logs every level the program sets.

#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Where the controls are, in window coordinates.
constexpr QPoint kAutoPtt{20, 64};
constexpr QPoint kPttNow{30, 102};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(done, int(timeout.count()));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct EndToEndTest : ::testing::Test {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xserver, windowManager;
    int ptyMaster = -1;
    QString ptySlave;
    QString modemLog = dir.filePath(QStringLiteral("modem.log"));

    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "openbox", "xprop"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        }
        ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(ptyMaster, 0);
        ASSERT_EQ(::grantpt(ptyMaster), 0);
        ASSERT_EQ(::unlockpt(ptyMaster), 0);
        ptySlave = QString::fromLocal8Bit(::ptsname(ptyMaster));

        // -displayfd picks a free display and tells its number on stdout.
        xserver.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24",
                                               "-nolisten", "tcp"});
        ASSERT_TRUE(waitUntil([&] { return xserver.canReadLine(); }, 10s)) << "Xvfb did not start";
        const QString display = ":" + QString::fromLatin1(xserver.readLine()).trimmed();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The window manager now and then fails to connect to a server that
        // has just come up; it gets a few tries.
        windowManager.setProcessEnvironment(env);
        bool managed = false;
        for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
            windowManager.start(QStringLiteral("openbox"), {});
            ASSERT_TRUE(windowManager.waitForStarted());
            const auto isManaged = [&] {
                return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            };
            waitUntil([&] { return windowManager.state() == QProcess::NotRunning || isManaged(); },
                      10s);
            managed = windowManager.state() == QProcess::Running && isManaged();
            if (!managed) {
                windowManager.kill();
                windowManager.waitForFinished();
            }
        }
        ASSERT_TRUE(managed) << "the window manager did not start: "
                             << windowManager.readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        windowManager.kill();
        windowManager.waitForFinished();
        xserver.kill();
        xserver.waitForFinished();
        if (ptyMaster >= 0)
            ::close(ptyMaster);
    }

    // Runs an X tool on the test's display: its output, nothing when it failed.
    std::optional<QString> tryRun(const char* tool, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QLatin1String(tool), arguments);
        if (!process.waitForFinished(15000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    QString run(const char* tool, const QStringList& arguments)
    {
        return tryRun(tool, arguments).value_or(QString());
    }
    QString xdotool(const QStringList& arguments) { return run("xdotool", arguments); }

    // A folder of its own holding a copy of the executable, the driver file
    // and `settings`; returns the folder's path.
    QString install(const QString& name, const QByteArray& settings)
    {
        const QString folder = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZARVO_EXECUTABLE), folder + "/zarvo"));
        QFile(folder + "/ZLPortIO.sys").open(QIODevice::WriteOnly);
        QFile file(folder + "/zarvo.ini");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
        return folder;
    }

    QByteArray comSettings() const
    {
        return "[ZARVO]\nOutputPort=3\nPeriod=0\nTX1st=0\nLeft=40\nTop=30\n[Devices]\nCOM1=" +
               ptySlave.toLocal8Bit() + "\n";
    }

    void start(QProcess& zarvo, const QString& folder)
    {
        QProcessEnvironment childEnv = env;
        childEnv.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARVO_MODEM_SHIM));
        childEnv.insert(QStringLiteral("ZARVO_MODEM_LOG"), modemLog);
        zarvo.setProcessEnvironment(childEnv);
        zarvo.setWorkingDirectory(folder);
        zarvo.start(folder + "/zarvo", {});
        ASSERT_TRUE(zarvo.waitForStarted());
    }

    // The id of the program's main window once it is shown.
    QString mainWindow(const QProcess& zarvo)
    {
        QString id;
        waitUntil([&] {
            id = xdotool({"search", "--onlyvisible", "--pid", QString::number(zarvo.processId()),
                          "--name", "^ZARVO$"});
            return !id.isEmpty();
        }, 15s);
        return id.section('\n', 0, 0);
    }

    // Waits until the window manager has framed the window and the program
    // has fitted its width to the frame: 70 pixels wide outside. The program
    // fits the width only once the window has stopped moving.
    bool waitSettled(const QString& window)
    {
        return waitUntil([&] {
            // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
            const QStringList extents =
                run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
            const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
            const int width = geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt();
            const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
            return extents.size() == 4 && height == 175 &&
                   extents[0].trimmed().toInt() + width + extents[1].trimmed().toInt() == 70;
        }, 10s);
    }

    void click(const QString& window, QPoint at)
    {
        ASSERT_TRUE(tryRun("xdotool", {"mousemove", "--window", window, QString::number(at.x()),
                                       QString::number(at.y()), "click", "1"}));
    }

    QStringList modemLines() const
    {
        return QString::fromLocal8Bit(readFile(modemLog)).split('\n', Qt::SkipEmptyParts);
    }

    // Waits for the log's last line to show RTS at `level`.
    bool waitForRts(bool level, std::chrono::milliseconds timeout)
    {
        const QString wanted = level ? QStringLiteral("RTS=1") : QStringLiteral("RTS=0");
        return waitUntil([&] {
            const QStringList lines = modemLines();
            return !lines.isEmpty() && lines.last().contains(wanted);
        }, timeout);
    }

    // Read as the program reads it. time() would not do: it follows the
    // kernel's coarse clock, which may still show the old second a few
    // milliseconds after the program keyed on the new one.
    static int secondOfMinute() { return QTime::currentTime().second(); }

    // Starts the program on `folder` and keys it with "PTT Now".
    void startKeyed(QProcess& zarvo, const QString& folder)
    {
        start(zarvo, folder);
        const QString window = mainWindow(zarvo);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(waitForRts(false, 5s)) << "the line is released at start";
        ASSERT_TRUE(waitSettled(window));
        // About one synthetic click in a hundred on a newly shown window never
        // reaches it. Once keyed, "PTT Now" changes nothing, so a click that
        // shows no effect is sent again, a few times at most.
        bool keyed = false;
        for (int attempt = 0; attempt < 3 && !keyed; ++attempt) {
            click(window, kPttNow);
            keyed = waitForRts(true, 3s);
        }
        ASSERT_TRUE(keyed) << "the next tick after a click on \"PTT Now\" keys";
    }
};

TEST_F(EndToEndTest, AutoPttKeysAndReleasesAtPeriodBoundariesAndClosingSaves)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    start(zarvo, folder);
    const QString window = mainWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());

    // Framed by the window manager, the window is 70 pixels wide outside.
    ASSERT_TRUE(waitSettled(window));

    ASSERT_TRUE(waitForRts(false, 5s));
    click(window, kAutoPtt);

    // "TX 1st" is off: the station transmits in the second "15 s" period of
    // every half minute, from second 15 to 29 and 45 to 59.
    ASSERT_TRUE(waitForRts(true, 35s));
    EXPECT_GE(secondOfMinute() % 30, 15) << "keyed in a transmit period";
    ASSERT_TRUE(waitForRts(false, 20s));
    EXPECT_LT(secondOfMinute() % 30, 15) << "released when the receive period began";
    for (const QString& line : modemLines()) {
        EXPECT_TRUE(line.startsWith(ptySlave + " ")) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1String("DTR=0"))) << line.toStdString();
    }

    ASSERT_TRUE(tryRun("xdotool", {"windowactivate", "--sync", window, "key", "alt+F4"}));
    ASSERT_TRUE(zarvo.waitForFinished(10000));
    EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zarvo.exitCode(), 0);
    // Not moved, so the position is saved as it was restored, frame and all.
    EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());
}

TEST_F(EndToEndTest, EndingSignalsReleaseTheLineAndLeaveTheSettingsAlone)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(modemLog);
        const QString folder = install(QStringLiteral("signal%1").arg(signal), comSettings());
        QProcess zarvo;
        startKeyed(zarvo, folder);
        ::kill(pid_t(zarvo.processId()), signal);
        ASSERT_TRUE(zarvo.waitForFinished(10000));
        EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zarvo.exitCode(), 128 + signal);
        EXPECT_TRUE(modemLines().last().contains(QLatin1String("RTS=0")));
        EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());
    }
}

TEST_F(EndToEndTest, LosingTheDisplayReleasesTheLine)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    startKeyed(zarvo, folder);
    windowManager.kill();
    xserver.kill();
    ASSERT_TRUE(zarvo.waitForFinished(10000));
    EXPECT_TRUE(modemLines().last().contains(QLatin1String("RTS=0")));
    EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());
}

TEST_F(EndToEndTest, ASecondInstanceOnTheSamePortShowsTheOpeningError)
{
    QProcess first, second;
    start(first, install(QStringLiteral("first"), comSettings()));
    ASSERT_FALSE(mainWindow(first).isEmpty());
    start(second, install(QStringLiteral("second"), comSettings()));
    QString box;
    EXPECT_TRUE(waitUntil([&] {
        box = xdotool({"search", "--onlyvisible", "--pid", QString::number(second.processId()),
                       "--name", "^ZARVO by UBLO$"});
        return !box.isEmpty();
    }, 15s)) << "the error box of the second instance";
    second.kill();
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
    second.waitForFinished();
}

} // namespace
