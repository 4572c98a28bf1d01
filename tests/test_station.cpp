// SPDX-License-Identifier: GPL-3.0-or-later
// A whole station keyed by the real executable on a virtual display: steps
// and the transmitter are COM entries that the settings file maps to
// pseudo-terminals, whose RTS the preloaded modem-line shim logs with the
// wall-clock time of every change, and a TX inhibit input is the CTS of
// another pseudo-terminal, which the shim reads from a file the test
// appends to.

#include "support/Desktop.h"
#include "support/Evidence.h"
#include "support/Printers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr QPoint kAutoPtt{20, 64};
constexpr QPoint kPttNow{30, 102};
// "15 s" periods, "TX 1st" off: seconds 15 to 29 and 45 to 59 transmit.
constexpr int kPeriodSeconds = 15;
// How late after its instant a change may come on a busy machine.
constexpr double kLatency = 0.4;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(done, int(timeout.count()));
}

double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void waitForMoment(const std::function<bool(double t)>& moment)
{
    while (!moment(now()))
        std::this_thread::sleep_for(5ms);
}

// Just after a whole second, early in a receive period ("TX 1st" off).
bool isEarlyInReceivePeriod(double t)
{
    const double second = std::fmod(t, 2 * kPeriodSeconds);
    return second >= 1 && second < 4 && t - std::floor(t) < 0.1;
}

// Just after a whole second, early in a transmit period.
bool isEarlyInTransmitPeriod(double t)
{
    return isEarlyInReceivePeriod(t - kPeriodSeconds);
}

