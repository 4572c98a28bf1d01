// SPDX-License-Identifier: GPL-3.0-or-later
// The real serial component against pseudo-terminals. A pseudo-terminal has
// no modem lines, so the test program runs with support/modem_lines.c
// preloaded: it emulates RTS and DTR per descriptor and logs every change as
// "<device> RTS=<0|1> DTR=<0|1>" to the file named by ZARVO_MODEM_LOG, which
// each test points at a log of its own.
#include "SerialPortComponent.h"
#include "SerialLine.h"

#include "Error.h"
#include "support/Fifo.h"
#include "support/Outcomes.h"
#include "PttOutput.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace zarvo {
namespace {

const std::string kMissing = "ie_BadId - Specified comport doesn't exist";
const std::string kHeld = "ie_Open - device already open";

// A file descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The master side of a pseudo-terminal; its slave stands in for the serial
// device. Closing the master hangs the slave up and removes its device node,
// as pulling a USB adapter does to its tty.
class PseudoTerminal {
public:
    PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_.isValid() && ::grantpt(master_.get()) == 0 && ::unlockpt(master_.get()) == 0) {
            if (const char* name = ::ptsname(master_.get()))
                slave_ = name;
        }
    }

    bool isValid() const { return master_.isValid() && !slave_.empty(); }
    const std::string& slavePath() const { return slave_; }
    QString slave() const { return QString::fromStdString(slave_); }

    // The slave's settings: on a pseudo-terminal the master reads them.
    termios slaveSettings() const
    {
        termios settings {};
        EXPECT_EQ(::tcgetattr(master_.get(), &settings), 0) << std::strerror(errno);
        return settings;
    }
    void setSlaveSettings(const termios& settings)
    {
        ASSERT_EQ(::tcsetattr(master_.get(), TCSANOW, &settings), 0) << std::strerror(errno);
    }

    void closeMaster() { master_.close(); }

private:
    Descriptor master_;
    std::string slave_;
};

// The descriptor of this process that is open on `device`, if any.
std::optional<int> descriptorOpenOn(const std::string& device)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == fs::path(device))
            return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
}

// The opening fails with `message`, and a second line that names the entry
// and its device (`device`, when given).
void expectOpeningFails(SerialPortComponent& port, const std::string& message,
                        std::optional<QString> device = std::nullopt)
{
    try {
        port.SetOpen(true);
        ADD_FAILURE() << "the port opened; expected \"" << message << "\"";
    } catch (const Error& error) {
        const std::string text = error.what();
        const std::size_t lineEnd = text.find('\n');
        EXPECT_EQ(text.substr(0, lineEnd), message);
        ASSERT_NE(lineEnd, std::string::npos) << "no line that names the device: " << text;
        const std::string named = text.substr(lineEnd + 1);
        EXPECT_EQ(named.rfind("COM" + std::to_string(port.ComNumber()) + " is ", 0), 0u) << named;
        if (device) {
            EXPECT_EQ(named, QStringLiteral("COM%1 is %2")
                                 .arg(port.ComNumber())
                                 .arg(device->isEmpty() ? QStringLiteral("no device") : *device)
                                 .toStdString());
        }
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_NO_THROW(port.SetOpen(false));
}

class SerialPortComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(pty_.isValid()) << "no pseudo-terminal: " << std::strerror(errno);
        ASSERT_EQ(::setenv("ZARVO_MODEM_LOG", QFile::encodeName(logPath()).constData(), 1), 0);

        Descriptor probe(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        int lines = 0;
        ASSERT_EQ(::ioctl(probe.get(), TIOCMGET, &lines), 0)
            << "the pseudo-terminal has no modem lines: run this program through ctest, which "
               "preloads the zarvo_modem_lines library";
    }

    SerialPortComponent::DeviceResolver resolveTo(const QString& device) const
    {
        return [device](int) { return device; };
    }

    QString logPath() const { return dir_.filePath(QStringLiteral("modem.log")); }

    std::vector<std::string> logLines() const { return test::logLines(logPath()); }

    // The port's levels now: the last change logged, or both lines on, as
    // the opening raises them, when none was.
    std::string levelsNow() const
    {
        const std::vector<std::string> lines = logLines();
        return lines.empty() ? levels(1, 1) : lines.back();
    }

    // The log line for the slave at the given levels.
    std::string levels(int rts, int dtr) const
    {
        return pty_.slavePath() + " RTS=" + std::to_string(rts) + " DTR=" + std::to_string(dtr);
    }

    QTemporaryDir dir_;
    PseudoTerminal pty_;
};

