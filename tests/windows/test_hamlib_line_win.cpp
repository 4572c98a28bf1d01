// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows CAT output, which speaks rigctld's network protocol itself:
// against a real rigctld serving Hamlib's dummy rig (started for the whole
// program by tests/windows/with_rigctld.sh, which names its address in
// ZARVO_TEST_RIGCTLD), its PTT state read by a second connection, as
// another client would; and against a scripted server in this process for
// the answers a dummy rig never gives.
#include "HamlibCatLine.h"

#include "Error.h"
#include "support/Outcomes.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::errorOf;

class Winsock : public ::testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { ::WSACleanup(); }
};
const auto* const winsock = ::testing::AddGlobalTestEnvironment(new Winsock);

SOCKET connectTo(quint16 port)
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Reads one line (without its end) from `s`; empty when the peer went away.
QByteArray readLine(SOCKET s)
{
    QByteArray line;
    char c;
    while (::recv(s, &c, 1, 0) == 1) {
        if (c == '\n')
            return line;
        line.append(c);
    }
    return line;
}

// The real rigctld's address, "127.0.0.1:<port>".
std::string rigctldAddress()
{
    const char* address = std::getenv("ZARVO_TEST_RIGCTLD");
    return address != nullptr ? address : "";
}

// The dummy rig's PTT state as a second client of rigctld reads it.
QByteArray pttSeenByAnotherClient()
{
    const QByteArray address = QByteArray::fromStdString(rigctldAddress());
    const SOCKET s = connectTo(address.mid(address.lastIndexOf(':') + 1).toUShort());
    if (s == INVALID_SOCKET)
        return "(rigctld not reached)";
    ::send(s, "t\n", 2, 0);
    const QByteArray ptt = readLine(s);
    ::closesocket(s);
    return ptt;
}

class CatThroughRigctld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(rigctldAddress().empty())
            << "ZARVO_TEST_RIGCTLD is not set: run this program through tests/windows/with_rigctld.sh";
    }
    CatSettings settings() const { return CatSettings{2, QString::fromStdString(rigctldAddress()), 0}; }
};

TEST_F(CatThroughRigctld, KeyAndReleaseReachTheRig)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    EXPECT_EQ(pttSeenByAnotherClient(), "1");
    line.setKeyed(false);
    EXPECT_EQ(pttSeenByAnotherClient(), "0");
}

// rigctld keeps its rig keyed when a client goes away.
TEST_F(CatThroughRigctld, ClosingAKeyedLineReleasesTheRig)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    ASSERT_EQ(pttSeenByAnotherClient(), "1");
    line.close();
    EXPECT_EQ(pttSeenByAnotherClient(), "0");
}

TEST_F(CatThroughRigctld, TestCatReadsFrequencyAndPttWithoutKeying)
{
    const HamlibCatLine::State state = HamlibCatLine::readState(settings());
    EXPECT_GT(state.frequencyHz, 1e6);
    EXPECT_FALSE(state.keyed);
    EXPECT_EQ(pttSeenByAnotherClient(), "0");
}

// A server on a free localhost port that answers each line with what
// `answer` gives (nothing: it stays silent; "close": it closes the
// connection), and keeps the lines it was sent.
class ScriptedRigctld {
public:
    explicit ScriptedRigctld(std::function<std::optional<QByteArray>(const QByteArray&)> answer)
        : answer_(std::move(answer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), size);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ::ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedRigctld()
    {
        ::closesocket(listener_); // ends a waiting accept
        {
            const std::lock_guard lock(mutex_);
            if (client_ != INVALID_SOCKET)
                ::shutdown(client_, SD_BOTH); // ends a waiting recv
        }
        thread_.join();
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    std::vector<QByteArray> received() const
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve()
    {
        const SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        {
            const std::lock_guard lock(mutex_);
            client_ = client;
        }
        for (;;) {
            const QByteArray line = readLine(client);
            if (line.isEmpty())
                break;
            {
                const std::lock_guard lock(mutex_);
                received_.push_back(line);
            }
            const std::optional<QByteArray> answer = answer_(line);
            if (answer == "close")
                break;
            if (answer)
                ::send(client, answer->constData(), int(answer->size()), 0);
        }
        const std::lock_guard lock(mutex_);
        ::closesocket(client);
        client_ = INVALID_SOCKET;
    }

    std::function<std::optional<QByteArray>(const QByteArray&)> answer_;
    SOCKET listener_ = INVALID_SOCKET;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    SOCKET client_ = INVALID_SOCKET;
    std::vector<QByteArray> received_;
};

std::string rigAt(const ScriptedRigctld& server)
{
    return "CAT rig model 2 (Hamlib NET rigctl) at " + server.address().toStdString();
}

// A rig that ignores the key keeps reading released: after the
// confirmation's bound the key fails, and the rig is released should the
// key come late.
TEST(CatThroughAScriptedRigctld, ARigThatIgnoresTheKeyFailsTheKeyWithinTheBoundAndIsReleased)
{
    ScriptedRigctld server([](const QByteArray& line) -> std::optional<QByteArray> {
        return line == "t" ? "0\n" : "RPRT 0\n";
    });
    HamlibCatLine line(CatSettings{2, server.address(), 0});
    line.open();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(errorOf([&] { line.setKeyed(true); }),
              rigAt(server) + " reads back released: the rig did not take the key command");
    EXPECT_GE(elapsed.elapsed(), std::chrono::milliseconds(HamlibCatLine::kConfirmBound).count());
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(line.commandBound()).count());
    const std::vector<QByteArray> received = server.received();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received.front(), "T 1");
    EXPECT_EQ(received[1], "t");
    EXPECT_EQ(received[2], "t") << "read again within the bound";
    EXPECT_EQ(received.back(), "T 0");
    line.close();
    EXPECT_EQ(server.received().size(), received.size()) << "released already: close sends nothing more";
}

