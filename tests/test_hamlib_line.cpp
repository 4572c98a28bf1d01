// SPDX-License-Identifier: GPL-3.0-or-later
// The CAT output against Hamlib: a real rigctld (dummy rig 1, keyed by
// command) on a free localhost port, started and ended by each test, reached
// as model 2; its PTT state is read back with rigctl, a separate client, as
// an operator would. The dummy rig opened directly covers the models whose
// own setting has no PTT command. Hamlib is the library the program loads
// at run time; name lookups of "<ms>.zarvo-lookup" take that long
// (support/slow_lookup.c, preloaded).
#include "HamlibCatLine.h"

#include "Error.h"
#include "NetworkReach.h"
#include "support/Outcomes.h"
#include "support/Rigctld.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// A dead or stopped rigctld must fail a command within Hamlib's network
// timeout as set by the line, far below Hamlib's own 10 s; the margin covers
// a loaded machine.
constexpr const char* kHamlibCategory = "zarvo.hamlib";

constexpr auto kPromptly = HamlibCatLine::kNetworkTimeout + 1500ms;

class CatThroughRigctld : public ::testing::Test {
protected:
    void SetUp() override
    {
        const quint16 port = freePort();
        ASSERT_NE(port, 0) << "no free localhost port";
        rigctld_ = std::make_unique<Rigctld>(port);
        ASSERT_TRUE(rigctld_->start()) << "rigctld (package libhamlib-utils) did not start";
    }

    CatSettings settings() const { return CatSettings{2, rigctld_->address(), 0}; }

    std::unique_ptr<Rigctld> rigctld_;
};

using test::errorOf;

TEST_F(CatThroughRigctld, KeyAndReleaseReachTheRig)
{
    HamlibCatLine line(settings());
    line.open();
    ASSERT_TRUE(line.isOpen());
    EXPECT_EQ(rigctld_->ptt(), "0");

    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
    line.setKeyed(false);
    EXPECT_EQ(rigctld_->ptt(), "0");
    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
}

TEST_F(CatThroughRigctld, CloseReleasesAKeyedRigBeforeItDisconnects)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    ASSERT_EQ(rigctld_->ptt(), "1");

    line.close();
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(rigctld_->ptt(), "0");
    EXPECT_NO_THROW(line.close());
}

TEST_F(CatThroughRigctld, DestroyingAKeyedLineReleasesTheRig)
{
    {
        HamlibCatLine line(settings());
        line.open();
        line.setKeyed(true);
        ASSERT_EQ(rigctld_->ptt(), "1");
    }
    EXPECT_EQ(rigctld_->ptt(), "0");
}

TEST_F(CatThroughRigctld, KilledRigctldFailsTheNextCommandAndTheLineOpensAgainOnceItIsBack)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    rigctld_->kill();

    QElapsedTimer elapsed;
    elapsed.start();
    const std::string error = errorOf([&] { line.setKeyed(false); });
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kPromptly).count());
    EXPECT_EQ(error, "CAT rig model 2 (Hamlib NET rigctl) at " + rigctld_->address().toStdString()
                         + " did not take the release command: IO error");

    elapsed.restart();
    line.close();
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kPromptly).count());
    EXPECT_FALSE(line.isOpen());

    ASSERT_TRUE(rigctld_->start());
    line.open();
    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
    line.close();
    EXPECT_EQ(rigctld_->ptt(), "0");
}

TEST_F(CatThroughRigctld, StoppedRigctldFailsTheNextCommandWithinTheNetworkTimeout)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    rigctld_->suspend();

    QElapsedTimer elapsed;
    elapsed.start();
    const std::string error = errorOf([&] { line.setKeyed(false); });
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kPromptly).count());
    EXPECT_NE(error.find("did not take the release command: communication timed out"), std::string::npos)
        << error;

    elapsed.restart();
    line.close(); // one more release, which times out too
    EXPECT_LT(elapsed.elapsed(), 2 * std::chrono::milliseconds(kPromptly).count());
    EXPECT_FALSE(line.isOpen());
}