TEST_F(SerialPortComponentTest, OpensAndClosesOnRequestAndClosingTwiceIsHarmless)
{
    {
        SerialPortComponent port(resolveTo(pty_.slave()));
        EXPECT_NO_THROW(port.SetOpen(false)) << "closing a port never opened";
        EXPECT_FALSE(port.isOpen());

        port.SetComNumber(1);
        port.SetOpen(true);
        EXPECT_TRUE(port.isOpen());
        EXPECT_TRUE(descriptorOpenOn(pty_.slavePath()));

        port.SetOpen(false);
        EXPECT_FALSE(port.isOpen());
        EXPECT_FALSE(descriptorOpenOn(pty_.slavePath()));
        EXPECT_NO_THROW(port.SetOpen(false));
        EXPECT_FALSE(port.isOpen());

        port.SetOpen(true);
        EXPECT_TRUE(port.isOpen());
    }
    EXPECT_FALSE(descriptorOpenOn(pty_.slavePath())) << "the destructor closes an open port";
    SerialPortComponent next(resolveTo(pty_.slave()));
    EXPECT_NO_THROW(next.SetOpen(true)) << "a destroyed component leaves no lock behind";
}

TEST_F(SerialPortComponentTest, OpensWriteOnlyAt19200_8N1WithoutFlowControlAndKeepsHupcl)
{
    termios before = pty_.slaveSettings();
    before.c_cflag |= HUPCL;
    pty_.setSlaveSettings(before);

    SerialPortComponent port(resolveTo(pty_.slave()));
    port.SetOpen(true);

    const std::optional<int> fd = descriptorOpenOn(pty_.slavePath());
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_ACCMODE, O_WRONLY);

    const termios open = pty_.slaveSettings();
    EXPECT_EQ(::cfgetospeed(&open), speed_t(B19200));
    EXPECT_EQ(open.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(open.c_cflag & PARENB, 0u);
    EXPECT_EQ(open.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(open.c_cflag & CRTSCTS, 0u) << "hardware flow control would drive RTS";
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_NE(open.c_cflag & HUPCL, 0u) << "the kernel must drop RTS if the program dies";

    port.SetOpen(false);
    EXPECT_NE(pty_.slaveSettings().c_cflag & HUPCL, 0u) << "closing must not clear HUPCL";
}

// HUPCL stays on the device between openings. An inverted line's opening
// clears it, so the next opening with the hang-up on must set it again, or a
// crash with normal polarity would leave the line where it was. An opening
// that fails leaves the flag of the port's holder alone.
TEST_F(SerialPortComponentTest, HupclFollowsTheHangUpChoiceAtEveryOpening)
{
    const auto hupcl = [this] { return (pty_.slaveSettings().c_cflag & HUPCL) != 0; };
    termios settings = pty_.slaveSettings();
    settings.c_cflag |= HUPCL;
    pty_.setSlaveSettings(settings);

    SerialPortComponent port(resolveTo(pty_.slave()));
    port.SetHangUpOnClose(false);
    port.SetOpen(true);
    EXPECT_FALSE(hupcl());
    port.SetOpen(false);
    EXPECT_FALSE(hupcl()) << "an inverted line's port closes without hanging up";

    port.SetHangUpOnClose(true);
    port.SetOpen(true);
    EXPECT_TRUE(hupcl()) << "set again at the opening with the hang-up on";
    port.SetOpen(false);
    EXPECT_TRUE(hupcl()) << "closing keeps it set";

    port.SetOpen(true);
    SerialPortComponent other(resolveTo(pty_.slave()));
    other.SetHangUpOnClose(false);
    expectOpeningFails(other, kHeld);
    EXPECT_TRUE(hupcl()) << "a failed opening leaves the holder's flag";
}

TEST_F(SerialPortComponentTest, RemembersRtsWhileClosedAndAppliesItWithDtrOffAtEveryOpening)
{
    SerialPortComponent port(resolveTo(pty_.slave()));
    EXPECT_TRUE(port.RTS()) << "RTS is on at start";

    // The kernel raises both lines at opening (and the shim starts a
    // descriptor that way): DTR goes down, RTS stays at the remembered on.
    port.SetOpen(true);
    port.SetRTS(false);
    port.SetRTS(false);
    port.SetOpen(false);
    EXPECT_EQ(logLines(), (std::vector<std::string> {levels(1, 0), levels(0, 0)}));

    // While closed, only the remembered level changes.
    port.SetRTS(true);
    port.SetRTS(false);
    port.SetRTS(true);
    EXPECT_EQ(logLines().size(), 2u);
    EXPECT_TRUE(port.RTS());

    port.SetOpen(true);
    port.SetOpen(false);
    port.SetRTS(false);
    port.SetOpen(true);
    EXPECT_EQ(logLines(), (std::vector<std::string> {levels(1, 0), levels(0, 0),
                                                     levels(1, 0),
                                                     levels(1, 0), levels(0, 0)}));
    EXPECT_FALSE(port.RTS());
}

TEST_F(SerialPortComponentTest, SettingTheRememberedLevelAgainMakesNoSystemCall)
{
    SerialPortComponent port(resolveTo(pty_.slave()));
    port.SetOpen(true);
    const std::optional<int> fd = descriptorOpenOn(pty_.slavePath());
    ASSERT_TRUE(fd);

    // Lower RTS behind the component's back: a call that reached the device
    // would raise it again and show in the log.
    int rts = TIOCM_RTS;
    ASSERT_EQ(::ioctl(*fd, TIOCMBIC, &rts), 0);
    const std::vector<std::string> before = logLines();
    ASSERT_EQ(before.back(), levels(0, 0));

    port.SetRTS(true);
    EXPECT_EQ(logLines(), before);
    EXPECT_TRUE(port.RTS());
}

TEST_F(SerialPortComponentTest, ComNumberNamesTheDeviceAtTheNextOpeningOnly)
{
    EXPECT_EQ(SerialPortComponent::defaultDevice(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialPortComponent::defaultDevice(8), QStringLiteral("/dev/ttyS7"));

    std::vector<int> asked;
    const QString missing = dir_.filePath(QStringLiteral("no-such-device"));
    SerialPortComponent port([&](int comNumber) {
        asked.push_back(comNumber);
        return comNumber == 5 ? pty_.slave() : missing;
    });
    port.SetComNumber(5);
    EXPECT_EQ(port.ComNumber(), 5);
    port.SetOpen(true);
    ASSERT_TRUE(port.isOpen());

    port.SetComNumber(4);
    EXPECT_TRUE(port.isOpen());
    port.SetRTS(false);
    EXPECT_EQ(logLines().back(), levels(0, 0)) << "the open port stays on its device";

    port.SetOpen(false);
    expectOpeningFails(port, kMissing);
    EXPECT_EQ(asked, (std::vector<int> {5, 4}));
}

TEST_F(SerialPortComponentTest, ADeviceHeldByAnotherOpenerIsReportedAndFreedByItsClosing)
{
    SerialPortComponent first(resolveTo(pty_.slave()));
    SerialPortComponent second(resolveTo(pty_.slave()));
    first.SetOpen(true);

    expectOpeningFails(second, kHeld);
    // Also under another name: a lock file per name would let it through.
    const QString link = dir_.filePath(QStringLiteral("ttyCOM2"));
    ASSERT_TRUE(QFile::link(pty_.slave(), link));
    SerialPortComponent viaLink(resolveTo(link));
    expectOpeningFails(viaLink, kHeld);

    first.SetRTS(false);
    EXPECT_EQ(logLines().back(), levels(0, 0)) << "the holder keeps its line";

    first.SetOpen(false);
    EXPECT_NO_THROW(second.SetOpen(true));
    EXPECT_TRUE(second.isOpen());
}

TEST_F(SerialPortComponentTest, OpeningErrorsNameTheCause)
{
    const QString missing = dir_.filePath(QStringLiteral("no-such-device"));
    const QString dangling = dir_.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(missing, dangling));
    const QString regular = dir_.filePath(QStringLiteral("regular-file"));
    {
        QFile file(regular);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    struct Case {
        const char* what;
        QString device;
        std::string message;
    };
    const Case cases[] = {
        {"no such device", missing, kMissing},
        {"link to no device", dangling, kMissing},
        {"empty name", QString(), kMissing},
        // Not a terminal: Qt's own text, which is the system's.
        {"regular file", regular, std::strerror(ENOTTY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialPortComponent port(resolveTo(c.device));
        port.SetComNumber(2);
        expectOpeningFails(port, c.message, c.device);
    }
}

// Neither the opening that sets HUPCL nor Qt's waits on the device: a FIFO
// at its path fails at once as no terminal. Under a watchdog, so an opening
// that waits fails the test instead of hanging it.
TEST_F(SerialPortComponentTest, AFifoAsTheDeviceFailsTheOpeningAtOnce)
{
    using namespace std::chrono_literals;
    test::Fifo fifo(dir_.filePath(QStringLiteral("fifo")));
    ASSERT_TRUE(fifo.isValid());
    SerialPortComponent port(resolveTo(fifo.path()));
    EXPECT_EQ(test::errorWithin(5s, [&] { port.SetOpen(true); }, [&] { fifo.openReader(); }),
              std::string(std::strerror(ENOTTY)) + "\nCOM0 is " + fifo.path().toStdString());
    EXPECT_FALSE(port.isOpen());
}

// Opens `device` in a child process that has dropped to user and group
// nobody, and returns the error message (empty when it opened), or nullopt
// with `why` set when the privileges cannot be dropped.
std::optional<std::string> openAsNobody(const QString& device, std::string& why)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            report = std::string("!") + std::strerror(errno);
        } else {
            try {
                SerialPortComponent port([device](int) { return device; });
                port.SetComNumber(1);
                port.SetOpen(true);
            } catch (const Error& error) {
                report = std::string("=") + error.what();
            }
        }
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, std::size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not report";

    if (!report.empty() && report[0] == '!') {
        why = "cannot drop to user nobody: " + report.substr(1);
        return std::nullopt;
    }
    return report.empty() ? std::string() : report.substr(1);
}

TEST_F(SerialPortComponentTest, NoPermissionNamesTheDeviceAndTheUsualFix)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the device to a user shut out from it";
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr)
        GTEST_SKIP() << "this system has no group dialout";

    const std::string& device = pty_.slavePath();
    struct Case {
        const char* what;
        mode_t mode;
        std::string message;
    };
    const Case cases[] = {
        {"group may write", 0620,
         "No permission to open " + device
             + ": add your user to the group dialout (sudo usermod -aG dialout $USER) and log in"
               " again"},
        {"owner only", 0600,
         "No permission to open " + device
             + ": only its owner root may write to it; serial ports are usually writable for the"
               " group dialout, and your user needs to be in that group"},
    };
    ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0) << std::strerror(errno);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0) << std::strerror(errno);
        std::string why;
        const std::optional<std::string> message = openAsNobody(pty_.slave(), why);
        if (!message)
            GTEST_SKIP() << why;
        EXPECT_EQ(*message, c.message + "\nCOM1 is " + pty_.slave().toStdString());
    }
}

