// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable on a real X server (Xvfb, with a window manager that
// frames windows: scripts/virtual-display), driven by real X input
// (xdotool), keying a COM entry that the settings file maps to a
// pseudo-terminal. A preloaded shim emulates the pseudo-terminal's RTS and
// DTR lines and logs every level the program sets, with the wall-clock time
// of the change.
//
// Input goes to the window only once it is ready for it: shown, framed with
// its width corrected, active and holding the input focus. Keying that input
// causes is checked well away from period boundaries, where the next tick
// could undo it: a click on "PTT Now" in the last moments of a period keys,
// and the boundary releases again a few milliseconds later.

#include "support/Desktop.h"
#include "support/Evidence.h"
#include "support/Printers.h"
#include "support/Rigctld.h"
#include "support/XwdImage.h"

#include "ClockSync.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Where the controls are, in window coordinates.
constexpr QPoint kAutoPtt{20, 64};
constexpr QPoint kPttNow{30, 102};
constexpr QPoint kOutputList{20, 42}; // the list's text field
// The clock field, the height of its period band, and the corner square of
// the mark of an output in trouble (a white tile crossed in black).
constexpr QRect kClockField{0, 0, 63, 13};
constexpr int kPeriodBandHeight = 3;
constexpr QRect kTroubleMark{56, 6, 7, 7};

// The settings' "15 s" periods: "TX 1st" off transmits from second 15 to 29
// and 45 to 59 of every minute.
constexpr int kPeriodSeconds = 15;
// How late after a whole second a tick may change the line on a busy
// machine and still count as changing it at that second.
constexpr double kTickLatency = 0.4;