// Stands between the line and the real rigctld: passes every command on and
// every answer back, except a PTT query ("t", with or without a VFO), which
// it counts and, when given `pttAnswer`, answers itself: "0\n" as a rig
// that ignores the key command, "1\n" as one that ignores the release.
class RigctldFront {
public:
    RigctldFront(quint16 upstream, std::optional<QByteArray> pttAnswer)
        : upstream_(upstream), pttAnswer_(std::move(pttAnswer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(listener_, 8) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RigctldFront()
    {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& relay : relays_)
            relay.join();
        ::close(listener_);
    }
    RigctldFront(const RigctldFront&) = delete;
    RigctldFront& operator=(const RigctldFront&) = delete;

    QString address() const { return QStringLiteral("localhost:%1").arg(port_); }
    int pttQueries() const { return pttQueries_; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }
    static bool sendAll(int fd, const QByteArray& bytes)
    {
        return ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    void acceptLoop()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(upstream_);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            relays_.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    void relay(int client, int server)
    {
        QByteArray pending; // the client's bytes after its last full line
        char buffer[4096];
        while (!stop_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            if (fds[1].revents != 0) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0 || !sendAll(client, QByteArray(buffer, n)))
                    break;
            }
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                pending.append(buffer, n);
                for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
                    const QByteArray line = pending.left(end + 1);
                    pending.remove(0, end + 1);
                    const QByteArray command = line.trimmed();
                    const bool pttQuery = command == "t" || command.startsWith("t ");
                    pttQueries_ += pttQuery;
                    if (!(pttQuery && pttAnswer_ ? sendAll(client, *pttAnswer_) : sendAll(server, line)))
                        break;
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    quint16 upstream_;
    std::optional<QByteArray> pttAnswer_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<int> pttQueries_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> relays_; // the acceptor's own, joined once it has ended
};

// A key and a release are read back before they count: the dummy rig reads
// as asked at once.
TEST_F(CatThroughRigctld, AKeyAndAReleaseAreConfirmedByReadingThemBack)
{
    RigctldFront front(rigctld_->address().section(u':', 1).toUShort(), std::nullopt);
    HamlibCatLine line(CatSettings{2, front.address(), 0});
    line.open();
    line.setKeyed(true);
    EXPECT_GE(front.pttQueries(), 1);
    EXPECT_EQ(rigctld_->ptt(), "1");
    const int queries = front.pttQueries();
    line.setKeyed(false);
    EXPECT_GT(front.pttQueries(), queries) << "the release is read back";
    EXPECT_EQ(rigctld_->ptt(), "0");
}

// A rig (or a link that answers for it) that takes the release command and
// goes on reading keyed: after the confirmation's bound the release fails,
// naming the reason.
TEST_F(CatThroughRigctld, ARigThatStillReadsKeyedFailsTheReleaseWithinTheConfirmationBound)
{
    RigctldFront front(rigctld_->address().section(u':', 1).toUShort(), QByteArray("1\n"));
    HamlibCatLine line(CatSettings{2, front.address(), 0});
    line.open();
    line.setKeyed(true);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(errorOf([&] { line.setKeyed(false); }),
              "CAT rig model 2 (Hamlib NET rigctl) at " + front.address().toStdString()
                  + " reads back keyed: the rig did not take the release command");
    EXPECT_GE(elapsed.elapsed(), std::chrono::milliseconds(HamlibCatLine::kConfirmBound).count());
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(line.commandBound()).count());
    EXPECT_GE(front.pttQueries(), 3) << "read again within the bound";
    line.close();
}

// A rig that ignores the key command keeps reading released: after the
// confirmation's bound the key fails, naming the reason, and the rig is
// released, should the key come late.
TEST_F(CatThroughRigctld, ARigThatIgnoresTheKeyFailsTheKeyWithinTheConfirmationBound)
{
    RigctldFront front(rigctld_->address().section(u':', 1).toUShort(), QByteArray("0\n"));
    HamlibCatLine line(CatSettings{2, front.address(), 0});
    line.open();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(errorOf([&] { line.setKeyed(true); }),
              "CAT rig model 2 (Hamlib NET rigctl) at " + front.address().toStdString()
                  + " reads back released: the rig did not take the key command");
    EXPECT_GE(elapsed.elapsed(), std::chrono::milliseconds(HamlibCatLine::kConfirmBound).count());
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(line.commandBound()).count());
    EXPECT_GE(front.pttQueries(), 2) << "read again within the bound";
    EXPECT_EQ(rigctld_->ptt(), "0");
    line.close();
}

TEST(CatLine, OpeningWhereNothingListensNamesModelPortAndCause)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("localhost:%1").arg(port);
    HamlibCatLine line(CatSettings{2, address, 0});

    EXPECT_EQ(errorOf([&] { line.open(); }),
              "Cannot open rig model 2 (Hamlib NET rigctl) at " + address.toStdString()
                  + ": connection refused");
    EXPECT_FALSE(line.isOpen());
}

TEST(CatLine, OpeningErrorsNameTheCause)
{
    struct Case {
        const char* name;
        CatSettings settings;
        std::string error;
    };
    const Case cases[] = {
        {"unknown model", {99999, QStringLiteral("localhost:4532"), 0},
         "Cannot open rig model 99999: Hamlib knows no such model"},
        // A serial rig (Yaesu FT-817) on a device that is not there; Hamlib
        // tries the device a few times before it gives up.
        {"missing serial device", {1020, QStringLiteral("/dev/zarvo-no-such-tty"), 38400},
         "Cannot open rig model 1020 (Yaesu FT-817) at /dev/zarvo-no-such-tty: no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HamlibCatLine line(c.settings);
        EXPECT_EQ(errorOf([&] { line.open(); }), c.error);
        EXPECT_FALSE(line.isOpen());
        EXPECT_NE(errorOf([&] { line.setKeyed(false); }).find("it is not open"), std::string::npos);
    }
}

// A name lookup that takes its time within the opening's bound is waited
// for, and Hamlib connects to the address it found: the name is looked up
// once, by the line, never again by Hamlib.
TEST_F(CatThroughRigctld, SlowLookupWithinTheBoundReachesTheRigByTheAddressFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("lookups"));
    qputenv("ZARVO_LOOKUP_LOG", QFile::encodeName(log));
    const QString port = rigctld_->address().section(u':', 1);
    HamlibCatLine line(CatSettings{2, QStringLiteral("300.zarvo-lookup:") + port, 0});
    line.open();
    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
    line.close();
    qunsetenv("ZARVO_LOOKUP_LOG");
    EXPECT_EQ(test::logLines(log), std::vector<std::string>{"300.zarvo-lookup"});
}