// The check a keyed line gets while nothing changes it: reading the modem
// lines of a device that went away closes the port.
TEST_F(SerialPortComponentTest, CheckingTheDeviceSeesItGoneWithoutALineChange)
{
    SerialPortComponent port(resolveTo(pty_.slave()));
    port.SetOpen(true);
    EXPECT_TRUE(port.checkDevice());
    EXPECT_TRUE(port.isOpen());
    pty_.closeMaster();
    EXPECT_FALSE(port.checkDevice());
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortComponentTest, ADeviceGoneWhileOpenLosesLineChangesQuietlyAndFailsTheNextOpening)
{
    // A descriptor of the test's own keeps the pseudo-terminal's number from
    // going to another one before the reopening below.
    const Descriptor keep(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(keep.isValid());

    SerialPortComponent port(resolveTo(pty_.slave()));
    port.SetOpen(true);
    port.SetRTS(false);
    pty_.closeMaster();
    const std::vector<std::string> before = logLines();

    EXPECT_NO_THROW(port.SetRTS(true));
    EXPECT_TRUE(port.RTS());
    EXPECT_FALSE(port.isOpen()) << "the component closes a port whose device is gone";
    EXPECT_NO_THROW(port.SetRTS(false));
    EXPECT_FALSE(port.RTS());
    EXPECT_EQ(logLines(), before);

    expectOpeningFails(port, kMissing);
}

TEST_F(SerialPortComponentTest, ADeletedDeviceLinkLeavesTheOpenPortWorkingAndFailsTheNextOpening)
{
    const QString link = dir_.filePath(QStringLiteral("ttyCOM1"));
    ASSERT_TRUE(QFile::link(pty_.slave(), link));
    SerialPortComponent port(resolveTo(link));
    port.SetOpen(true);
    ASSERT_TRUE(QFile::remove(link));

    EXPECT_NO_THROW(port.SetRTS(false));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(logLines().back(), levels(0, 0));

    port.SetOpen(false);
    expectOpeningFails(port, kMissing);
}

} // namespace
} // namespace zarvo