// Whether a line of the clock field's hint (the station's state in words,
// then one line for each mark) starts with `start`.
bool hasLineStarting(const QString& hint, const QString& start)
{
    const QStringList lines = hint.split(u'\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); });
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(done, int(timeout.count()));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The wall clock, in seconds since the epoch: the shim's clock.
double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sleeps until the wall clock's time `t` satisfies `moment`.
void waitForMoment(const std::function<bool(double t)>& moment)
{
    while (!moment(now()))
        std::this_thread::sleep_for(5ms);
}

// A moment to act on the line without a tick in the way: just after a whole
// second (the tick of which has come), and at least 4 s before the period
// ends.
bool isQuietMoment(double t)
{
    const double fraction = t - std::floor(t);
    const int second = int(std::fmod(std::floor(t), kPeriodSeconds));
    return fraction < 0.1 && second >= 1 && second <= 10;
}

// A quiet moment early in a period, at least 10 s before it ends: room for
// a few steps that must all come before the period's end.
bool isEarlyMoment(double t)
{
    return isQuietMoment(t) && int(std::fmod(std::floor(t), kPeriodSeconds)) <= 4;
}

// With "TX 1st" off, the second period of each half minute transmits.
bool isTransmitPeriod(double t)
{
    return std::fmod(t, 2 * kPeriodSeconds) >= kPeriodSeconds;
}

// The first period boundary after `t`.
double nextBoundary(double t)
{
    return (std::floor(t / kPeriodSeconds) + 1) * kPeriodSeconds;
}

// One line of the shim's log.
struct ModemLine {
    double time = 0;
    QString device;
    bool changing = false; // announces a slow change (ZARVO_MODEM_DELAY_MS)
    bool rts = false;
    bool dtr = false;
};

std::optional<ModemLine> parseModemLine(const QString& text)
{
    // "<time> <device> [changing ]RTS=<0|1> DTR=<0|1>"
    const QStringList fields = text.split(' ');
    if (fields.size() < 4 || !fields.at(fields.size() - 2).startsWith(QLatin1String("RTS="))
        || !fields.last().startsWith(QLatin1String("DTR=")))
        return std::nullopt;
    ModemLine line;
    line.time = fields.at(0).toDouble();
    line.device = fields.at(1);
    line.changing = fields.at(2) == QLatin1String("changing");
    line.rts = fields.at(fields.size() - 2).endsWith('1');
    line.dtr = fields.last().endsWith('1');
    return line;
}

// One reading of an output's keying state, taken at a moment between
// `earliest` and `latest`: a shim's log line has one time, a query of
// rigctld the times it was sent and answered.
struct Level {
    double earliest = 0;
    double latest = 0;
    bool keyed = false;
};
// Everything read of an output so far, oldest first.
using Levels = std::function<std::vector<Level>()>;

// How the program is ended.
enum class Ending { CloseWindow, Terminate };

// The clock field as an operator sees it, from a picture of the window.
struct FieldLook {
    double earliest = 0; // the picture was taken between these
    double latest = 0;
    bool red = false;    // the keyed colour fills the field
    bool green = false;  // the released colour does
    bool trouble = false; // the mark of an output in trouble
    std::vector<std::uint32_t> time; // the pixels above the period band: the time
};

// The field's look in `window`, a picture of the program's window. Above the
// period band, the background's colour outnumbers any other colour.
// The trouble mark is read from its corner: a white edge around black.
std::optional<FieldLook> fieldLookIn(const zarvo::test::XwdImage& window)
{
    if (window.width < kClockField.width() || window.height < kClockField.height())
        return std::nullopt;
    constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlack = 0x000000;
    const int bandTop = kClockField.bottom() + 1 - kPeriodBandHeight;
    FieldLook look;
    int red = 0, green = 0;
    for (int y = kClockField.top(); y < bandTop; ++y) {
        for (int x = kClockField.left(); x <= kClockField.right(); ++x) {
            const std::uint32_t pixel = window.pixel(x, y);
            red += pixel == kRed;
            green += pixel == kGreen;
            look.time.push_back(pixel);
        }
    }
    // The digits and up to four marks of 7 x 7 pixels can take half of it;
    // the colour shown is the one that fills more than any other does.
    const int quarter = kClockField.width() * (bandTop - kClockField.top()) / 4;
    look.red = red > quarter && red > green;
    look.green = green > quarter && green > red;
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    look.trouble = window.pixel(kTroubleMark.left(), kTroubleMark.top()) == kWhite
        && window.pixel(kTroubleMark.left() + 1, kTroubleMark.top() + 1) == kBlack
        && window.pixel(kTroubleMark.right(), kTroubleMark.bottom()) == kWhite;
    return look;
}

std::ostream& operator<<(std::ostream& os, const FieldLook& look)
{
    return os << (look.red ? "red" : look.green ? "green" : "neither red nor green")
              << (look.trouble ? " with the trouble mark" : " without the trouble mark");
}

struct EndToEndTest : ::testing::Test {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess display; // scripts/virtual-display
    pid_t xserver = 0;
    int ptyMaster = -1;
    QString ptySlave;
    QString modemLog = dir.filePath(QStringLiteral("modem.log"));
    QString windowTexts = dir.filePath(QStringLiteral("windows.txt"));
    QString stateHome = dir.filePath(QStringLiteral("state"));
    zarvo::test::Evidence* evidence = nullptr;

    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xprop", "xwd"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        }
        ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(ptyMaster, 0);
        ASSERT_EQ(::grantpt(ptyMaster), 0);
        ASSERT_EQ(::unlockpt(ptyMaster), 0);
        ptySlave = QString::fromLocal8Bit(::ptsname(ptyMaster));

        // Prints the display and the X server's process id once the window
        // manager manages the screen.
        // The window manager's log, kept should the test fail.
        QProcessEnvironment displayEnv = QProcessEnvironment::systemEnvironment();
        displayEnv.insert(QStringLiteral("ZARVO_DISPLAY_LOG"), dir.filePath(QStringLiteral("openbox.log")));
        display.setProcessEnvironment(displayEnv);
        display.start(QStringLiteral(ZARVO_VIRTUAL_DISPLAY), {});
        const auto lines = [&] { return display.peek(1 << 10).count('\n'); };
        waitUntil([&] { return lines() >= 2 || display.state() == QProcess::NotRunning; }, 60s);
        if (display.state() == QProcess::NotRunning && display.exitCode() == 77)
            GTEST_SKIP() << display.readAllStandardError().toStdString();
        ASSERT_GE(lines(), 2) << "no virtual display: "
                              << display.readAllStandardError().toStdString();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.readLine()).trimmed());
        xserver = pid_t(display.readLine().trimmed().toLong());
        ASSERT_GT(xserver, 0);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The keying log goes to the test's folder, not the home folder's.
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
        evidence = zarvo::test::Evidence::keep(dir.path(), env);
    }

    void TearDown() override
    {
        zarvo::test::Evidence::release(evidence);
        if (xserver > 0)
            ::kill(xserver, SIGCONT); // a test that stopped it and failed
        display.terminate();
        if (!display.waitForFinished(15000)) {
            display.kill();
            display.waitForFinished();
        }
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

    // COM1 on the pseudo-terminal, "15 s" periods, "TX 1st" off.
    QByteArray comSettings() const
    {
        return outputSettings(3, "[Devices]\nCOM1=" + ptySlave.toLocal8Bit() + "\n");
    }

    // The settings for `port` (an index of "Output Port"), "15 s" periods,
    // "TX 1st" off, with `sections` appended.
    static QByteArray outputSettings(int port, const QByteArray& sections)
    {
        return "[ZARVO]\nOutputPort=" + QByteArray::number(port) +
               "\nPeriod=0\nTX1st=0\nLeft=40\nTop=30\n" + sections;
    }

    // Starts the program in `folder`, with `extra` added to its environment.
    // `extra` may preload a shim of its own (preloading()) besides the modem
    // line shim.
    void start(QProcess& zarvo, const QString& folder, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment childEnv = env;
        childEnv.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARVO_MODEM_SHIM));
        childEnv.insert(QStringLiteral("ZARVO_MODEM_LOG"), modemLog);
        childEnv.insert(QStringLiteral("ZARVO_MODEM_TIMES"), QStringLiteral("1"));
        childEnv.insert(extra);
        zarvo.setProcessEnvironment(childEnv);
        zarvo.setWorkingDirectory(folder);
        evidence->watch(zarvo, folder);
        zarvo.start(folder + "/zarvo", {});
        ASSERT_TRUE(zarvo.waitForStarted());
        evidence->started(zarvo);
    }
    // What the program in `folder` has written on standard error so far.
    static QByteArray standardError(const QString& folder) { return readFile(folder + "/zarvo.stderr"); }

    // `shim` preloaded next to the modem line shim.
    static QProcessEnvironment preloading(const char* shim)
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LD_PRELOAD"),
                     QStringLiteral(ZARVO_MODEM_SHIM) + ':' + QLatin1String(shim));
        return extra;
    }

    // Each change of RTS takes `delay` (the shim sleeps in it).
    static QProcessEnvironment slowLines(std::chrono::milliseconds delay)
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("ZARVO_MODEM_DELAY_MS"), QString::number(delay.count()));
        return extra;
    }
    // Each window the program shows writes its texts to `windowTexts`.
    QProcessEnvironment showingTexts() const
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ZARVO_TEST_PLUGINS));
        extra.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("zarvowindowtexts"));
        extra.insert(QStringLiteral("ZARVO_WINDOW_TEXTS"), windowTexts);
        return extra;
    }

    // The id of the shown window of `zarvo` whose title matches `title`.
    QString shownWindow(const QProcess& zarvo, const QString& title)
    {
        QString id;
        waitUntil([&] {
            id = xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(zarvo.processId()),
                          "--name", title});
            return !id.isEmpty();
        }, 20s);
        return id.section('\n', 0, 0);
    }

    // Waits until `window` takes input as a user's: the window manager has
    // made it the active window and it holds the X input focus, so a key
    // goes to it and a click meets no focus change on the way.
    bool waitActive(const QString& window)
    {
        return waitUntil([&] {
            return xdotool({"getactivewindow"}) == window
                && xdotool({"getwindowfocus"}) == window;
        }, 10s);
    }

    // The program's main window once it takes input: shown, settled
    // (support/Desktop.h), active and focused.
    QString readyWindow(const QProcess& zarvo)
    {
        const QString window = shownWindow(zarvo, QStringLiteral("^ZARVO$"));
        if (window.isEmpty())
            return {};
        const bool settled = waitUntil([&] {
            return zarvo::test::mainWindowSettled([this](const char* tool, const QStringList& arguments) {
                return run(tool, arguments);
            }, window);
        }, 10s);
        return settled && waitActive(window) ? window : QString();
    }

    // Input through xdotool: `commands` after a pause of kInputPause, which
    // covers xdotool's own start-up (a few hundred milliseconds on a busy
    // machine). Returns the wall clock before which the input was surely not
    // given: the start plus the pause.
    static constexpr double kInputPause = 0.2;
    double input(const QStringList& commands)
    {
        const double started = now();
        EXPECT_TRUE(tryRun("xdotool", QStringList{"sleep", QString::number(kInputPause)} + commands));
        return started + kInputPause;
    }
    double click(const QString& window, QPoint at)
    {
        return input({"mousemove", "--window", window, QString::number(at.x()),
                      QString::number(at.y()), "click", "1"});
    }
    // Presses `key` in the focused window.
    double key(const QString& key) { return input({"key", key}); }

    std::vector<ModemLine> modemLines() const
    {
        std::vector<ModemLine> lines;
        for (const QString& text : QString::fromLocal8Bit(readFile(modemLog)).split('\n')) {
            if (const std::optional<ModemLine> line = parseModemLine(text))
                lines.push_back(*line);
        }
        return lines;
    }
    // The levels as the program last set them.
    std::optional<ModemLine> lastLevels() const
    {
        const std::vector<ModemLine> lines = modemLines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (!line->changing)
                return *line;
        }
        return std::nullopt;
    }

    // Waits for a line from the `from`th on that `wanted` accepts.
    std::optional<ModemLine> waitForLine(size_t from, const std::function<bool(const ModemLine&)>& wanted,
                                         std::chrono::milliseconds timeout)
    {
        std::optional<ModemLine> found;
        waitUntil([&] {
            const std::vector<ModemLine> lines = modemLines();
            for (size_t i = from; i < lines.size() && !found; ++i) {
                if (wanted(lines[i]))
                    found = lines[i];
            }
            return found.has_value();
        }, timeout);
        return found;
    }
    // Waits for the program to set RTS to `rts`, from the `from`th line on.
    std::optional<ModemLine> waitForRts(size_t from, bool rts, std::chrono::milliseconds timeout)
    {
        return waitForLine(from, [rts](const ModemLine& line) {
            return !line.changing && line.rts == rts;
        }, timeout);
    }

    // RTS as the program set it.
    Levels rtsLevels() const
    {
        return [this] {
            std::vector<Level> levels;
            for (const ModemLine& line : modemLines()) {
                if (!line.changing)
                    levels.push_back({line.time, line.time, line.rts});
            }
            return levels;
        };
    }

    // Waits for a reading from the `from`th on that is `keyed`; its index.
    static std::optional<size_t> waitForLevel(const Levels& levels, size_t from, bool keyed,
                                              std::chrono::milliseconds timeout)
    {
        std::optional<size_t> found;
        waitUntil([&] {
            const std::vector<Level> read = levels();
            for (size_t i = from; i < read.size() && !found; ++i) {
                if (read[i].keyed == keyed)
                    found = i;
            }
            return found.has_value();
        }, timeout);
        return found;
    }

    // Turns "Auto PTT" on at a quiet moment of a receive period ("TX 1st"
    // off); returns the start of the transmit period that follows.
    double clickAutoPttInReceivePeriod(const QString& window)
    {
        waitForMoment([](double t) { return isQuietMoment(t) && std::fmod(t, 30) < 15; });
        return nextBoundary(click(window, kAutoPtt));
    }

    // "Auto PTT" turned on in a receive period keys the output when the
    // transmit period begins and releases it when it ends, each within
    // `latency` of the boundary as `levels` read it.
    void expectAutoPttKeysTheTransmitPeriod(const QString& window, const Levels& levels,
                                            double latency)
    {
        const size_t mark = levels().size();
        const double periodStart = clickAutoPttInReceivePeriod(window);
        const std::optional<size_t> keyed = waitForLevel(levels, mark, true, 20s);
        ASSERT_TRUE(keyed) << "keyed when the transmit period began";
        const std::optional<size_t> released = waitForLevel(levels, *keyed + 1, false, 20s);
        ASSERT_TRUE(released) << "released when the receive period began";
        const std::vector<Level> read = levels();
        EXPECT_GE(read[*keyed].latest, periodStart);
        EXPECT_LT(read[*keyed].earliest, periodStart + latency);
        EXPECT_GE(read[*released].latest, periodStart + kPeriodSeconds);
        EXPECT_LT(read[*released].earliest, periodStart + kPeriodSeconds + latency);
    }

    // Ends the program as `ending` says and waits for it to end.
    void end(QProcess& zarvo, const QString& window, Ending ending)
    {
        ASSERT_TRUE(timedEnd(zarvo, window, ending)) << "the program did not end";
        EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zarvo.exitCode(), ending == Ending::CloseWindow ? 0 : 128 + SIGTERM);
    }

    // "PTT Now" at a quiet moment keys the output; ending the program as
    // `ending` says, while keyed, releases it.
    void expectEndingWhileKeyedReleases(QProcess& zarvo, const QString& window,
                                        const Levels& levels, Ending ending)
    {
        waitForMoment(isQuietMoment);
        const size_t mark = levels().size();
        click(window, kPttNow);
        const std::optional<size_t> keyed = waitForLevel(levels, mark, true, 3s);
        ASSERT_TRUE(keyed) << "a click on \"PTT Now\" keys";
        end(zarvo, window, ending);
        const std::vector<Level> read = levels();
        ASSERT_GT(read.size(), *keyed + 1);
        EXPECT_FALSE(read.back().keyed) << "released when the program ended";
    }

    // The clock field's hint as the program shows it: the tip that shows
    // while the pointer rests on the field, read from its accessibility tree
    // (showingTexts()). The pointer leaves the window first, so that the tip
    // shows anew rather than an earlier one taking the text. Moving the
    // pointer is no key press or click: the TX watchdog does not see it.
    QString clockHint(const QString& window)
    {
        input({"mousemove", "5", "5"});
        // Any tip shown hides: the main window is the program's only one shown.
        const QString pid = xdotool({"getwindowpid", window});
        EXPECT_TRUE(waitUntil([&] {
            return xdotool({"search", "--all", "--onlyvisible", "--pid", pid}) == window;
        }, 10s)) << "a tip is still shown: " << [&] {
            QString shown;
            for (const QString& id : xdotool({"search", "--all", "--onlyvisible", "--pid", pid}).split('\n'))
                shown += id + " \"" + xdotool({"getwindowname", id}) + "\" " + xdotool({"getwindowgeometry", id}) + "; ";
            return shown.toStdString();
        }();
        const qsizetype shown = readFile(windowTexts).size();
        input({"mousemove", "--window", window, "31", "6"});
        QString hint;
        waitUntil([&] {
            // A tip has no title: "\t<text>".
            for (const QByteArray& line : readFile(windowTexts).mid(shown).split('\n')) {
                if (line.startsWith('\t'))
                    hint = QString::fromUtf8(line.mid(1)).replace(QLatin1String("\\n"), QLatin1String("\n"));
            }
            return !hint.isEmpty();
        }, 10s);
        return hint;
    }

    // Starts the program on `folder`, waits for its window to take input
    // and keys it with "PTT Now" at a quiet moment, so it stays keyed for
    // at least 4 s. Returns the window.
    QString startKeyed(QProcess& zarvo, const QString& folder)
    {
        start(zarvo, folder);
        const QString window = readyWindow(zarvo);
        EXPECT_FALSE(window.isEmpty()) << "the window did not become ready for input";
        EXPECT_TRUE(waitForRts(0, false, 5s)) << "the line is released at start";
        waitForMoment(isQuietMoment);
        const size_t mark = modemLines().size();
        click(window, kPttNow);
        EXPECT_TRUE(waitForRts(mark, true, 3s)) << "a click on \"PTT Now\" keys";
        return window;
    }

    // The clock field as `window` shows it now: a picture of the window taken
    // with xwd (package x11-apps). Nothing when no picture could be taken.
    std::optional<FieldLook> look(const QString& window)
    {
        QProcess xwd;
        xwd.setProcessEnvironment(env);
        const double earliest = now();
        xwd.start(QStringLiteral("xwd"), {"-silent", "-id", window});
        if (!xwd.waitForFinished(15000) || xwd.exitCode() != 0)
            return std::nullopt;
        const double latest = now();
        const std::optional<zarvo::test::XwdImage> picture = zarvo::test::readXwd(xwd.readAllStandardOutput());
        std::optional<FieldLook> look = picture ? fieldLookIn(*picture) : std::nullopt;
        if (look) {
            look->earliest = earliest;
            look->latest = latest;
        }
        return look;
    }
    // Waits for `window` to show a field that `wanted` accepts; that look.
    std::optional<FieldLook> waitForLook(const QString& window, const std::function<bool(const FieldLook&)>& wanted,
                                         std::chrono::milliseconds timeout)
    {
        std::optional<FieldLook> found;
        waitUntil([&] {
            found = look(window);
            return found && wanted(*found);
        }, timeout);
        return found && wanted(*found) ? found : std::nullopt;
    }
    static bool keyedLook(const FieldLook& look) { return look.red && !look.trouble; }
    // What the field shows now, for a failure's message.
    std::string lookText(const QString& window)
    {
        std::ostringstream text;
        if (const std::optional<FieldLook> seen = look(window))
            text << *seen;
        else
            text << "no picture of the window";
        return text.str();
    }

    // The time in the field goes on: a picture taken within 3 s of the first
    // shows another time. The first is waited for too: a tip that is just
    // being shown over the window can spoil one picture.
    void expectClockRuns(const QString& window)
    {
        const std::optional<FieldLook> first = waitForLook(window, [](const FieldLook&) { return true; }, 3s);
        ASSERT_TRUE(first) << "no picture of the window";
        EXPECT_TRUE(waitForLook(window, [&](const FieldLook& later) { return later.time != first->time; }, 3s))
            << "the clock stood still";
    }

    // Each window the program shows writes its texts and where its controls
    // are (support/window_texts.cpp).
    QString windowControls = dir.filePath(QStringLiteral("controls.txt"));
    QProcessEnvironment showingControls() const
    {
        QProcessEnvironment extra = showingTexts();
        extra.insert(QStringLiteral("ZARVO_WINDOW_CONTROLS"), windowControls);
        return extra;
    }
    qsizetype controlsShown() const { return readFile(windowControls).size(); }

    // Where the window titled `title` last showed its control of `role` and
    // `name`, written from byte `from` of the controls' file on. Waits for it.
    std::optional<QRect> control(const QString& title, const QString& role, const QString& name,
                                 qsizetype from = 0)
    {
        std::optional<QRect> place;
        waitUntil([&] {
            const QString prefix = title + '\t' + role + '\t' + name + '\t';
            for (const QString& line : QString::fromUtf8(readFile(windowControls).mid(from)).split('\n')) {
                if (!line.startsWith(prefix))
                    continue;
                const QStringList numbers = line.mid(prefix.size()).split(' ');
                if (numbers.size() == 4)
                    place = QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
            }
            return place.has_value();
        }, 10s);
        return place;
    }

    // The setup dialog, opened with its shortcut from the main window, once
    // it takes input.
    QString openSetup(const QProcess& zarvo, const QString& window)
    {
        EXPECT_TRUE(waitActive(window));
        key(QStringLiteral("ctrl+comma"));
        const QString dialog = shownWindow(zarvo, QStringLiteral("^ZARVO setup$"));
        EXPECT_FALSE(dialog.isEmpty()) << "the setup dialog did not show";
        EXPECT_TRUE(waitActive(dialog)) << "the setup dialog does not take input";
        return dialog;
    }
    // Clicks the control of the setup dialog `dialog` that `role` and `name`
    // name, as shown from byte `from` of the controls' file on.
    bool clickControl(const QString& dialog, const QString& role, const QString& name, qsizetype from = 0)
    {
        const std::optional<QRect> place = control(QStringLiteral("ZARVO setup"), role, name, from);
        EXPECT_TRUE(place) << "no " << role.toStdString() << " \"" << name.toStdString() << "\" shown";
        if (!place)
            return false;
        click(dialog, place->center());
        return true;
    }
    // Brings the setup dialog's page `tab` to the front; true once it shows
    // the control of `role` and `name` that says it is there.
    bool showPage(const QString& dialog, const QString& tab, const QString& role, const QString& name)
    {
        const qsizetype from = controlsShown();
        return clickControl(dialog, QStringLiteral("tab"), tab)
            && control(QStringLiteral("ZARVO setup"), role, name, from).has_value();
    }
    // Replaces the text of the setup dialog's editable list showing `text`
    // with `replacement`, typed as a user types it.
    bool retype(const QString& dialog, const QString& text, const QString& replacement)
    {
        const std::optional<QRect> place = control(QStringLiteral("ZARVO setup"), QStringLiteral("list"), text);
        EXPECT_TRUE(place) << "no list showing \"" << text.toStdString() << "\"";
        if (!place)
            return false;
        // The left of the field: its text, not its arrow.
        input({"mousemove", "--window", dialog, QString::number(place->left() + 10),
               QString::number(place->center().y()), "click", "1", "key", "ctrl+a", "type", replacement});
        return true;
    }
    // Presses the mouse button on `at` of `window` and holds it down.
    double press(const QString& window, QPoint at)
    {
        return input({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                      "mousedown", "1"});
    }
    double releaseButton() { return input({"mouseup", "1"}); }

    // Waits for the program's error box whose text starts with `text`,
    // shown from byte `from` of the window texts on, and closes it with
    // Enter once it takes input. Returns whether it was shown and closed.
    bool closeErrorBox(const QProcess& zarvo, const QString& text, qsizetype from)
    {
        const QByteArray line = (kErrorBoxTitle + '\t' + text).toUtf8();
        const bool shown = waitUntil([&] {
            for (const QByteArray& shownLine : readFile(windowTexts).mid(from).split('\n')) {
                if (shownLine.startsWith(line))
                    return true;
            }
            return false;
        }, 10s);
        EXPECT_TRUE(shown) << "no error box \"" << text.toStdString() << "...\" in "
                           << readFile(windowTexts).mid(from).toStdString();
        if (!shown)
            return false;
        const QString box = shownWindow(zarvo, '^' + kErrorBoxTitle + '$');
        if (box.isEmpty() || !waitActive(box))
            return false;
        key(QStringLiteral("Return"));
        return waitUntil([&] {
            return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(zarvo.processId()),
                            "--name", '^' + kErrorBoxTitle + '$'}).isEmpty();
        }, 10s);
    }
    static inline const QString kErrorBoxTitle = QStringLiteral("ZARVO by UBLO");

    // The outer rectangle of `window` on the screen, the window manager's
    // frame included; empty until the window manager has framed it.
    QRect frameOf(const QString& window)
    {
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        const QStringList extents =
            xdotool({"getwindowgeometry", "--shell", window}).isEmpty()
            ? QStringList()
            : run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
        const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
        const auto value = [&](const char* key) {
            return geometry.section(QLatin1String(key) + '=', 1).section('\n', 0, 0).toInt();
        };
        if (extents.size() != 4)
            return {};
        const int left = extents[0].trimmed().toInt(), right = extents[1].trimmed().toInt();
        const int top = extents[2].trimmed().toInt(), bottom = extents[3].trimmed().toInt();
        return QRect(value("X") - left, value("Y") - top, value("WIDTH") + left + right,
                     value("HEIGHT") + top + bottom);
    }

    // Ends the program as `ending` says: SIGTERM, or Alt+F4 once its window
    // takes input. The seconds from the request (the signal sent, the key
    // given) to the process's end; nothing when it had not ended 10 s after.
    // A close is seen to begin: the window leaves the screen once its close
    // steps have run, so a failure says whether the window took the close.
    std::optional<double> timedEnd(QProcess& zarvo, const QString& window, Ending ending)
    {
        std::chrono::steady_clock::time_point requested;
        if (ending == Ending::CloseWindow) {
            EXPECT_TRUE(waitActive(window)) << "the window does not take input";
            EXPECT_TRUE(tryRun("xdotool", {"key", "alt+F4"}));
            requested = std::chrono::steady_clock::now(); // the key has been given
        } else {
            requested = std::chrono::steady_clock::now();
            ::kill(pid_t(zarvo.processId()), SIGTERM);
        }
        const bool ended = zarvo.waitForFinished(10000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - requested;
        if (!ended) {
            const bool shown = ending == Ending::CloseWindow
                && run("xwininfo", {"-id", window}).contains(QLatin1String("IsViewable"));
            ADD_FAILURE() << "still running 10 s after the request"
                          << (ending == Ending::Terminate ? ""
                              : shown ? ", its window still shown: the close was not taken or its steps did not end"
                                      : ", its window closed: the close steps ran, the process did not end");
            return std::nullopt;
        }
        std::cout << "[          ] " << (ending == Ending::CloseWindow ? "close" : "SIGTERM")
                  << " to the process's end: " << int(std::lround(took.count() * 1000)) << " ms\n";
        return took.count();
    }

    // `act` (input, returning the time before which it was surely not
    // given) keys COM1 at once: the shim logs RTS on within a second. Every
    // picture of the field taken from the input until half a second after
    // the key that shows it keyed (red, no trouble mark) was taken after the key,
    // and the last one shows it keyed.
    void expectComKeyedAndShownOnlyThen(const QString& window, const std::function<double()>& act)
    {
        const size_t mark = modemLines().size();
        const double acted = act();
        std::vector<FieldLook> looks;
        std::optional<ModemLine> keyed;
        waitUntil([&] {
            if (const std::optional<FieldLook> seen = look(window))
                looks.push_back(*seen);
            keyed = waitForRts(mark, true, 0ms);
            return keyed && !looks.empty() && looks.back().earliest > keyed->time + 0.5;
        }, 5s);
        ASSERT_TRUE(keyed) << "COM1 was not keyed";
        EXPECT_GT(keyed->time, acted);
        EXPECT_LT(keyed->time, acted + 1);
        ASSERT_FALSE(looks.empty()) << "no picture of the window";
        for (const FieldLook& seen : looks) {
            if (keyedLook(seen)) {
                EXPECT_GT(seen.latest, keyed->time) << "shown keyed before the line was keyed";
            }
        }
        EXPECT_TRUE(keyedLook(looks.back())) << looks.back();
    }

    // Starts the program in `folder` on an output whose set-up fails, closes
    // the error box that says so (its text starting with `failure`) and
    // returns the window once it takes input.
    QString startFailing(QProcess& zarvo, const QString& folder, const QProcessEnvironment& extra,
                         const QString& failure)
    {
        start(zarvo, folder, extra);
        EXPECT_TRUE(closeErrorBox(zarvo, failure, 0)) << "the failed set-up is reported";
        return readyWindow(zarvo);
    }

    // "PTT Now" early in a period wants the output keyed. `hang`, when
    // given, sees the output keyed and stops its device, and the outage that
    // Esc then meets is reported in a box starting with `hangFailure`; else
    // the output is not set up, and the field shows the wanted colour with
    // the trouble mark at once. Esc wants the output released: although it does not
    // follow, the field shows the released colour with the trouble mark before the
    // period ends, its hint starts with `hint` and says `reason`, and the
    // clock goes on.
    void expectEscActsOnATroubledOutput(const QProcess& zarvo, const QString& window,
                                        const std::function<void()>& hang, const QString& hangFailure,
                                        const QString& hint, const QString& reason = {})
    {
        waitForMoment(isEarlyMoment);
        const double periodEnd = nextBoundary(click(window, kPttNow));
        if (hang) {
            ASSERT_TRUE(waitForLook(window, keyedLook, 3s)) << "\"PTT Now\" keys";
            hang();
        } else {
            const std::optional<FieldLook> wanted = waitForLook(window, [](const FieldLook& seen) {
                return seen.red && seen.trouble;
            }, 3s);
            ASSERT_TRUE(wanted) << "the keyed colour with the trouble mark: " << lookText(window);
        }
        const qsizetype shown = readFile(windowTexts).size();
        key(QStringLiteral("Escape"));
        if (hang) {
            ASSERT_TRUE(closeErrorBox(zarvo, hangFailure, shown)) << "the outage is reported";
        }
        ASSERT_TRUE(waitActive(window));
        const std::optional<FieldLook> released = waitForLook(window, [](const FieldLook& seen) {
            return seen.green && seen.trouble;
        }, 4s);
        ASSERT_TRUE(released) << "the released colour with the trouble mark: " << lookText(window);
        EXPECT_LT(released->earliest, periodEnd) << "released by Esc, not by the period's end";
        const QString shownHint = clockHint(window);
        EXPECT_TRUE(hasLineStarting(shownHint, hint) && shownHint.contains(reason)) << shownHint.toStdString();
        expectClockRuns(window);
    }

    // HUPCL of the pseudo-terminal: whether closing it drops the lines.
    bool hangsUpOnClose() const
    {
        termios settings{};
        EXPECT_EQ(::tcgetattr(ptyMaster, &settings), 0);
        return (settings.c_cflag & HUPCL) != 0;
    }
};