// 127.0.0.1:<port> where the connection is never taken: the listener's
// queue of connections not yet accepted is full, so the kernel drops the
// next one's first packet, as a host behind a dropping firewall would.
class SilentListener {
public:
    SilentListener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        // The one connection a queue of length 0 holds.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&address), size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        for (const int fd : {filler_, listener_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; } // 0 when it could not be set up

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// Hamlib would wait for the resolver's retries or the kernel's connect
// timeout (minutes); the opening fails within its bound instead, and says why.
TEST(CatLine, NetworkOpeningFailsWithinItsBoundWhenTheLookupOrTheHostDoesNotAnswer)
{
    SilentListener silent;
    ASSERT_NE(silent.port(), 0) << "no listener on 127.0.0.1";
    struct Case {
        const char* name;
        QString port;
        std::string reason;
    };
    const Case cases[] = {
        {"name lookup that hangs", QStringLiteral("30000.zarvo-lookup:4532"), "name lookup took longer than 2 s"},
        {"host that does not answer", QStringLiteral("127.0.0.1:%1").arg(silent.port()), "connection timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HamlibCatLine line(CatSettings{2, c.port, 0});
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(errorOf([&] { line.open(); }),
                  "Cannot open rig model 2 (Hamlib NET rigctl) at " + c.port.toStdString() + ": " + c.reason);
        EXPECT_LT(elapsed.elapsed(), 3000);
        EXPECT_FALSE(line.isOpen());
    }
}

TEST(NetworkPort, SplitsHostAndPortAsTheUserWritesThem)
{
    struct Case {
        const char* text;
        HostAndPort expected;
    };
    const Case cases[] = {
        {"localhost:4532", {"localhost", 4532}},
        {"radio.lan", {"radio.lan", 4532}},
        {"192.0.2.7:4533", {"192.0.2.7", 4533}},
        {"[::1]:4600", {"::1", 4600}},
        {"[::1]", {"::1", 4532}},
        {"fe80::1", {"fe80::1", 4532}},
        {":4534", {"", 4534}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitHostAndPort(QLatin1String(c.text), 4532), c.expected);
    }
    EXPECT_EQ(errorOf([] { splitHostAndPort(QStringLiteral("localhost:rigctld"), 4532); }),
              "the port \"rigctld\" is not a number from 1 to 65535");
    EXPECT_EQ(errorOf([] { splitHostAndPort(QStringLiteral("[::1]:70000"), 4532); }),
              "the port \"70000\" is not a number from 1 to 65535");
}

// An IPv6 address in brackets is reached, and handed on in brackets, as
// Hamlib reads a port.
TEST(NetworkPort, ReachesAnIpv6AddressInBrackets)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "this system has no IPv6 loopback: " << server.errorString().toStdString();
    const NetworkReach reach(splitHostAndPort(QStringLiteral("[::1]:%1").arg(server.serverPort()), 4532),
                             NetworkReach::Transport::Stream, 2s);
    EXPECT_EQ(reach.numericPort(), QStringLiteral("[::1]:%1").arg(server.serverPort()));
    EXPECT_TRUE(server.waitForNewConnection(3000));
}

// Model 1's own setting has no PTT at all; the line keys it by command.
TEST(CatLine, DummyRigKeysByCommand)
{
    HamlibCatLine line(CatSettings{1, QString(), 0});
    line.open();
    EXPECT_NO_THROW(line.setKeyed(true));
    EXPECT_NO_THROW(line.setKeyed(false));
    line.close();
    EXPECT_FALSE(line.isOpen());
}

// Hamlib prints its messages to stderr unless told otherwise; the failures
// above make it report errors, none of which may reach the terminal unless
// the user turns the logging category on.
TEST(CatLine, HamlibPrintsNothingToTheTerminal)
{
    if (QLoggingCategory(kHamlibCategory, QtWarningMsg).isDebugEnabled())
        GTEST_SKIP() << "QT_LOGGING_RULES turns Hamlib's messages on, as debug output of " << kHamlibCategory;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString capture = dir.filePath(QStringLiteral("stderr"));
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    {
        HamlibCatLine refused(CatSettings{2, QStringLiteral("localhost:%1").arg(freePort()), 0});
        errorOf([&] { refused.open(); });
        HamlibCatLine dummy(CatSettings{1, QString(), 0});
        dummy.open();
        dummy.setKeyed(true);
        dummy.close();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    QFile printed(capture);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.readAll().toStdString(), "");
}

} // namespace
} // namespace zarvo