namespace zarvo {
namespace {

// Every choice of serial lines for a COM entry, on the real component: the
// levels at set-up (released right after the opening), keyed, released, and
// what a close leaves. An inverted entry clears the port's hang-up on close,
// so closing leaves its lines released; the others keep Linux's hang-up.
TEST_F(SerialPortComponentTest, LineOptionsGiveTheseLevelsFromSetUpToClose)
{
    using Line = SerialKeyLine;
    struct Case {
        const char* name;
        SerialLineOptions options;
        std::pair<int, int> released, keyed; // RTS, DTR
    };
    const Case cases[] = {
        {"RTS, keyed = on (the default)", {Line::Rts, true, false}, {0, 0}, {1, 0}},
        {"RTS, keyed = on, DTR held on", {Line::Rts, true, true}, {0, 1}, {1, 1}},
        {"RTS, keyed = off", {Line::Rts, false, false}, {1, 0}, {0, 0}},
        {"RTS, keyed = off, DTR held on", {Line::Rts, false, true}, {1, 1}, {0, 1}},
        {"DTR, keyed = on", {Line::Dtr, true, false}, {0, 0}, {0, 1}},
        {"DTR, keyed = on, RTS held on", {Line::Dtr, true, true}, {1, 0}, {1, 1}},
        {"DTR, keyed = off", {Line::Dtr, false, false}, {0, 1}, {0, 0}},
        {"DTR, keyed = off, RTS held on", {Line::Dtr, false, true}, {1, 1}, {1, 0}},
        {"both, keyed = on", {Line::Both, true, false}, {0, 0}, {1, 1}},
        {"both, keyed = off", {Line::Both, false, false}, {1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        termios settings = pty_.slaveSettings();
        settings.c_cflag |= HUPCL;
        pty_.setSlaveSettings(settings);

        SerialLine line(std::make_unique<SerialPortComponent>(resolveTo(pty_.slave())), 3, c.options);
        line.open();
        const std::string released = levels(c.released.first, c.released.second);
        EXPECT_EQ(levelsNow(), released) << "released from the opening on";
        line.setKeyed(true);
        EXPECT_EQ(levelsNow(), levels(c.keyed.first, c.keyed.second));
        line.setKeyed(false);
        EXPECT_EQ(levelsNow(), released);
        line.close();
        const bool inverted = !c.options.keyedLevel;
        EXPECT_EQ((pty_.slaveSettings().c_cflag & HUPCL) != 0, !inverted)
            << "an inverted entry's port does not hang up when it closes";
    }
}

} // namespace
} // namespace zarvo
