// SPDX-License-Identifier: GPL-3.0-or-later
// The rigctl front end against Debian's own client, rigctl -m 2 (Hamlib's
// network rig, as the programs that key through it use it), and against raw
// connections where a test needs bytes no client would send. The station is
// the recording fake: what it was asked, in order, is the evidence.

#include "RigctlServer.h"
#include "ServerSettings.h"
#include "support/FakeClientStation.h"
#include "support/RigctlClient.h"
#include "support/Printers.h"

#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace zarvo {
namespace {

using test::RigctlClient;

// rigctl with its commands on the command line, as a script would run it.
struct RigctlRun {
    QStringList out;
    QString err;
};
RigctlRun rigctlOnce(quint16 port, const QStringList& commands)
{
    QProcess rigctl;
    rigctl.start(QStringLiteral("rigctl"), QStringList{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                                       QStringLiteral("127.0.0.1:%1").arg(port)} + commands);
    rigctl.waitForFinished(10000);
    return {QString::fromLatin1(rigctl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QString::fromLatin1(rigctl.readAllStandardError())};
}

// A connection of the test's own, which sends what it is told.
class RawClient {
public:
    explicit RawClient(quint16 port, const QHostAddress& to = QHostAddress::LocalHost)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(to, port);
        socket.waitForConnected(5000);
    }
    // The answer up to its `lines`-th newline, or to `end`.
    QByteArray ask(const QByteArray& line, qsizetype lines = 1, const QByteArray& end = {})
    {
        socket.write(line + '\n');
        QByteArray answer;
        const QDeadlineTimer deadline(5s);
        while ((end.isEmpty() ? answer.count('\n') < lines : !answer.endsWith(end)) && !deadline.hasExpired()) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        return answer;
    }
    // Whether the server closed the connection within `bound`.
    bool closedByServer(std::chrono::milliseconds bound = 5s)
    {
        const QDeadlineTimer deadline(bound);
        while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(50);
            socket.readAll();
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    QString name() const { return clientName(socket.localAddress(), socket.localPort()); }
    QTcpSocket socket;
};

class RigctlServerTest : public ::testing::Test {
protected:
    void startServer(ServerSettings settings = {})
    {
        settings.port = 0;
        server = std::make_unique<RigctlServer>(settings, station);
        ASSERT_EQ(server->start(), QString());
        port = server->port();
    }

    FakeClientStation station;
    std::unique_ptr<RigctlServer> server;
    quint16 port = 0;
};

TEST_F(RigctlServerTest, PttIsAnsweredOnlyOnceTheStationConfirmsIt)
{
    startServer();
    station.holdKeys(true);
    RigctlClient client(port);
    client.send("T 1");
    client.send("t");
    ASSERT_TRUE(station.waitForCalls(1));
    const QString key = station.calls().at(0);
    ASSERT_TRUE(key.startsWith(QStringLiteral("key 127.0.0.1:"))) << key.toStdString();
    // Held by the station: neither the T 1 nor the t behind it is answered.
    EXPECT_FALSE(client.waitForLine(QStringLiteral("T 1"), 500ms)) << client.output().toStdString();
    EXPECT_FALSE(client.output().contains(QStringLiteral("t ")));
    // Another client is served meanwhile: the held key blocks nothing else.
    RawClient other(port);
    EXPECT_EQ(other.ask("f"), QByteArray("14074000\n"));

    station.confirmOne();
    EXPECT_TRUE(client.waitForLine(QStringLiteral("t 1"))) << client.output().toStdString();
    client.send("T 0");
    client.send("t");
    EXPECT_TRUE(client.waitForLine(QStringLiteral("t 0"))) << client.output().toStdString();
    const QString name = key.mid(4);
    EXPECT_EQ(station.calls(), (QStringList{QStringLiteral("key ") + name, QStringLiteral("release ") + name}));
}

TEST_F(RigctlServerTest, AKeyThatTheInhibitRefusesIsRejected)
{
    startServer();
    station.setInhibited(true);
    QSignalSpy events(server.get(), &RigctlServer::clientEvent);
    const RigctlRun run = rigctlOnce(port, {QStringLiteral("T"), QStringLiteral("1"), QStringLiteral("t")});
    // rigctl 4.5 prints its trace of the failed command, then the error,
    // on standard output; t's answer is the last line.
    const QString said = run.out.join(QLatin1Char('\n')) + run.err;
    EXPECT_TRUE(said.contains(QStringLiteral("Command rejected"))) << said.toStdString();
    ASSERT_FALSE(run.out.isEmpty());
    EXPECT_EQ(run.out.last(), QStringLiteral("0"));
    ASSERT_EQ(station.calls().size(), 1);
    EXPECT_TRUE(station.calls().at(0).startsWith(QStringLiteral("key ")));
    ASSERT_TRUE(events.wait(5000));
    EXPECT_TRUE(events.at(0).at(1).toString().endsWith(QStringLiteral(": the inhibit holds")));
}

TEST_F(RigctlServerTest, FrequencyModeVfoAndSplitReadBackAsSetByEveryClient)
{
    startServer();
    const RigctlRun set = rigctlOnce(port, {QStringLiteral("F"), QStringLiteral("7074000"), QStringLiteral("f"),
                                      QStringLiteral("M"), QStringLiteral("PKTUSB"), QStringLiteral("2800"),
                                      QStringLiteral("m"), QStringLiteral("V"), QStringLiteral("VFOB"),
                                      QStringLiteral("v"), QStringLiteral("S"), QStringLiteral("1"),
                                      QStringLiteral("VFOA"), QStringLiteral("s")});
    EXPECT_EQ(set.out, (QStringList{QStringLiteral("7074000"), QStringLiteral("PKTUSB"), QStringLiteral("2800"),
                                    QStringLiteral("VFOB"), QStringLiteral("1"), QStringLiteral("VFOA")}))
        << set.err.toStdString();
    const RigctlRun other = rigctlOnce(port, {QStringLiteral("f"), QStringLiteral("m")});
    EXPECT_EQ(other.out, (QStringList{QStringLiteral("7074000"), QStringLiteral("PKTUSB"), QStringLiteral("2800")}));
    EXPECT_TRUE(station.calls().isEmpty());
}

// The plain and extended forms as rigctld answers them, and the codes of
// what is refused or not served.
TEST_F(RigctlServerTest, AnswersInThePlainAndTheExtendedForms)
{
    startServer();
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"f", "14074000\n"},
        {"+f", "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        {";m", "get_mode:;Mode: USB;Passband: 3000;RPRT 0\n"},
        {"|F 14074000", "set_freq: 14074000|RPRT 0\n"},
        {"+t", "get_ptt:\nPTT: 0\nRPRT 0\n"},
        {",s", "get_split_vfo:,Split: 0,TX VFO: VFOA,RPRT 0\n"},
        {"\\get_powerstat", "1\n"},
        {"\\chk_vfo", "0\n"},
        {"+\\chk_vfo", "ChkVFO: 0\n"},
        {"\\set_vfo_opt 1", "RPRT 0\n"},
        {"F VFOA 14074000", "RPRT 0\n"}, // the VFO mode's form
        {"F abc", "RPRT -1\n"},
        {"T 7", "RPRT -1\n"},
        {"\\set_conf rig_pathname=/dev/ttyS0", "RPRT -9\n"},
        {"\\set_powerstat 0", "RPRT -9\n"},
        {"+\\set_powerstat 0", "set_powerstat: 0\nRPRT -9\n"},
        {"\\set_powerstat 1", "RPRT 0\n"},
        {"l RFPOWER", "RPRT -11\n"},
        {"\\get_vfo_info VFOA", "RPRT -11\n"},
    };
    RawClient client(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QByteArray expected(c.answer);
        EXPECT_EQ(client.ask(c.line, expected.count('\n')), expected);
    }
    const QByteArray dump = client.ask("\\dump_state", 0, "done\n");
    EXPECT_TRUE(dump.startsWith("1\n1\n0\n")) << dump.toStdString();
    EXPECT_TRUE(dump.endsWith("done\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("\nptt_type=0x1\n"));
    // q is answered, then the connection closes.
    EXPECT_EQ(client.ask("q"), QByteArray("RPRT 0\n"));
    EXPECT_TRUE(client.closedByServer());
    EXPECT_TRUE(station.calls().isEmpty());
}

TEST_F(RigctlServerTest, AKilledClientLetsGoOfTheStation)
{
    startServer();
    auto client = std::make_unique<RigctlClient>(port);
    client->send("T 1");
    client->send("t");
    ASSERT_TRUE(client->waitForLine(QStringLiteral("t 1"))) << client->output().toStdString();
    client->kill();
    ASSERT_TRUE(station.waitForCalls(2, 1s));
    const QString name = station.calls().at(0).mid(4);
    EXPECT_EQ(station.calls().at(1), QStringLiteral("release ") + name + QStringLiteral(" disconnected"));
    EXPECT_FALSE(station.confirmedKeyed());
}

// A client that falls silent while keyed, and one keyed for longer than a
// transmission may last: each is released, and told so by its next t.
TEST_F(RigctlServerTest, TheServerEndsAKeyThatOutstaysItsLimits)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds clientTimeout;
        std::chrono::milliseconds maxKeyed;
        const char* cause;
        const char* event;
    };
    const Case cases[] = {
        {"silent", 300ms, 30s, "silent", "No command from %1 for 0.3 s while keyed: released"},
        {"max keyed", 30s, 300ms, "max-keyed", "Keyed for %1 for 0.3 s: released"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClientStation fresh;
        ServerSettings settings;
        settings.port = 0;
        settings.clientTimeout = c.clientTimeout;
        settings.maxKeyed = c.maxKeyed;
        RigctlServer limited(settings, fresh);
        ASSERT_EQ(limited.start(), QString());
        QSignalSpy events(&limited, &RigctlServer::clientEvent);
        RawClient client(limited.port());
        ASSERT_EQ(client.ask("T 1"), QByteArray("RPRT 0\n"));
        const QDeadlineTimer deadline(5s);
        // The silent client says nothing; the other keeps asking.
        while (fresh.calls().size() < 2 && !deadline.hasExpired()) {
            if (c.maxKeyed < c.clientTimeout)
                client.ask("t");
            else
                QTest::qWait(50);
        }
        ASSERT_EQ(fresh.calls().size(), 2);
        EXPECT_EQ(fresh.calls().at(1), QStringLiteral("release %1 %2").arg(client.name(), QLatin1String(c.cause)));
        EXPECT_EQ(client.ask("t"), QByteArray("0\n"));
        ASSERT_TRUE(events.count() > 0 || events.wait(5000));
        EXPECT_EQ(events.at(0).at(1).toString(), QString::fromLatin1(c.event).arg(client.name()));
    }
}

// Esc (or the watchdog, the inhibit) ends a client's key at the station: the
// server then counts that client as keyed no more. Its t reads 0, its limits
// do not run on into a release of their own, its going asks for no release,
// and a T 1 of its own keys it anew.
TEST_F(RigctlServerTest, AKeyTheStationEndedIsEndedForTheServerToo)
{
    ServerSettings settings;
    settings.clientTimeout = 300ms;
    settings.maxKeyed = 300ms;
    startServer(settings);
    QSignalSpy events(server.get(), &RigctlServer::clientEvent);
    auto client = std::make_unique<RawClient>(port);
    const QString name = client->name();
    ASSERT_EQ(client->ask("T 1"), QByteArray("RPRT 0\n"));
    station.endKeys(QStringLiteral("Esc"));
    QTRY_VERIFY(!events.isEmpty());
    EXPECT_EQ(events.at(0).at(1).toString(), QStringLiteral("Released for %1: Esc").arg(name));
    EXPECT_EQ(client->ask("t"), QByteArray("0\n"));
    QTest::qWait(800); // past both limits, silent
    EXPECT_EQ(events.count(), 1) << "no limit of a key already ended";
    EXPECT_EQ(station.calls(), QStringList{QStringLiteral("key ") + name});

    ASSERT_EQ(client->ask("T 1"), QByteArray("RPRT 0\n"));
    EXPECT_EQ(client->ask("t"), QByteArray("1\n"));
    station.endKeys(QStringLiteral("TX inhibited: COM1:CTS is asserted"));
    QTRY_COMPARE(events.count(), 2);
    client.reset();
    QTest::qWait(300);
    EXPECT_EQ(station.calls(), (QStringList{QStringLiteral("key ") + name, QStringLiteral("key ") + name}))
        << "a connection that closes after its key ended asks for no release";
}

// Garbage or a flood closes that connection and releases its key; the
// other client is served and stays keyed.
TEST_F(RigctlServerTest, AFloodOrGarbageClosesThatConnectionOnly)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* event;
    };
    const Case cases[] = {
        {"line past 4 KB", QByteArray(5000, 'f'), "Closed: a line longer than 4096 bytes"},
        {"binary", QByteArray("f\x00\x01\xfe\n", 5), "Closed: not rigctl's text"},
    };
    startServer();
    RawClient bystander(port);
    ASSERT_EQ(bystander.ask("T 1"), QByteArray("RPRT 0\n"));
    QSignalSpy events(server.get(), &RigctlServer::clientEvent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient bad(port);
        ASSERT_EQ(bad.ask("T 1"), QByteArray("RPRT 0\n"));
        const QString badName = bad.name();
        const qsizetype before = station.calls().size();
        bad.socket.write(c.bytes);
        EXPECT_TRUE(bad.closedByServer());
        ASSERT_TRUE(station.waitForCalls(before + 1));
        EXPECT_EQ(station.calls().last(), QStringLiteral("release ") + badName + QStringLiteral(" disconnected"));
        QTRY_VERIFY(!events.isEmpty());
        EXPECT_EQ(events.takeFirst().at(1).toString(), QLatin1String(c.event));
    }
    EXPECT_EQ(bystander.ask("t"), QByteArray("1\n"));
    EXPECT_EQ(bystander.ask("f"), QByteArray("14074000\n"));
    EXPECT_FALSE(station.calls().contains(QStringLiteral("release ") + bystander.name()));
    EXPECT_FALSE(station.calls().contains(QStringLiteral("release ") + bystander.name() + QStringLiteral(" disconnected")));
}