double nextBoundary(double t)
{
    return (std::floor(t / kPeriodSeconds) + 1) * kPeriodSeconds;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One change of RTS as the shim logged it.
struct Change {
    double time = 0;
    QString device;
    bool rts = false;
};

struct Pty {
    int master = -1;
    QString slave;
};

// The station of these tests: COM1 a preamplifier's relay, COM2 a power
// amplifier, COM4 a second relay, COM5 the transceiver; COM3 the inhibit.
constexpr int kPreamp = 0, kAmplifier = 1, kInhibit = 2, kRelay = 3, kRig = 4;

struct StationEndToEndTest : ::testing::Test {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess display;
    std::array<Pty, 5> ptys;
    QString modemLog = dir.filePath(QStringLiteral("modem.log"));
    QString inputs = dir.filePath(QStringLiteral("inputs.txt"));
    zarvo::test::Evidence* evidence = nullptr;

    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        }
        for (Pty& pty : ptys) {
            pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(pty.master, 0);
            ASSERT_EQ(::grantpt(pty.master), 0);
            ASSERT_EQ(::unlockpt(pty.master), 0);
            // Only the test holds the far side: closing it pulls the adapter.
            ASSERT_EQ(::fcntl(pty.master, F_SETFD, FD_CLOEXEC), 0);
            pty.slave = QString::fromLocal8Bit(::ptsname(pty.master));
        }
        // The window manager's log, kept should the test fail.
        QProcessEnvironment displayEnv = QProcessEnvironment::systemEnvironment();
        displayEnv.insert(QStringLiteral("ZARVO_DISPLAY_LOG"), dir.filePath(QStringLiteral("openbox.log")));
        display.setProcessEnvironment(displayEnv);
        display.start(QStringLiteral(ZARVO_VIRTUAL_DISPLAY), {});
        const auto lines = [&] { return display.peek(1 << 10).count('\n'); };
        waitUntil([&] { return lines() >= 2 || display.state() == QProcess::NotRunning; }, 60s);
        if (display.state() == QProcess::NotRunning && display.exitCode() == 77)
            GTEST_SKIP() << display.readAllStandardError().toStdString();
        ASSERT_GE(lines(), 2) << "no virtual display: " << display.readAllStandardError().toStdString();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.readLine()).trimmed());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The keying log goes to the test's folder, not the home folder's.
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        evidence = zarvo::test::Evidence::keep(dir.path(), env);
    }

    void TearDown() override
    {
        zarvo::test::Evidence::release(evidence);
        display.terminate();
        if (!display.waitForFinished(15000)) {
            display.kill();
            display.waitForFinished();
        }
        for (const Pty& pty : ptys) {
            if (pty.master >= 0)
                ::close(pty.master);
        }
    }

    // Runs an X tool on the test's display: its output, nothing when it failed.
    QString run(const char* tool, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QLatin1String(tool), arguments);
        if (!process.waitForFinished(15000) || process.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& arguments) { return run("xdotool", arguments); }

    // The settings of the station: "15 s", "TX 1st" off, COM5 listed, every
    // COM entry on its pseudo-terminal, with `station` appended.
    QByteArray settings(const QByteArray& station) const
    {
        QByteArray text = "[ZARVO]\nOutputPort=7\nPeriod=0\nTX1st=0\nLeft=40\nTop=30\n";
        text += "[Devices]\n";
        const char* names[] = {"COM1", "COM2", "COM3", "COM4", "COM5"};
        for (std::size_t pty = 0; pty < ptys.size(); ++pty)
            text += QByteArray(names[pty]) + "=" + ptys[pty].slave.toLocal8Bit() + "\n";
        return text + station;
    }

    // Starts the program in a folder of its own holding `settings`.
    void start(QProcess& zarvo, const QByteArray& settingsText)
    {
        const QString folder = dir.filePath(QStringLiteral("station"));
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZARVO_EXECUTABLE), folder + "/zarvo"));
        QFile(folder + "/ZLPortIO.sys").open(QIODevice::WriteOnly);
        QFile file(folder + "/zarvo.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settingsText);
        file.close();
        QProcessEnvironment childEnv = env;
        childEnv.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARVO_MODEM_SHIM));
        childEnv.insert(QStringLiteral("ZARVO_MODEM_LOG"), modemLog);
        childEnv.insert(QStringLiteral("ZARVO_MODEM_TIMES"), QStringLiteral("1"));
        childEnv.insert(QStringLiteral("ZARVO_MODEM_INPUTS"), inputs);
        zarvo.setProcessEnvironment(childEnv);
        zarvo.setWorkingDirectory(folder);
        evidence->watch(zarvo, folder);
        zarvo.start(folder + "/zarvo", {});
        ASSERT_TRUE(zarvo.waitForStarted());
        evidence->started(zarvo);
    }

    // The main window once it takes input.
    QString readyWindow(const QProcess& zarvo)
    {
        QString window;
        waitUntil([&] {
            window = xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(zarvo.processId()),
                              "--name", "^ZARVO$"})
                         .section('\n', 0, 0);
            return !window.isEmpty();
        }, 20s);
        if (window.isEmpty())
            return {};
        const bool settled = waitUntil([&] {
            return zarvo::test::mainWindowSettled([this](const char* tool, const QStringList& arguments) {
                return run(tool, arguments);
            }, window);
        }, 10s);
        const bool active = settled && waitUntil([&] {
            return xdotool({"getactivewindow"}) == window && xdotool({"getwindowfocus"}) == window;
        }, 10s);
        return active ? window : QString();
    }

    double click(const QString& window, QPoint at)
    {
        const double started = now();
        xdotool({"sleep", "0.2", "mousemove", "--window", window, QString::number(at.x()),
                 QString::number(at.y()), "click", "1"});
        return started + 0.2;
    }

    std::vector<Change> changes() const
    {
        std::vector<Change> found;
        for (const QString& text : QString::fromLocal8Bit(readFile(modemLog)).split('\n')) {
            // "<time> <device> RTS=<0|1> DTR=<0|1>"
            const QStringList fields = text.split(' ');
            if (fields.size() == 4 && fields[2].startsWith(QLatin1String("RTS=")))
                found.push_back({fields[0].toDouble(), fields[1], fields[2].endsWith('1')});
        }
        return found;
    }
    // The changes of RTS to `rts` from the `from`th change on, on any of the
    // station's outputs, in the order logged.
    std::vector<Change> changesTo(bool rts, std::size_t from) const
    {
        std::vector<Change> found;
        const std::vector<Change> all = changes();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].rts == rts)
                found.push_back(all[i]);
        }
        return found;
    }
    // Waits until `count` changes to `rts` have come from the `from`th on.
    std::vector<Change> waitForChanges(bool rts, std::size_t from, std::size_t count,
                                       std::chrono::milliseconds timeout)
    {
        waitUntil([&] { return changesTo(rts, from).size() >= count; }, timeout);
        return changesTo(rts, from);
    }
    // Waits until each of the station's four outputs has been set up and
    // released (an opening may raise RTS until its release), so that the
    // changes that follow are keying, not openings. False after 10 s.
    bool waitForStationSetUp()
    {
        return waitUntil([&] {
            std::set<int> released;
            for (const Change& change : changesTo(false, 0))
                released.insert(ptyOf(change.device));
            return released.count(kPreamp) && released.count(kAmplifier) && released.count(kRelay)
                && released.count(kRig);
        }, 10s);
    }
    int ptyOf(const QString& device) const
    {
        for (std::size_t pty = 0; pty < ptys.size(); ++pty) {
            if (ptys[pty].slave == device)
                return int(pty);
        }
        return -1;
    }
    std::vector<int> outputsOf(const std::vector<Change>& list) const
    {
        std::vector<int> outputs;
        for (const Change& change : list)
            outputs.push_back(ptyOf(change.device));
        return outputs;
    }
    // Asserts or clears the inhibit input; the wall clock just before.
    double setInhibit(bool asserted)
    {
        const double at = now();
        QFile file(inputs);
        EXPECT_TRUE(file.open(QIODevice::Append));
        file.write(ptys[kInhibit].slave.toLocal8Bit() + (asserted ? " CTS=1\n" : " CTS=0\n"));
        return at;
    }
    void end(QProcess& zarvo)
    {
        ::kill(pid_t(zarvo.processId()), SIGTERM);
        ASSERT_TRUE(zarvo.waitForFinished(10000));
        EXPECT_EQ(zarvo.exitCode(), 128 + SIGTERM);
    }
};