TEST_F(EndToEndTest, AutoPttKeysAndReleasesAtPeriodBoundariesAndClosingSaves)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    start(zarvo, folder);
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));

    // "Auto PTT" in a receive period (second 1 to 11 of a half minute): the
    // line keys when the transmit period begins and is released at its end.
    expectAutoPttKeysTheTransmitPeriod(window, rtsLevels(), kTickLatency);
    for (const ModemLine& line : modemLines()) {
        EXPECT_EQ(line.device, ptySlave);
        EXPECT_FALSE(line.dtr);
    }

    end(zarvo, window, Ending::CloseWindow);
    // Not moved, so the position is saved as it was restored, frame and all.
    EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());

    // The keying log has the period's key and release, each within the
    // tick's latency of its whole second.
    const QString keyingLog = QString::fromUtf8(readFile(stateHome + "/zarvo/keying.log"));
    for (const char* event : {"keyed", "released"}) {
        const QRegularExpression line(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d COM1 step=1 %1 reason=period late=(\d+)ms$)")
                .arg(QLatin1String(event)),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(keyingLog);
        ASSERT_TRUE(match.hasMatch()) << event << " not in the keying log:\n" << keyingLog.toStdString();
        EXPECT_LT(match.captured(1).toInt(), int(kTickLatency * 1000)) << event;
    }
}