// What the read-back of a key may answer, and what the key then says.
TEST(CatThroughAScriptedRigctld, TheKeysReadBackDecidesWhetherTheKeyCounts)
{
    const struct {
        QByteArray readBack;
        std::string error; // after "CAT rig ... ", or empty: the key counts
    } cases[] = {
        {"1\n", ""},
        {"RPRT -4\n", ""},  // the rig cannot report its PTT state
        {"RPRT -11\n", ""}, // nor here
        {"RPRT -5\n", " did not take the key command: rigctld answered RPRT -5"},
        {"close", " did not take the key command: rigctld closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readBack.toStdString());
        ScriptedRigctld server([&](const QByteArray& line) -> std::optional<QByteArray> {
            return line == "t" ? c.readBack : "RPRT 0\n";
        });
        HamlibCatLine line(CatSettings{2, server.address(), 0});
        line.open();
        EXPECT_EQ(errorOf([&] { line.setKeyed(true); }), c.error.empty() ? "(no error)" : rigAt(server) + c.error);
    }
}

// A rigctld that stops answering fails the command within the network
// timeout, not Hamlib's 10 s.
TEST(CatThroughAScriptedRigctld, ASilentRigctldFailsTheCommandWithinTheNetworkTimeout)
{
    ScriptedRigctld server([](const QByteArray&) { return std::optional<QByteArray>(); });
    HamlibCatLine line(CatSettings{2, server.address(), 0});
    line.open();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(errorOf([&] { line.setKeyed(true); }),
              rigAt(server) + " did not take the key command: communication timed out");
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(HamlibCatLine::kNetworkTimeout + 1500ms).count());
}

// tests/windows/with_rigctld.sh preloads support/slow_lookup.c into Wine:
// "<ms>.zarvo-lookup" takes that long to look up, then is 127.0.0.1.
TEST(CatLine, TheNameLookupAndTheConnectionShareTheOpeningsOneBound)
{
    const char* address = std::getenv("ZARVO_TEST_RIGCTLD");
    ASSERT_NE(address, nullptr) << "run this program through tests/windows/with_rigctld.sh";
    const QString rigctldPort = QString::fromLatin1(address).section(u':', 1);
    const struct {
        const char* name;
        QString port;
        std::string error; // empty: opens
    } cases[] = {
        {"a lookup that hangs", QStringLiteral("30000.zarvo-lookup:4532"),
         "Cannot open rig model 2 (Hamlib NET rigctl) at 30000.zarvo-lookup:4532: name lookup took longer than 2 s"},
        {"a slow lookup within the bound", QStringLiteral("300.zarvo-lookup:") + rigctldPort, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HamlibCatLine line(CatSettings{2, c.port, 0});
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(errorOf([&] { line.open(); }), c.error.empty() ? "(no error)" : c.error);
        EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(HamlibCatLine::kNetworkOpeningBound + 1000ms).count());
        EXPECT_EQ(line.isOpen(), c.error.empty());
    }
}

TEST(CatLine, OnlyRigctldIsOpenedOnWindows)
{
    HamlibCatLine line(CatSettings{1, QStringLiteral("127.0.0.1:4532"), 0});
    EXPECT_EQ(errorOf([&] { line.open(); }),
              "Cannot open rig model 1: on Windows CAT goes through a running rigctld (model 2) only");
    EXPECT_FALSE(line.isOpen());
}

} // namespace
} // namespace zarvo