// Preamp 100 ms before the amplifier, amplifier 50 ms before the relay,
// relay 30 ms before the transceiver, which keys 200 ms before its period
// and releases 100 ms after it.
const QByteArray kStation = "[ZARVO]\nLeadMs=200\nTailMs=100\n"
                            "[Sequence]\nStep1=COM1\nStep1Delay=100\nStep2=COM2\nStep2Delay=50\n"
                            "Step3=COM4\nStep3Delay=30\n";
// The station's settings with the [ZARVO] keys joined to the section above.
QByteArray station(const QByteArray& extra = {})
{
    return kStation + extra;
}

TEST_F(StationEndToEndTest, ThreeStepsKeyInOrderAheadOfTheBoundaryAndReleaseInReverseAfterIt)
{
    QProcess zarvo;
    start(zarvo, settings(station()));
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    waitForMoment(isEarlyInReceivePeriod);
    const std::size_t mark = changes().size();
    const double periodStart = nextBoundary(click(window, kAutoPtt));

    const std::vector<Change> keys = waitForChanges(true, mark, 4, 20s);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(outputsOf(keys), (std::vector<int>{kPreamp, kAmplifier, kRelay, kRig}));
    const double keyAt[] = {-0.380, -0.280, -0.230, -0.200};
    for (std::size_t output = 0; output < keys.size(); ++output) {
        SCOPED_TRACE(output);
        EXPECT_GE(keys[output].time, periodStart + keyAt[output]);
        EXPECT_LT(keys[output].time, periodStart + keyAt[output] + kLatency);
        std::cout << "[          ] key " << output << ": "
                  << std::lround((keys[output].time - periodStart) * 1000) << " ms\n";
    }
    // Each step's delay is kept between it and the next (each write is timed
    // on its own output's thread: a few ms either way).
    EXPECT_GE(keys[1].time - keys[0].time, 0.090);
    EXPECT_GE(keys[2].time - keys[1].time, 0.040);
    EXPECT_GE(keys[3].time - keys[2].time, 0.020);

    const std::vector<Change> releases = waitForChanges(false, mark, 4, 20s);
    ASSERT_EQ(releases.size(), 4u);
    EXPECT_EQ(outputsOf(releases), (std::vector<int>{kRig, kRelay, kAmplifier, kPreamp}));
    const double periodEnd = periodStart + kPeriodSeconds;
    const double releaseAt[] = {0.100, 0.130, 0.180, 0.280};
    for (std::size_t output = 0; output < releases.size(); ++output) {
        SCOPED_TRACE(output);
        EXPECT_GE(releases[output].time, periodEnd + releaseAt[output]);
        EXPECT_LT(releases[output].time, periodEnd + releaseAt[output] + kLatency);
        std::cout << "[          ] release " << output << ": "
                  << std::lround((releases[output].time - periodEnd) * 1000) << " ms\n";
    }
    end(zarvo);
}