// The line follows "PTT Now" and Esc when they are given, not at the next
// tick: each is given at least 0.2 s after a whole second (its tick has
// come) and acts before the next. A line that changes only at ticks never
// does; a loaded machine may miss the next tick now and then, so each input
// has three rounds to show it. "PTT Now" comes early in a period, so that
// Esc still comes within it, before the period's end releases the line.
TEST_F(EndToEndTest, PttNowAndEscChangeTheLineAtOnce)
{
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), comSettings()));
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));

    struct Step {
        const char* input;
        std::function<bool(double t)> moment;
        std::function<double()> give;
        bool keyed;
        bool beforeTheNextTick = false;
    };
    Step steps[] = {
        {"PTT Now", isEarlyMoment, [&] { return click(window, kPttNow); }, true},
        {"Esc", isQuietMoment, [&] { return key(QStringLiteral("Escape")); }, false},
    };
    for (int round = 0; round < 3 && !(steps[0].beforeTheNextTick && steps[1].beforeTheNextTick); ++round) {
        for (Step& step : steps) {
            SCOPED_TRACE(step.input);
            waitForMoment(step.moment);
            const size_t mark = modemLines().size();
            const double given = step.give();
            const std::optional<ModemLine> changed = waitForRts(mark, step.keyed, 2s);
            ASSERT_TRUE(changed);
            EXPECT_GT(changed->time, given);
            step.beforeTheNextTick |= changed->time < std::floor(given) + 1;
            std::cout << "[          ] " << step.input << " to line: "
                      << int(std::lround((changed->time - given) * 1000)) << " ms\n";
        }
    }
    for (const Step& step : steps)
        EXPECT_TRUE(step.beforeTheNextTick) << step.input << " changed the line only after the next tick, three times";
    zarvo.terminate();
    EXPECT_TRUE(zarvo.waitForFinished(10000));
}

// Each signal that would end the process ends it through the release: the
// session's end, a kill, a closed terminal, Ctrl+\ (SIGQUIT), a user signal.
TEST_F(EndToEndTest, EndingSignalsReleaseTheLineAndLeaveTheSettingsAlone)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(signal);
        QFile::remove(modemLog);
        const QString folder = install(QStringLiteral("signal%1").arg(signal), comSettings());
        QProcess zarvo;
        startKeyed(zarvo, folder);
        ::kill(pid_t(zarvo.processId()), signal);
        ASSERT_TRUE(zarvo.waitForFinished(10000));
        EXPECT_EQ(zarvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zarvo.exitCode(), 128 + signal);
        ASSERT_TRUE(lastLevels());
        EXPECT_FALSE(lastLevels()->rts);
        EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());
    }
}

// SIGPIPE (a write to a keying log on a FIFO whose reader went away) ends
// nothing: the keyed program goes on, and Esc releases the line.
TEST_F(EndToEndTest, ABrokenPipeLeavesTheProgramKeying)
{
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), comSettings()));
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));
    waitForMoment(isEarlyMoment);
    const double periodEnd = nextBoundary(click(window, kPttNow));
    ASSERT_TRUE(waitForRts(0, true, 3s)) << "a click on \"PTT Now\" keys";
    ::kill(pid_t(zarvo.processId()), SIGPIPE);
    ASSERT_TRUE(waitActive(window));
    const size_t mark = modemLines().size();
    key(QStringLiteral("Escape"));
    const std::optional<ModemLine> released = waitForRts(mark, false, 3s);
    ASSERT_TRUE(released) << "Esc releases the line";
    EXPECT_LT(released->time, periodEnd) << "released by Esc, not by the period's end";
    end(zarvo, window, Ending::Terminate);
}

// SIGTERM while the tick at a period's start is still writing the line (each
// change of RTS takes 700 ms): that write ends, then the line is released for
// good, and the program ends with 128 + SIGTERM.
TEST_F(EndToEndTest, AnEndingSignalDuringAKeyingWriteEndsReleased)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    start(zarvo, folder, slowLines(700ms));
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));

    const size_t mark = modemLines().size();
    const double periodStart = clickAutoPttInReceivePeriod(window);
    const std::optional<ModemLine> keying = waitForLine(mark, [](const ModemLine& line) {
        return line.changing && line.rts;
    }, 20s);
    ASSERT_TRUE(keying) << "the tick at the transmit period's start keys";
    EXPECT_LT(keying->time, periodStart + kTickLatency);
    const double signalled = now();
    end(zarvo, window, Ending::Terminate);
    const std::optional<ModemLine> keyed = waitForRts(mark, true, 0s);
    ASSERT_TRUE(keyed) << "the write under way ends";
    EXPECT_GT(keyed->time, signalled) << "the signal came while the line was being written";
    const std::optional<ModemLine> last = lastLevels();
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->rts) << "the last write releases";
    EXPECT_GE(last->time, keyed->time);
    EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());
}

// The X server stopped (as a hung display would be) while keyed: the period's
// end still releases the line on time, and once the server goes on, so does
// the program.
TEST_F(EndToEndTest, AStoppedDisplayDoesNotDelayTheRelease)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    const QString window = startKeyed(zarvo, folder);
    ASSERT_FALSE(window.isEmpty());
    const std::optional<ModemLine> keyed = lastLevels();
    ASSERT_TRUE(keyed && keyed->rts);
    const size_t mark = modemLines().size();
    const double periodEnd = nextBoundary(keyed->time);

    ASSERT_EQ(::kill(xserver, SIGSTOP), 0);
    // No X tool from here until the server goes on: it would wait for it.
    const std::optional<ModemLine> released = waitForRts(mark, false, 20s);
    waitForMoment([periodEnd](double t) { return t > periodEnd + 1; });
    ASSERT_EQ(::kill(xserver, SIGCONT), 0);
    ASSERT_TRUE(released) << "released at the period's end with the display stopped";
    EXPECT_GE(released->time, periodEnd);
    EXPECT_LT(released->time, periodEnd + kTickLatency);

    // The window takes input again and closes as usual.
    end(zarvo, window, Ending::CloseWindow);
    EXPECT_FALSE(lastLevels()->rts);
}

TEST_F(EndToEndTest, LosingTheDisplayReleasesTheLine)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    startKeyed(zarvo, folder);
    ASSERT_EQ(::kill(xserver, SIGKILL), 0);
    ASSERT_TRUE(zarvo.waitForFinished(10000));
    ASSERT_TRUE(lastLevels());
    EXPECT_FALSE(lastLevels()->rts);
    EXPECT_EQ(readFile(folder + "/zarvo.ini"), comSettings());
}