TEST_F(RigctlServerTest, NoMoreThanEightClientsAtOnce)
{
    startServer();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_EQ(clients.back()->ask("v"), QByteArray("VFOA\n"));
    }
    RawClient ninth(port);
    EXPECT_TRUE(ninth.closedByServer());
    // Once the server has seen one of the eight go, another may come.
    QSignalSpy connected(server.get(), &RigctlServer::clientsChanged);
    clients.pop_back();
    QTRY_VERIFY(!connected.isEmpty() && connected.last().at(0).toStringList().size() == 7);
    RawClient next(port);
    EXPECT_EQ(next.ask("v"), QByteArray("VFOA\n"));
}

// The machine's own address other than loopback: a connection from it is
// not a loopback one.
QHostAddress ownAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return {};
}

TEST_F(RigctlServerTest, BeyondLoopbackOnlyAllowedAddressesMayConnect)
{
    const QHostAddress own = ownAddress();
    if (own.isNull())
        GTEST_SKIP() << "this machine has no IPv4 address beside loopback to connect from";
    struct Case {
        QString allow;
        bool admitted;
    };
    const Case cases[] = {
        {QStringLiteral("203.0.113.0/24"), false},
        {own.toString() + QStringLiteral("/32"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allow.toStdString());
        ServerSettings settings;
        settings.port = 0;
        settings.listenAddress = QHostAddress::AnyIPv4;
        settings.allow = *parseAllow(c.allow);
        FakeClientStation fresh;
        RigctlServer open(settings, fresh);
        ASSERT_EQ(open.start(), QString());
        QSignalSpy refused(&open, &RigctlServer::connectionRefused);
        for (int attempt = 0; attempt < 2; ++attempt) {
            RawClient client(open.port(), own);
            if (c.admitted)
                EXPECT_EQ(client.ask("v"), QByteArray("VFOA\n"));
            else
                EXPECT_TRUE(client.closedByServer());
        }
        RawClient local(open.port());
        EXPECT_EQ(local.ask("v"), QByteArray("VFOA\n"));
        if (c.admitted) {
            EXPECT_TRUE(refused.isEmpty());
        } else {
            QTRY_COMPARE(refused.count(), 1);
            QTest::qWait(100);
            EXPECT_EQ(refused.count(), 1); // once for the address, not once a connection
            EXPECT_EQ(refused.at(0).at(0).toString(), own.toString());
        }
    }
}

TEST(ServerSettingsTest, ListenAndAllowTexts)
{
    struct Case {
        const char* text;
        bool valid;
        const char* address;
        quint16 port;
    };
    const Case listens[] = {
        {"127.0.0.1:4534", true, "127.0.0.1", 4534},
        {" 0.0.0.0:4600 ", true, "0.0.0.0", 4600},
        {"[::1]:4534", true, "::1", 4534},
        {"::1:4534", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:70000", false, "", 0},
        {"localhost:4534", false, "", 0},
    };
    for (const Case& c : listens) {
        SCOPED_TRACE(c.text);
        const auto listen = parseListen(QString::fromLatin1(c.text));
        ASSERT_EQ(listen.has_value(), c.valid);
        if (listen) {
            EXPECT_EQ(listen->first, QHostAddress(QString::fromLatin1(c.address)));
            EXPECT_EQ(listen->second, c.port);
        }
    }
    EXPECT_FALSE(parseAllow(QStringLiteral("192.168.1.0/24, not-an-address")).has_value());
    const auto allow = parseAllow(QStringLiteral("192.168.1.0/24, 10.0.0.7"));
    ASSERT_TRUE(allow.has_value());
    ServerSettings settings;
    settings.allow = *allow;
    // Loopback only while listening on loopback, whatever Allow says.
    EXPECT_FALSE(admits(settings, QHostAddress(QStringLiteral("192.168.1.20"))));
    settings.listenAddress = QHostAddress::Any;
    EXPECT_TRUE(admits(settings, QHostAddress(QStringLiteral("192.168.1.20"))));
    EXPECT_TRUE(admits(settings, QHostAddress(QStringLiteral("::ffff:192.168.1.20"))));
    EXPECT_TRUE(admits(settings, QHostAddress(QStringLiteral("10.0.0.7"))));
    EXPECT_FALSE(admits(settings, QHostAddress(QStringLiteral("10.0.0.8"))));
    EXPECT_TRUE(admits(settings, QHostAddress(QStringLiteral("::ffff:127.0.0.1"))));
}

} // namespace
} // namespace zarvo