TEST_F(StationEndToEndTest, AStepThatCannotBeSetUpKeepsTheTransmitterDownAndReleasesTheStepsBefore)
{
    QProcess zarvo;
    // The amplifier's device does not exist.
    QByteArray text = settings(station());
    text.replace(ptys[kAmplifier].slave.toLocal8Bit(), dir.filePath(QStringLiteral("missing")).toLocal8Bit());
    start(zarvo, text);
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    waitForMoment(isEarlyInReceivePeriod);
    const std::size_t mark = changes().size();
    const double periodStart = nextBoundary(click(window, kAutoPtt));
    waitForMoment([&](double t) { return t > periodStart + 2; });
    const std::vector<Change> all = changes();
    const std::vector<Change> keys = changesTo(true, mark);
    EXPECT_EQ(outputsOf(keys), std::vector<int>{kPreamp}) << "only the preamp, before the amplifier";
    const std::vector<Change> releases = changesTo(false, mark);
    EXPECT_EQ(outputsOf(releases), std::vector<int>{kPreamp}) << "and it released again";
    end(zarvo);
}

TEST_F(StationEndToEndTest, AnInhibitReleasesAtOnceAndKeyingResumesWhenItClears)
{
    QProcess zarvo;
    start(zarvo, settings(station("[Inhibit]\nInput=COM3:CTS\nActiveLow=0\n")));
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    // "PTT Now" early in a transmit period keys the station at once.
    waitForMoment(isEarlyInTransmitPeriod);
    std::size_t mark = changes().size();
    click(window, kPttNow);
    ASSERT_EQ(waitForChanges(true, mark, 4, 5s).size(), 4u);

    mark = changes().size();
    const double asserted = setInhibit(true);
    const std::vector<Change> releases = waitForChanges(false, mark, 4, 5s);
    ASSERT_EQ(releases.size(), 4u);
    EXPECT_EQ(outputsOf(releases), (std::vector<int>{kRig, kRelay, kAmplifier, kPreamp}));
    std::cout << "[          ] inhibit to the transmitter's release: "
              << std::lround((releases[0].time - asserted) * 1000) << " ms\n";
    EXPECT_LT(releases[0].time - asserted, 0.010);

    mark = changes().size();
    const double cleared = setInhibit(false);
    const std::vector<Change> keys = waitForChanges(true, mark, 4, 5s);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(outputsOf(keys), (std::vector<int>{kPreamp, kAmplifier, kRelay, kRig}));
    // The period still wants the station: it keys once the input has stayed
    // clear for the hold time, 250 ms.
    EXPECT_GE(keys[0].time - cleared, 0.250);
    EXPECT_LT(keys[0].time - cleared, 0.300);
    end(zarvo);
}

// The amplifier's adapter pulled in the middle of a transmission (its
// pseudo-terminal's far side closed): seen within a check of its line, and
// the station released in order, the transceiver first.
TEST_F(StationEndToEndTest, AStepsAdapterPulledWhileKeyedReleasesTheStationInOrderAtOnce)
{
    QProcess zarvo;
    start(zarvo, settings(station()));
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    waitForMoment(isEarlyInTransmitPeriod);
    std::size_t mark = changes().size();
    click(window, kPttNow);
    ASSERT_EQ(waitForChanges(true, mark, 4, 5s).size(), 4u);

    mark = changes().size();
    // A descriptor of the test's own keeps the pseudo-terminal's number from
    // going to another test's new one, which the program's next try would
    // then open.
    const int keep = ::open(ptys[kAmplifier].slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    const double pulled = now();
    ::close(std::exchange(ptys[kAmplifier].master, -1));
    const std::vector<Change> releases = waitForChanges(false, mark, 3, 5s);
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(outputsOf(releases), (std::vector<int>{kRig, kRelay, kPreamp}));
    std::cout << "[          ] adapter pulled to the transceiver's release: "
              << std::lround((releases[0].time - pulled) * 1000) << " ms\n";
    EXPECT_LT(releases[0].time - pulled, 0.5);
    end(zarvo);
    ::close(keep);
}

TEST_F(StationEndToEndTest, EscAndSigtermInTheMiddleOfTheSequenceReleaseWhatIsKeyedInReverse)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "SIGTERM");
        QFile::remove(modemLog);
        QProcess zarvo;
        // Long delays, so that the sequence is surely in its middle.
        QByteArray text = settings(station());
        text.replace("Step1Delay=100", "Step1Delay=1000").replace("Step2Delay=50", "Step2Delay=1000");
        start(zarvo, text);
        const QString window = readyWindow(zarvo);
        ASSERT_FALSE(window.isEmpty());
        waitForMoment(isEarlyInTransmitPeriod);
        const std::size_t mark = changes().size();
        click(window, kPttNow);
        // The preamp and the amplifier keyed, the relay and the rig not yet.
        ASSERT_EQ(waitForChanges(true, mark, 2, 5s).size(), 2u);
        if (escape) {
            xdotool({"key", "Escape"});
        } else {
            end(zarvo);
        }
        const std::vector<Change> releases = waitForChanges(false, mark, 2, 5s);
        EXPECT_EQ(outputsOf(changesTo(true, mark)), (std::vector<int>{kPreamp, kAmplifier}));
        ASSERT_EQ(outputsOf(releases), (std::vector<int>{kAmplifier, kPreamp}));
        // The amplifier after the relay's delay, the preamp after the
        // amplifier's (shortened at the end of the program).
        // (Each write is timed on its own output's thread: a few ms either way.)
        EXPECT_GE(releases[1].time - releases[0].time, escape ? 0.990 : 0.290);
        if (escape)
            end(zarvo);
    }
}