// The second instance cannot open the port the first holds and says so in
// an error box that carries the program's title. The box's text is read from
// its accessibility tree, as a screen reader reads it (support/window_texts).
TEST_F(EndToEndTest, ASecondInstanceOnTheSamePortShowsTheOpeningError)
{
    QProcess first, second;
    start(first, install(QStringLiteral("first"), comSettings()));
    ASSERT_FALSE(readyWindow(first).isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s)) << "the first instance has set its line up";
    const size_t mark = modemLines().size();
    start(second, install(QStringLiteral("second"), comSettings()), showingTexts());
    EXPECT_FALSE(shownWindow(second, QStringLiteral("^ZARVO by UBLO$")).isEmpty())
        << "the error box of the second instance";
    // The design's message, and below it the entry and its device (the
    // window texts write a line break as \n).
    EXPECT_TRUE(waitUntil([&] {
        return readFile(windowTexts).split('\n').contains(
            "ZARVO by UBLO\tie_Open - device already open.\\nCOM1 is " + ptySlave.toUtf8());
    }, 10s)) << readFile(windowTexts).toStdString();
    EXPECT_EQ(modemLines().size(), mark) << "the second instance set no line of the first's port";

    second.kill();
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
    second.waitForFinished();
}

// The rig's PTT as rigctl reads it. A query that rigctld resets is asked
// again: rigctld 4.5 now and then resets a new client while another closes.
std::optional<bool> rigKeyed(const zarvo::Rigctld& rigctld)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString answer = rigctld.ptt();
        if (answer == QLatin1String("0") || answer == QLatin1String("1"))
            return answer == QLatin1String("1");
    }
    return std::nullopt;
}

// The CAT output through rigctld serving Hamlib's dummy rig on a free
// localhost port; each reading of the rig is a rigctl query of its own.
struct CatEndToEndTest : EndToEndTest {
    std::unique_ptr<zarvo::Rigctld> rigctld;
    std::vector<Level> readings;
    const Levels rig = [this] {
        const double sent = now();
        if (const std::optional<bool> keyed = rigKeyed(*rigctld))
            readings.push_back({sent, now(), *keyed});
        return readings;
    };

    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const quint16 port = zarvo::freePort();
        ASSERT_NE(port, 0) << "no free localhost port";
        rigctld = std::make_unique<zarvo::Rigctld>(port);
        ASSERT_TRUE(rigctld->start()) << "rigctld (package libhamlib-utils) did not start";
    }

    // The program on the CAT output, model 2 (Hamlib NET rigctl) at rigctld,
    // installed in the folder `name` with `settings` added to its [ZARVO]
    // section; its window once it takes input.
    QString startOnRig(QProcess& zarvo, const QProcessEnvironment& extra = {},
                       const QString& name = QStringLiteral("station"), const QByteArray& settings = {},
                       const QByteArray& sections = {})
    {
        QByteArray file = outputSettings(11, "[CAT]\nModel=2\nPort=" + rigctld->address().toLatin1() + "\nSpeed=0\n"
                                                 + sections);
        file.replace("[ZARVO]\n", "[ZARVO]\n" + settings);
        start(zarvo, install(name, file), extra);
        return readyWindow(zarvo);
    }
};

// The rig is keyed for the transmit period and released at its end, to
// within the tick's latency and one query; closing the window while it is
// keyed releases it.
TEST_F(CatEndToEndTest, RigKeyedInTheTransmitPeriodAndClosingReleasesIt)
{
    QProcess zarvo;
    const QString window = startOnRig(zarvo);
    ASSERT_FALSE(window.isEmpty());
    expectAutoPttKeysTheTransmitPeriod(window, rig, kTickLatency + 0.6);
    expectEndingWhileKeyedReleases(zarvo, window, rig, Ending::CloseWindow);
}

// rigctl -m 2 with its commands on the command line, at 127.0.0.1:<port>:
// its answers, one a line.
QStringList rigctlAt(const QString& address, const QStringList& commands)
{
    QProcess rigctl;
    rigctl.start(QStringLiteral("rigctl"),
                 QStringList{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"), address} + commands);
    rigctl.waitForFinished(10000);
    return QString::fromLatin1(rigctl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// With the CAT output, a client's frequency and mode reach the station's
// rig over ZARVO's own connection to it: set at ZARVO's front end, rigctld's
// own client reads them from the rig; set at the rig, the front end's
// client reads them through ZARVO.
TEST_F(CatEndToEndTest, AClientsFrequencyAndModeGoThroughToTheCatRig)
{
    const quint16 front = zarvo::freePort();
    ASSERT_NE(front, 0);
    const QString frontEnd = QStringLiteral("127.0.0.1:%1").arg(front);
    QProcess zarvo;
    const QString window = startOnRig(zarvo, {}, QStringLiteral("station"), {},
                                      "[Server]\nEnabled=1\nListen=" + frontEnd.toLatin1() + "\n");
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(rigctlAt(frontEnd, {QStringLiteral("F"), QStringLiteral("7074000"), QStringLiteral("M"),
                                  QStringLiteral("PKTUSB"), QStringLiteral("2400"), QStringLiteral("f")}),
              QStringList{QStringLiteral("7074000")});
    EXPECT_EQ(rigctlAt(rigctld->address(), {QStringLiteral("f"), QStringLiteral("m")}),
              (QStringList{QStringLiteral("7074000"), QStringLiteral("PKTUSB"), QStringLiteral("2400")}));
    rigctlAt(rigctld->address(), {QStringLiteral("F"), QStringLiteral("3573000")});
    EXPECT_EQ(rigctlAt(frontEnd, {QStringLiteral("f")}), QStringList{QStringLiteral("3573000")});
    ::kill(pid_t(zarvo.processId()), SIGTERM);
    EXPECT_TRUE(zarvo.waitForFinished(10000));
}

// rigctld killed while the rig is keyed: the release that Esc asks for
// fails, the error box says so once although every tick tries again, and
// the program still ends at once on SIGTERM.
TEST_F(CatEndToEndTest, ALostRigctldShowsOneErrorBoxAndNoHang)
{
    QProcess zarvo;
    const QString window = startOnRig(zarvo, showingTexts());
    ASSERT_FALSE(window.isEmpty());
    waitForMoment(isQuietMoment);
    const size_t mark = rig().size();
    click(window, kPttNow);
    ASSERT_TRUE(waitForLevel(rig, mark, true, 3s)) << "a click on \"PTT Now\" keys";

    rigctld->kill();
    key(QStringLiteral("Escape"));
    const auto errorBoxes = [&] {
        qsizetype count = 0;
        for (const QByteArray& line : readFile(windowTexts).split('\n')) {
            if (line.startsWith("ZARVO by UBLO\tCAT ")) {
                EXPECT_TRUE(line.contains("did not take the release command")) << line.toStdString();
                ++count;
            }
        }
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return errorBoxes() > 0; }, 10s)) << "the failed release is shown";
    std::this_thread::sleep_for(3s); // three ticks try the release again
    EXPECT_EQ(errorBoxes(), 1);

    ::kill(pid_t(zarvo.processId()), SIGTERM);
    ASSERT_TRUE(zarvo.waitForFinished(10000));
    EXPECT_EQ(zarvo.exitCode(), 128 + SIGTERM);
}

// The CM108 output on a plain file that the preloaded shim passes off as a
// C-Media interface (support/cm108_hid.c), which logs each HID report: pin 3
// released as the output is set up, keyed for the transmit period, released
// at its end, and released when the program ends, by SIGTERM or by closing.
TEST_F(EndToEndTest, Cm108ReportsFollowThePeriodsAndEveryEndingReleases)
{
    const QString device = dir.filePath(QStringLiteral("hidraw0"));
    ASSERT_TRUE(QFile(device).open(QIODevice::WriteOnly));
    const QString hidLog = dir.filePath(QStringLiteral("hid.log"));
    QProcessEnvironment extra = preloading(ZARVO_CM108_SHIM);
    extra.insert(QStringLiteral("ZARVO_HID_LOG"), hidLog);
    extra.insert(QStringLiteral("ZARVO_HID_TIMES"), QStringLiteral("1"));

    // "<time> <device> <report bytes>"; pin 3 is bit 2 of the data and the
    // direction bytes.
    const QString keyedReport = QStringLiteral("00 00 04 04 00");
    const QString releasedReport = QStringLiteral("00 00 00 04 00");
    const auto reports = [&] {
        QStringList lines = QString::fromLocal8Bit(readFile(hidLog)).split('\n');
        lines.removeAll(QString());
        return lines;
    };
    const Levels hid = [&] {
        std::vector<Level> levels;
        for (const QString& line : reports()) {
            const double time = line.section(' ', 0, 0).toDouble();
            levels.push_back({time, time, line.section(' ', 2) == keyedReport});
        }
        return levels;
    };

    for (const Ending ending : {Ending::Terminate, Ending::CloseWindow}) {
        SCOPED_TRACE(ending == Ending::Terminate ? "SIGTERM" : "closing the window");
        QFile::remove(hidLog);
        QProcess zarvo;
        start(zarvo, install(QStringLiteral("station%1").arg(int(ending)),
                             outputSettings(12, "[CM108]\nDevice=" + device.toLocal8Bit() +
                                                    "\nPin=3\n")),
              extra);
        const QString window = readyWindow(zarvo);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_EQ(waitForLevel(hid, 0, false, 5s), 0u) << "released as the output is set up";
        if (ending == Ending::Terminate)
            expectAutoPttKeysTheTransmitPeriod(window, hid, kTickLatency);
        expectEndingWhileKeyedReleases(zarvo, window, hid, ending);
        for (const QString& report : reports()) {
            EXPECT_EQ(report.section(' ', 1, 1), device);
            EXPECT_TRUE(report.section(' ', 2) == keyedReport ||
                        report.section(' ', 2) == releasedReport) << report.toStdString();
        }
    }
}

// The GPIO output on a chip that the preloaded shim emulates in libgpiod's
// calls (support/gpio_lines.c), which logs the pin's level: the line is
// requested at its released level, low or, active low, high; it follows the
// periods, and ending the program releases it before it is given up. The
// kernel's own simulator (gpio-sim) needs configfs, which a test machine
// may well lack; the shim stands in for it.
TEST_F(EndToEndTest, GpioLineIsRequestedReleasedFollowsThePeriodsAndEndsReleased)
{
    const QString chip = QStringLiteral("zarvo-test-chip");
    const QString gpioLog = dir.filePath(QStringLiteral("gpio.log"));
    QProcessEnvironment extra = preloading(ZARVO_GPIO_SHIM);
    extra.insert(QStringLiteral("ZARVO_GPIO_CHIP"), chip);
    extra.insert(QStringLiteral("ZARVO_GPIO_LOG"), gpioLog);
    const auto events = [&] {
        QStringList lines = QString::fromLocal8Bit(readFile(gpioLog)).split('\n');
        lines.removeAll(QString());
        return lines;
    };

    struct Case {
        bool activeLow;
        Ending ending;
        bool periods; // Auto PTT follows the periods before the ending
    };
    for (const Case& test : {Case{false, Ending::Terminate, false}, Case{true, Ending::CloseWindow, true}}) {
        SCOPED_TRACE(test.activeLow ? "active low" : "active high");
        const QString releasedLevel = test.activeLow ? QStringLiteral("level=1") : QStringLiteral("level=0");
        // "<time> <chip> <line> <request|set|release> value=<v> level=<l>"
        const Levels pin = [&] {
            std::vector<Level> levels;
            for (const QString& line : events()) {
                const double time = line.section(' ', 0, 0).toDouble();
                levels.push_back({time, time, line.section(' ', 5, 5) != releasedLevel});
            }
            return levels;
        };
        QFile::remove(gpioLog);
        QProcess zarvo;
        start(zarvo, install(QStringLiteral("station%1").arg(int(test.activeLow)),
                             outputSettings(13, "[GPIO]\nChip=" + chip.toLatin1() +
                                                    "\nLine=17\nActiveLow=" +
                                                    QByteArray::number(int(test.activeLow)) + "\n")),
              extra);
        const QString window = readyWindow(zarvo);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !events().isEmpty(); }, 5s));
        EXPECT_EQ(events().first().section(' ', 1), chip + " 17 request value=0 " + releasedLevel)
            << "requested at the released level";
        if (test.periods)
            expectAutoPttKeysTheTransmitPeriod(window, pin, kTickLatency);
        expectEndingWhileKeyedReleases(zarvo, window, pin, test.ending);
        EXPECT_EQ(events().last().section(' ', 1), chip + " 17 release value=0 " + releasedLevel)
            << "given up released";
    }
}

// TX watchdog set to 1 minute, "TX 1st" on, "Auto PTT" clicked in a
// transmit period and no input after: the line keys at once and follows the
// periods for a minute; when the minute is up, in the middle of the fifth
// period (a transmit period), the line is released at the next tick, and it
// stays released through the next transmit period. The clock field's hint
// says that the watchdog stopped keying, and the setup dialog offers "Test
// PTT", which it does only with "Auto PTT" off.
TEST_F(EndToEndTest, TxWatchdogStopsAutomaticKeyingAMinuteAfterTheLastInput)
{
    QByteArray settings = comSettings();
    settings.replace("TX1st=0", "TX1st=1");
    settings.replace("[ZARVO]\n", "[ZARVO]\nTxWatchdog=1\n");
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), settings), showingTexts());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));

    waitForMoment([](double t) { return isQuietMoment(t) && std::fmod(t, 30) < 15; });
    const size_t mark = rtsLevels()().size();
    const double clickedFrom = click(window, kAutoPtt);
    const double clickedBy = now();
    const double limitFrom = clickedFrom + 60;
    const double limitBy = clickedBy + 60;
    const double firstEnd = nextBoundary(clickedFrom);
    // Until the transmit period after the limit's has begun, and a margin.
    waitForMoment([&](double t) { return t > firstEnd + 5 * kPeriodSeconds + 2; });

    std::vector<Level> changes = rtsLevels()();
    changes.erase(changes.begin(), changes.begin() + std::ptrdiff_t(mark));
    struct Change {
        bool rts;
        double from;
        double by;
    };
    const Change expected[] = {
        {true, clickedFrom, clickedBy + 1},
        {false, firstEnd, firstEnd + kTickLatency},
        {true, firstEnd + kPeriodSeconds, firstEnd + kPeriodSeconds + kTickLatency},
        {false, firstEnd + 2 * kPeriodSeconds, firstEnd + 2 * kPeriodSeconds + kTickLatency},
        {true, firstEnd + 3 * kPeriodSeconds, firstEnd + 3 * kPeriodSeconds + kTickLatency},
        {false, limitFrom, limitBy + 1 + kTickLatency}, // the watchdog, mid-period
    };
    ASSERT_EQ(changes.size(), std::size(expected)) << "no keying after the watchdog released";
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].keyed, expected[i].rts);
        EXPECT_GE(changes[i].latest, expected[i].from);
        EXPECT_LT(changes[i].earliest, expected[i].by);
    }
    EXPECT_LT(limitBy + 1 + kTickLatency, firstEnd + 4 * kPeriodSeconds)
        << "the limit fell inside a transmit period";

    const QString hint = clockHint(window);
    EXPECT_TRUE(hasLineStarting(hint, QStringLiteral("The TX watchdog stopped automatic keying at ")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QLatin1String(": no key press or click in this window for the time set")))
        << hint.toStdString();

    const qsizetype shown = readFile(windowTexts).size();
    ASSERT_TRUE(waitActive(window));
    key(QStringLiteral("ctrl+comma"));
    EXPECT_TRUE(waitUntil([&] {
        return readFile(windowTexts).mid(shown).contains(
            "ZARVO setup\tKeys the output of the page shown while held down");
    }, 10s)) << readFile(windowTexts).mid(shown).toStdString();
    zarvo.terminate();
    EXPECT_TRUE(zarvo.waitForFinished(10000));
    EXPECT_FALSE(lastLevels()->rts);
}

// Test PTT on the setup dialog's CM108 page, whose device is not there, then
// Cancel, and "Auto PTT" in a transmit period: the listed COM1 is set up
// again and keyed at once, and the field turns red only once the shim has
// logged the key.
TEST_F(EndToEndTest, AFailedTestPttOfAnotherOutputLeavesTheListedPortToKey)
{
    const QString missing = dir.filePath(QStringLiteral("no-such-hidraw"));
    QProcess zarvo;
    start(zarvo,
          install(QStringLiteral("station"), comSettings() + "[CM108]\nDevice=" + missing.toLocal8Bit() + "\nPin=3\n"),
          showingControls());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));

    const QString dialog = openSetup(zarvo, window);
    // A device not found here is offered as the typed path.
    ASSERT_TRUE(showPage(dialog, QStringLiteral("CM108"), QStringLiteral("list"),
                         QStringLiteral("Other (the path below)")));
    const std::optional<QRect> testPtt = control(QStringLiteral("ZARVO setup"), QStringLiteral("button"),
                                                 QStringLiteral("Test PTT"));
    ASSERT_TRUE(testPtt);
    const qsizetype shown = readFile(windowTexts).size();
    const size_t mark = modemLines().size();
    press(dialog, testPtt->center());
    // The opening fails at once, and its box shows while the button is held.
    ASSERT_TRUE(closeErrorBox(zarvo, "Cannot open the CM108 interface " + missing, shown));
    releaseButton();
    ASSERT_TRUE(waitActive(dialog));
    key(QStringLiteral("Escape")); // Cancel
    ASSERT_TRUE(waitActive(window));
    ASSERT_TRUE(waitForRts(mark, false, 5s)) << "COM1 set up again once the test ended";

    waitForMoment([](double t) { return isQuietMoment(t) && isTransmitPeriod(t); });
    expectComKeyedAndShownOnlyThen(window, [&] { return click(window, kAutoPtt); });
    zarvo.terminate();
    EXPECT_TRUE(zarvo.waitForFinished(10000));
    EXPECT_FALSE(lastLevels()->rts);
}

// COM2, whose device is not there, chosen in the output list, then COM1
// again, then "PTT Now": COM1 keys, and the field shows it only once it is.
TEST_F(EndToEndTest, ChoosingAMissingComEntryAndTheOldOneAgainLeavesItToKey)
{
    QProcess zarvo;
    start(zarvo,
          install(QStringLiteral("station"),
                  comSettings() + "COM2=" + dir.filePath(QStringLiteral("no-such-tty")).toLocal8Bit() + "\n"),
          showingTexts());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));

    const qsizetype shown = readFile(windowTexts).size();
    input({"mousemove", "--window", window, QString::number(kOutputList.x()), QString::number(kOutputList.y()),
           "click", "1", "key", "Down"});
    // The box's frame, the window manager's title bar included, comes to
    // rest clear of the clock field (the main window's client area's top
    // left 63 x 13 pixels).
    const QString box = shownWindow(zarvo, '^' + kErrorBoxTitle + '$');
    ASSERT_FALSE(box.isEmpty());
    const QRect client = frameOf(window).isEmpty() ? QRect() : [&] {
        const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
        return QRect(geometry.section("X=", 1).section('\n', 0, 0).toInt(),
                     geometry.section("Y=", 1).section('\n', 0, 0).toInt(), 63, 13);
    }();
    ASSERT_FALSE(client.isEmpty());
    QRect boxFrame;
    EXPECT_TRUE(waitUntil([&] {
        boxFrame = frameOf(box);
        return waitActive(box) && !boxFrame.isEmpty() && !boxFrame.intersects(client);
    }, 10s)) << "box frame at y " << boxFrame.top() << "-" << boxFrame.bottom() << ", field at y " << client.top()
             << "-" << client.bottom();
    ASSERT_TRUE(closeErrorBox(zarvo, QStringLiteral("ie_BadId - Specified comport doesn't exist"), shown));
    ASSERT_TRUE(waitActive(window));
    const size_t mark = modemLines().size();
    key(QStringLiteral("Up")); // the list keeps the input focus
    ASSERT_TRUE(waitForRts(mark, false, 5s)) << "COM1 set up again";

    waitForMoment(isQuietMoment);
    expectComKeyedAndShownOnlyThen(window, [&] { return click(window, kPttNow); });
    zarvo.terminate();
    EXPECT_TRUE(zarvo.waitForFinished(10000));
}