// Debian's own Hamlib client, rigctl -m 2, keys the station through the
// program's rigctl front end, as WSJT-X or fldigi would with "Hamlib NET
// rigctl" and PTT method CAT: T 1 keys the steps in order and is answered
// only once the transmitter has keyed; T 0 releases it first and the steps
// after it in reverse.
TEST_F(StationEndToEndTest, RigctlKeysTheStationInOrderAndReleasesItInReverse)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rigctl")).isEmpty())
        GTEST_SKIP() << "rigctl is not installed (scripts/install-deps installs libhamlib-utils)";
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess zarvo;
    start(zarvo, settings(station("[Server]\nEnabled=1\nListen=127.0.0.1:" + QByteArray::number(port) + "\n")));
    ASSERT_FALSE(readyWindow(zarvo).isEmpty());
    ASSERT_TRUE(waitForStationSetUp());

    // rigctl reading its commands from standard input, one line for each.
    QProcess rigctl;
    rigctl.start(QStringLiteral("rigctl"), {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                            QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-")});
    ASSERT_TRUE(rigctl.waitForStarted());
    QString output;
    // The wall-clock time at which a line starting with `text` came.
    const auto answered = [&](const QString& text) -> std::optional<double> {
        const QDeadlineTimer deadline(10s);
        while (!deadline.hasExpired() && rigctl.state() == QProcess::Running) {
            rigctl.waitForReadyRead(20);
            const double at = now();
            output += QString::fromLatin1(rigctl.readAllStandardOutput());
            // rigctl prints a set command's echo ("T 1 ") once it is answered.
            const QStringList lines = output.split(u'\n');
            for (qsizetype line = 0; line < lines.size(); ++line) {
                if (lines[line].startsWith(text)) {
                    output = lines.mid(line + 1).join(u'\n');
                    return at;
                }
            }
        }
        return std::nullopt;
    };

    std::size_t mark = changes().size();
    rigctl.write("T 1\n");
    const std::optional<double> keyAnswer = answered(QStringLiteral("T 1"));
    ASSERT_TRUE(keyAnswer) << output.toStdString();
    const std::vector<Change> keys = changesTo(true, mark);
    ASSERT_EQ(outputsOf(keys), (std::vector<int>{kPreamp, kAmplifier, kRelay, kRig}));
    EXPECT_GE(keys[1].time - keys[0].time, 0.090);
    EXPECT_GE(keys[2].time - keys[1].time, 0.040);
    EXPECT_GE(keys[3].time - keys[2].time, 0.020);
    EXPECT_GE(*keyAnswer, keys[3].time) << "answered before the transmitter keyed";
    std::cout << "[          ] T 1 to its answer: " << std::lround((*keyAnswer - keys[0].time) * 1000)
              << " ms; the transmitter's key to the answer: " << std::lround((*keyAnswer - keys[3].time) * 1000)
              << " ms\n";
    rigctl.write("t\n");
    EXPECT_TRUE(answered(QStringLiteral("t 1"))) << output.toStdString();

    mark = changes().size();
    rigctl.write("T 0\n");
    const std::optional<double> releaseAnswer = answered(QStringLiteral("T 0"));
    ASSERT_TRUE(releaseAnswer) << output.toStdString();
    const std::vector<Change> releases = waitForChanges(false, mark, 4, 5s);
    ASSERT_EQ(outputsOf(releases), (std::vector<int>{kRig, kRelay, kAmplifier, kPreamp}));
    EXPECT_GE(*releaseAnswer, releases[0].time) << "answered before the transmitter released";
    EXPECT_GE(releases[1].time - releases[0].time, 0.020);
    EXPECT_GE(releases[2].time - releases[1].time, 0.040);
    EXPECT_GE(releases[3].time - releases[2].time, 0.090);
    rigctl.write("t\n");
    EXPECT_TRUE(answered(QStringLiteral("t 0"))) << output.toStdString();
    rigctl.closeWriteChannel();
    EXPECT_TRUE(rigctl.waitForFinished(5000));

    // The keying log names the client for each of the eight changes.
    const QString log = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("state/zarvo/keying.log"))));
    EXPECT_EQ(log.count(QStringLiteral(" reason=client late=")), 8) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral(" detail=\"127.0.0.1:")), 8) << log.toStdString();
    end(zarvo);
}