// A close whose save fails (the settings file read-only, which holds for
// root too) takes the port down and leaves the window; "PTT Now", and after
// a second such close "Auto PTT" in a transmit period, open the port again
// and key it.
TEST_F(EndToEndTest, AfterACloseWhoseSaveFailedTheNextKeyOpensThePortAgain)
{
    const QString folder = install(QStringLiteral("station"), comSettings());
    QProcess zarvo;
    start(zarvo, folder, showingTexts());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));
    const QString settings = folder + "/zarvo.ini";
    ASSERT_TRUE(QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    // "PTT Now" early in a period, so that "Auto PTT" most often comes in
    // the same transmit period.
    struct Step {
        const char* input;
        std::function<bool(double t)> moment;
        QPoint at;
    };
    bool first = false; // "TX 1st" as "PTT Now" sets it
    const Step steps[] = {
        {"PTT Now", isEarlyMoment, kPttNow},
        {"Auto PTT", [&](double t) { return isQuietMoment(t) && isTransmitPeriod(t) != first; }, kAutoPtt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.input);
        const qsizetype shown = readFile(windowTexts).size();
        ASSERT_TRUE(waitActive(window));
        ASSERT_TRUE(tryRun("xdotool", {"key", "alt+F4"}));
        ASSERT_TRUE(closeErrorBox(zarvo, QStringLiteral("Unable to write to "), shown));
        ASSERT_TRUE(waitActive(window)) << "the window stays";
        waitForMoment(step.moment);
        expectComKeyedAndShownOnlyThen(window, [&] {
            const double given = click(window, step.at);
            if (step.at == kPttNow)
                first = !isTransmitPeriod(given);
            return given;
        });
    }

    ASSERT_TRUE(QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    end(zarvo, window, Ending::CloseWindow);
    EXPECT_FALSE(lastLevels()->rts);
}

// Test PTT held down on COM1's page, and the X server stopped (as a hung
// display would be): the engine releases the line when the test's 10 s are
// up, while the display is still stopped; the button's release once the
// display goes on keys nothing.
TEST_F(EndToEndTest, TestPttEndsAtItsLimitWithTheDisplayStopped)
{
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), comSettings()), showingControls());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));
    const QString dialog = openSetup(zarvo, window);
    const std::optional<QRect> testPtt = control(QStringLiteral("ZARVO setup"), QStringLiteral("button"),
                                                 QStringLiteral("Test PTT"));
    ASSERT_TRUE(testPtt);

    const size_t mark = modemLines().size();
    press(dialog, testPtt->center());
    const std::optional<ModemLine> keyed = waitForRts(mark, true, 3s);
    ASSERT_TRUE(keyed) << "Test PTT keys COM1";
    ASSERT_EQ(::kill(xserver, SIGSTOP), 0);
    const double stopped = now();
    // No X tool from here until the server goes on: it would wait for it.
    const std::optional<ModemLine> released = waitForRts(mark, false, 13s);
    waitForMoment([&](double t) { return t > keyed->time + 11; });
    const double continued = now();
    ASSERT_EQ(::kill(xserver, SIGCONT), 0);
    ASSERT_TRUE(released) << "released at the test's limit with the display stopped";
    EXPECT_GT(released->time, stopped);
    EXPECT_LT(released->time, continued);
    EXPECT_GE(released->time - keyed->time, 9.5);
    EXPECT_LT(released->time - keyed->time, 10.5);

    releaseButton();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(lastLevels()->rts) << "the release of a button whose test has ended keys nothing";
    ASSERT_TRUE(waitActive(dialog));
    key(QStringLiteral("Escape"));
    end(zarvo, window, Ending::CloseWindow);
}

// Setup OK with the CAT port and the CM108 device changed, given while
// COM1 is keyed ("PTT Now", then "Auto PTT" in the transmit periods): COM1's
// lines do not change until the period's end releases them, and the new
// settings are saved.
TEST_F(EndToEndTest, SetupOkChangingOtherOutputsLeavesTheKeyedComLineAlone)
{
    const QString device = dir.filePath(QStringLiteral("hidraw0"));
    const QString otherDevice = dir.filePath(QStringLiteral("hidraw1"));
    const QString folder = install(QStringLiteral("station"),
                                   comSettings() + "[CAT]\nModel=2\nPort=localhost:4532\nSpeed=0\n[CM108]\nDevice="
                                       + device.toLocal8Bit() + "\nPin=3\n");
    QProcess zarvo;
    start(zarvo, folder, showingControls());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));
    waitForMoment(isEarlyMoment);
    const bool first = !isTransmitPeriod(click(window, kPttNow)); // "TX 1st" as it sets it

    const QString dialog = openSetup(zarvo, window);
    ASSERT_TRUE(showPage(dialog, QStringLiteral("CAT"), QStringLiteral("list"), QStringLiteral("localhost:4532")));
    ASSERT_TRUE(retype(dialog, QStringLiteral("localhost:4532"), QStringLiteral("localhost:4533")));
    // No CM108 interface is found here: the list offers the typed path, and
    // Alt+H reaches the path's field.
    ASSERT_TRUE(showPage(dialog, QStringLiteral("CM108"), QStringLiteral("list"),
                         QStringLiteral("Other (the path below)")));
    input({"key", "alt+h", "ctrl+a", "type", otherDevice});
    const std::optional<QRect> ok = control(QStringLiteral("ZARVO setup"), QStringLiteral("button"), QStringLiteral("OK"));
    ASSERT_TRUE(ok);

    waitForMoment([&](double t) { return isQuietMoment(t) && isTransmitPeriod(t) != first; });
    ASSERT_TRUE(lastLevels() && lastLevels()->rts) << "COM1 is keyed in the transmit period";
    const size_t mark = modemLines().size();
    const double periodEnd = nextBoundary(click(dialog, ok->center()));
    ASSERT_TRUE(waitActive(window)) << "the dialog closed";
    waitForMoment([&](double t) { return t > periodEnd + 1; });

    const std::vector<ModemLine> lines = modemLines();
    ASSERT_GT(lines.size(), mark) << "released at the period's end";
    EXPECT_GE(lines[mark].time, periodEnd) << "COM1 changed before the period's end";
    EXPECT_FALSE(lines[mark].rts);
    const QByteArray saved = readFile(folder + "/zarvo.ini");
    EXPECT_TRUE(saved.contains("Port=localhost:4533")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Device=" + otherDevice.toLocal8Bit())) << saved.toStdString();
    end(zarvo, window, Ending::CloseWindow);
}

// Test PTT on COM1's page with "Keyed = line off", then Cancel: the inverted
// test opens the port without HUPCL, and once the test is over the port's
// HUPCL is as it was before the test, set as a serial port's is by default,
// so a crash later still drops the line.
TEST_F(EndToEndTest, HupclIsAsBeforeAfterAnInvertedTestPtt)
{
    termios settings{};
    ASSERT_EQ(::tcgetattr(ptyMaster, &settings), 0);
    settings.c_cflag |= HUPCL;
    ASSERT_EQ(::tcsetattr(ptyMaster, TCSANOW, &settings), 0);
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), comSettings()), showingControls());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForRts(0, false, 5s));
    const bool before = hangsUpOnClose();
    EXPECT_TRUE(before) << "the opening with normal polarity keeps HUPCL";

    const QString dialog = openSetup(zarvo, window);
    const std::optional<QRect> testPtt = control(QStringLiteral("ZARVO setup"), QStringLiteral("button"),
                                                 QStringLiteral("Test PTT"));
    ASSERT_TRUE(testPtt);
    // The polarity's list: its popup, the next entry.
    ASSERT_TRUE(clickControl(dialog, QStringLiteral("list"), QStringLiteral("Keyed = line on")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    press(dialog, testPtt->center());
    EXPECT_TRUE(waitUntil([&] { return !hangsUpOnClose(); }, 3s)) << "the inverted test clears HUPCL";
    releaseButton();
    ASSERT_TRUE(clickControl(dialog, QStringLiteral("button"), QStringLiteral("Cancel")));
    ASSERT_TRUE(waitActive(window));
    EXPECT_TRUE(waitUntil([&] { return hangsUpOnClose() == before; }, 3s));
    EXPECT_EQ(hangsUpOnClose(), before);
    EXPECT_FALSE(lastLevels()->rts);
    end(zarvo, window, Ending::CloseWindow);
}

// Setup OK with a CAT port where nothing listens, then "Auto PTT": the
// opening fails and is reported once; through the transmit period the field
// shows the keyed colour only with the trouble mark, and its hint says "CAT is not
// set up: ..."; once a rig listens there, the output is set up again while
// the transmit is wanted (every 5 s) and the rig is keyed; the mark goes
// once the rig has also followed the release at the period's end.
TEST_F(CatEndToEndTest, CatSettingsThatDoNotOpenAreShownSoAndTriedAgainWhileTransmitIsWanted)
{
    QProcess zarvo;
    const QString window = startOnRig(zarvo, showingControls());
    ASSERT_FALSE(window.isEmpty());
    const quint16 laterPort = zarvo::freePort();
    ASSERT_NE(laterPort, 0);
    const QString laterAddress = QStringLiteral("localhost:%1").arg(laterPort);

    const QString dialog = openSetup(zarvo, window); // on the CAT page: the output listed
    ASSERT_TRUE(retype(dialog, rigctld->address(), laterAddress));
    const qsizetype shown = readFile(windowTexts).size();
    ASSERT_TRUE(clickControl(dialog, QStringLiteral("button"), QStringLiteral("OK")));
    ASSERT_TRUE(closeErrorBox(zarvo, "Cannot open rig model 2 (Hamlib NET rigctl) at " + laterAddress, shown));
    ASSERT_TRUE(waitActive(window));

    const double periodStart = clickAutoPttInReceivePeriod(window);
    waitForMoment([&](double t) { return t > periodStart + 0.5; });
    const std::optional<FieldLook> wanted = look(window);
    ASSERT_TRUE(wanted);
    EXPECT_TRUE(wanted->red && wanted->trouble) << *wanted;
    const QString hint = clockHint(window);
    EXPECT_TRUE(hasLineStarting(hint, "CAT is not set up: Cannot open rig model 2 (Hamlib NET rigctl) at " + laterAddress))
        << hint.toStdString();

    zarvo::Rigctld later(laterPort);
    ASSERT_TRUE(later.start());
    // The rig is keyed within the transmit period; the field keeps the
    // trouble mark with the keyed colour, as the outage ends only once the
    // rig has followed a key and then its release.
    const double periodEnd = periodStart + kPeriodSeconds;
    EXPECT_TRUE(waitUntil([&] { return rigKeyed(later) == true; },
                          std::chrono::milliseconds(qint64((periodEnd - 1 - now()) * 1000))))
        << "the rig that came up was keyed within the transmit period";
    const std::optional<FieldLook> keyed = look(window);
    ASSERT_TRUE(keyed);
    EXPECT_TRUE(keyed->red && keyed->trouble) << *keyed;
    // Released at the period's end: the outage is over, and the field
    // shows the released colour without the mark.
    const std::optional<FieldLook> over = waitForLook(window, [](const FieldLook& seen) {
        return seen.green && !seen.trouble;
    }, std::chrono::milliseconds(qint64((periodEnd + 4 - now()) * 1000)));
    ASSERT_TRUE(over) << lookText(window);
    EXPECT_EQ(rigKeyed(later), false) << "released at the period's end";
    end(zarvo, window, Ending::CloseWindow);
    EXPECT_EQ(rigKeyed(later), false) << "released when the program ended";
}

// rigctld stopped while the rig is keyed. Esc, given in the same period,
// wants the rig released; the release does not come back within its bound,
// and the field shows that (released colour, trouble mark, "CAT is not following")
// before the period ends. In a second run, with a TX watchdog of a minute
// and rigctld stopped across the period's end, the watchdog still stops
// automatic keying a minute after "PTT Now". In both the clock goes on, and
// closing the window or SIGTERM ends the process within 3 s, saying that
// the release was not confirmed.
TEST_F(CatEndToEndTest, AStoppedRigctldHoldsNeitherEscTheWatchdogNorTheEnd)
{
    {
        SCOPED_TRACE("Esc, then closing the window");
        QProcess zarvo;
        const QString window = startOnRig(zarvo, showingTexts(), QStringLiteral("esc"));
        ASSERT_FALSE(window.isEmpty());
        const size_t mark = rig().size();
        expectEscActsOnATroubledOutput(zarvo, window, [&] {
            ASSERT_TRUE(waitForLevel(rig, mark, true, 3s)) << "the rig is keyed";
            rigctld->suspend();
        }, QStringLiteral("CAT "), QStringLiteral("CAT is not following: CAT "));
        EXPECT_LT(timedEnd(zarvo, window, Ending::CloseWindow).value_or(10), 3.0);
        EXPECT_TRUE(standardError(dir.filePath(QStringLiteral("esc")))
                        .contains("zarvo: the release of CAT was not confirmed"));
        rigctld->resume();
    }
    {
        SCOPED_TRACE("the TX watchdog, then SIGTERM");
        QProcess zarvo;
        const QString window = startOnRig(zarvo, showingTexts(), QStringLiteral("watchdog"), "TxWatchdog=1\n");
        ASSERT_FALSE(window.isEmpty());
        waitForMoment(isEarlyMoment);
        const size_t mark = rig().size();
        const double clicked = click(window, kPttNow);
        ASSERT_TRUE(waitForLevel(rig, mark, true, 3s)) << "the rig is keyed";
        rigctld->suspend();
        const double periodEnd = nextBoundary(clicked);
        const qsizetype shown = readFile(windowTexts).size();
        waitForMoment([&](double t) { return t > periodEnd; });
        ASSERT_TRUE(closeErrorBox(zarvo, QStringLiteral("CAT "), shown))
            << "the release at the period's end is not confirmed";
        waitForMoment([&](double t) { return t > clicked + 60 + 2; });
        const QString hint = clockHint(window);
        EXPECT_TRUE(hasLineStarting(hint, QStringLiteral("CAT is not following: "))) << hint.toStdString();
        EXPECT_TRUE(hint.contains(QLatin1String("The TX watchdog stopped automatic keying at ")))
            << hint.toStdString();
        const std::optional<FieldLook> seen = look(window);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->green && seen->trouble) << *seen;
        expectClockRuns(window);
        EXPECT_LT(timedEnd(zarvo, window, Ending::Terminate).value_or(10), 3.0);
        EXPECT_EQ(zarvo.exitCode(), 128 + SIGTERM);
        EXPECT_TRUE(standardError(dir.filePath(QStringLiteral("watchdog")))
                        .contains("zarvo: the release of CAT was not confirmed"));
    }
}