// Dire Wolf, the packet modem, keys the station through the program's rigctl
// front end with "PTT RIG 2 127.0.0.1:<port>" (Hamlib's network rig): for
// its beacon the steps key in order and the transmitter last, and after the
// beacon's audio (to ALSA's null device; its receive audio is silence on
// standard input) the transmitter releases first and the steps in reverse.
TEST_F(StationEndToEndTest, DireWolfKeysTheStationForItsBeaconAndReleasesItAfter)
{
    if (QStandardPaths::findExecutable(QStringLiteral("direwolf")).isEmpty())
        GTEST_SKIP() << "direwolf is not installed (scripts/install-deps test installs it)";
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess zarvo;
    start(zarvo, settings(station("[Server]\nEnabled=1\nListen=127.0.0.1:" + QByteArray::number(port) + "\n")));
    ASSERT_FALSE(readyWindow(zarvo).isEmpty());
    ASSERT_TRUE(waitForStationSetUp());

    const QString config = dir.filePath(QStringLiteral("direwolf.conf"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ADEVICE stdin null\nACHANNELS 1\nCHANNEL 0\nMYCALL W1ZZZ-1\nMODEM 1200\n"
                   "PTT RIG 2 127.0.0.1:" + QByteArray::number(port) + "\n"
                   "TXDELAY 10\nTXTAIL 5\nAGWPORT 0\nKISSPORT 0\n"
                   "PBEACON delay=0:01 every=10:00 symbol=\"digi\" lat=42^37.14N long=071^20.83W comment=\"ZARVO\"\n");
    }
    const std::size_t mark = changes().size();
    QProcess direwolf;
    direwolf.setStandardInputFile(QStringLiteral("/dev/zero"));
    direwolf.setProcessChannelMode(QProcess::MergedChannels);
    direwolf.start(QStringLiteral("direwolf"), {QStringLiteral("-c"), config, QStringLiteral("-t"), QStringLiteral("0")});
    ASSERT_TRUE(direwolf.waitForStarted());
    const std::vector<Change> keys = waitForChanges(true, mark, 4, 20s);
    const std::vector<Change> releases = waitForChanges(false, mark, 4, 20s);
    direwolf.terminate();
    if (!direwolf.waitForFinished(5000))
        direwolf.kill();
    direwolf.waitForFinished(5000);
    const std::string said = direwolf.readAll().toStdString();
    ASSERT_EQ(outputsOf(keys), (std::vector<int>{kPreamp, kAmplifier, kRelay, kRig})) << said;
    EXPECT_GE(keys[1].time - keys[0].time, 0.090);
    EXPECT_GE(keys[3].time - keys[2].time, 0.020);
    ASSERT_EQ(outputsOf(releases), (std::vector<int>{kRig, kRelay, kAmplifier, kPreamp})) << said;
    EXPECT_GE(releases[0].time, keys[3].time) << "released after the beacon";
    EXPECT_GE(releases[3].time - releases[2].time, 0.090);
    EXPECT_EQ(said.find("Hamlib Error"), std::string::npos) << said;

    const QString log = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("state/zarvo/keying.log"))));
    EXPECT_EQ(log.count(QStringLiteral(" reason=client late=")), 8) << log.toStdString();
    end(zarvo);
}

} // namespace