// Outputs that cannot be set up, where a device call could wait: a CM108
// device that is a FIFO (opened without waiting, so it fails at once) and a
// CAT host whose name lookup takes 40 s (cut off at the opening's 2 s). The
// window takes input, "PTT Now" and Esc show the wanted colour with the trouble mark,
// the hint says why, the clock goes on, and closing the window and SIGTERM
// each end the process within 3 s.
TEST_F(EndToEndTest, AnOutputThatCannotBeSetUpHoldsNeitherTheWindowNorTheEnd)
{
    const QString fifo = dir.filePath(QStringLiteral("hidraw-fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString slowHost = QStringLiteral("40000.zarvo-lookup:4532");
    struct Case {
        const char* name;
        QByteArray settings;
        QProcessEnvironment extra;
        QString failure; // the error box's text at start
        QString hint;
        QString reason; // in the hint, after its start
    };
    const Case cases[] = {
        {"CM108 on a FIFO", outputSettings(12, "[CM108]\nDevice=" + fifo.toLocal8Bit() + "\nPin=3\n"),
         showingTexts(), "Cannot open the CM108 interface " + fifo,
         "CM108 is not set up: Cannot open the CM108 interface " + fifo, QString()},
        {"CAT at a host whose lookup hangs",
         outputSettings(11, "[CAT]\nModel=2\nPort=" + slowHost.toLatin1() + "\nSpeed=0\n"),
         preloading(ZARVO_SLOW_LOOKUP_SHIM), QStringLiteral("Cannot open rig model 2"),
         QStringLiteral("CAT is not set up: Cannot open rig model 2"), QStringLiteral("name lookup")},
    };
    int run = 0;
    for (const Case& test : cases) {
        for (const Ending ending : {Ending::Terminate, Ending::CloseWindow}) {
            SCOPED_TRACE(std::string(test.name) + (ending == Ending::Terminate ? ", SIGTERM" : ", closing"));
            QProcessEnvironment extra = showingTexts();
            extra.insert(test.extra);
            QFile::remove(windowTexts);
            QProcess zarvo;
            const QString window = startFailing(zarvo, install(QStringLiteral("station%1").arg(run++), test.settings),
                                                extra, test.failure);
            ASSERT_FALSE(window.isEmpty());
            expectEscActsOnATroubledOutput(zarvo, window, {}, {}, test.hint, test.reason);
            EXPECT_LT(timedEnd(zarvo, window, ending).value_or(10), 3.0);
        }
    }
}

// The clock field's hint on the running program names the kernel's view of
// the clock's synchronisation, read here the way the program reads it. The
// kernel's error bound grows between a time service's updates, so the hint
// may give any bound between the readings before and after the program's.
TEST_F(EndToEndTest, TheClockHintNamesThisMachinesClockSynchronisation)
{
    zarvo::KernelClockSync kernel;
    const zarvo::ClockSyncState before = kernel.read();
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), comSettings()), showingTexts());
    const QString window = readyWindow(zarvo);
    ASSERT_FALSE(window.isEmpty());
    const QString hint = clockHint(window);
    const zarvo::ClockSyncState after = kernel.read();

    QStringList expected;
    if (!before.synchronised || !after.synchronised) {
        expected << zarvo::describe(before).hint << zarvo::describe(after).hint;
    } else {
        using std::chrono::milliseconds;
        const auto bound = [](const zarvo::ClockSyncState& state) {
            return std::chrono::ceil<milliseconds>(state.maxError);
        };
        for (milliseconds ms = std::min(bound(before), bound(after));
             ms <= std::max(bound(before), bound(after)); ms += milliseconds(1)) {
            zarvo::ClockSyncState state = before;
            state.maxError = ms;
            expected << zarvo::describe(state).hint;
        }
    }
    std::cout << "[          ] the kernel's clock: " << zarvo::describe(after).hint.toStdString() << "\n";
    // The station's state first ("Auto PTT" is off at start), then the sync.
    const QStringList lines = hint.split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Auto PTT off")) << hint.toStdString();
    EXPECT_TRUE(expected.contains(lines.value(1))) << hint.toStdString();
    zarvo.terminate();
    EXPECT_TRUE(zarvo.waitForFinished(10000));
}

} // namespace

// [ZARVO] Scale=200: the window, its clock field, the field's band and the
// time's digits are twice their laid-out size, the digits whole inside the
// field, and the frame is the window manager's as at 100 %.
TEST_F(EndToEndTest, Scale200DoublesTheWindowAndItsClockField)
{
    QByteArray settings = comSettings();
    settings.replace("Top=30\n", "Top=30\nScale=200\n");
    QProcess zarvo;
    start(zarvo, install(QStringLiteral("station"), settings));
    const QString window = shownWindow(zarvo, QStringLiteral("^ZARVO$"));
    ASSERT_FALSE(window.isEmpty());
    // 70 pixels outside at 100 %, its frame the window manager's: twice the
    // client area that leaves.
    int width = 0, height = 0, frame = 0;
    const bool settled = waitUntil([&] {
        const QStringList extents =
            run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
        const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
        width = geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt();
        height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
        frame = extents.size() == 4 ? extents[0].trimmed().toInt() + extents[1].trimmed().toInt() : -1;
        return frame >= 0 && width == 2 * (70 - frame) && height == 2 * 175;
    }, 10s);
    EXPECT_TRUE(settled) << width << 'x' << height << " in a frame of " << frame;

    QProcess xwd;
    xwd.setProcessEnvironment(env);
    xwd.start(QStringLiteral("xwd"), {"-silent", "-id", window});
    ASSERT_TRUE(xwd.waitForFinished(15000));
    const std::optional<zarvo::test::XwdImage> picture = zarvo::test::readXwd(xwd.readAllStandardOutput());
    ASSERT_TRUE(picture);
    const QRect field(0, 0, 2 * kClockField.width(), 2 * kClockField.height());
    ASSERT_GE(picture->width, field.width());
    ASSERT_GE(picture->height, field.height() + 4);
    constexpr std::uint32_t kGreen = 0x00FF00, kBlack = 0x000000;
    const int bandTop = field.bottom() + 1 - 2 * kPeriodBandHeight;
    int green = 0;
    int inkTop = field.bottom(), inkBottom = 0;
    for (int y = field.top(); y < bandTop; ++y) {
        for (int x = field.left(); x <= field.right(); ++x) {
            green += picture->pixel(x, y) == kGreen;
            // The digits, between the corners' marks (7 pixels each at 100 %).
            if (x >= 16 && x < field.right() - 16 && picture->pixel(x, y) == kBlack) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    }
    EXPECT_GT(green, field.width() * (bandTop - field.top()) / 2) << "the released colour fills the doubled field";
    for (int x = 0; x < field.width(); x += 8)
        EXPECT_NE(picture->pixel(x, field.bottom() + 3), kGreen) << "the field ends at twice its height, x " << x;
    EXPECT_GE(inkBottom - inkTop + 1, 14) << "digits twice their 8 pixels' height or near it";
    EXPECT_GT(inkTop, field.top()) << "the digits whole, below the field's top";
    EXPECT_LT(inkBottom, bandTop) << "the digits whole, above the band";

    end(zarvo, window, Ending::Terminate);
}
