// SPDX-License-Identifier: GPL-3.0-or-later
// HamlibCatLine on Windows. Hamlib is not built for Windows here, so the
// CAT output speaks to a running rigctld (Hamlib's rig server, model 2 "NET
// rigctl") over its network protocol itself: "T 1" keys, "T 0" releases,
// each answered by "RPRT 0" when taken. Other models are refused at opening
// with a message that says so. `s_rig` is here the open connection to
// rigctld.
//
// The name lookup and the connection share one deadline, kNetworkOpeningBound
// from the start of the opening, as on Linux: the lookup runs on a thread of
// its own, which the opening stops waiting for at the deadline (lookUpBy,
// NetworkReach.h). Every command is answered within kNetworkTimeout or it fails.

#include "HamlibCatLine.h"

#include "Error.h"
#include "NetworkReach.h"
#include "WindowsError.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include <winsock2.h>
#include <ws2tcpip.h>

struct s_rig {
    SOCKET socket = INVALID_SOCKET;
    QByteArray pending; // received after the last answer line
};

namespace zarvo {

namespace {

constexpr int kRigctldModel = 2;
constexpr int kDefaultNetworkPort = 4532;

void startWinsock()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

using Clock = std::chrono::steady_clock;

struct AddressesFree {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};
using Addresses = std::unique_ptr<addrinfo, AddressesFree>;

// What a lookup found, shared by the lookup's thread and the opening.
struct Lookup {
    int status = 0;
    Addresses addresses;
};

bool isNumericHost(const QByteArray& host)
{
    in6_addr address{};
    return ::inet_pton(AF_INET, host.constData(), &address) == 1
        || ::inet_pton(AF_INET6, host.constData(), &address) == 1;
}

// Looks `host` up by `deadline`; raises Error with the reason alone.
Addresses lookUp(const QByteArray& host, const QByteArray& port, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    auto lookup = std::make_shared<Lookup>();
    // Plain system calls and shared values only: no Qt object is made on
    // the lookup's thread.
    auto run = [lookup, host, port, hints] {
        addrinfo* found = nullptr;
        lookup->status = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
        lookup->addresses.reset(lookup->status == 0 ? found : nullptr);
    };
    if (isNumericHost(host)) {
        run(); // nothing to ask a name server: it cannot wait
    } else if (!lookUpBy(deadline, std::move(run))) {
        throw Error(QStringLiteral("name lookup took longer than %1 s")
                        .arg(std::chrono::ceil<std::chrono::seconds>(HamlibCatLine::kNetworkOpeningBound).count())
                        .toStdString());
    }
    if (lookup->status != 0)
        throw Error(windowsReason(DWORD(lookup->status)).toStdString());
    return std::move(lookup->addresses);
}

// Connects to `address` within `bound`; the socket, or INVALID_SOCKET with
// the error in `error`.
SOCKET connectWithin(const addrinfo& address, std::chrono::milliseconds bound, int& error)
{
    const SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return s;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    if (::connect(s, address.ai_addr, int(address.ai_addrlen)) != 0) {
        error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            ::closesocket(s);
            return INVALID_SOCKET;
        }
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit{long(bound.count() / 1000), long(bound.count() % 1000 * 1000)};
        const int ready = ::select(0, nullptr, &writable, &failed, &limit);
        if (ready <= 0 || FD_ISSET(s, &failed)) {
            int soError = WSAETIMEDOUT;
            int size = sizeof soError;
            if (ready > 0)
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
            error = soError;
            ::closesocket(s);
            return INVALID_SOCKET;
        }
    }
    nonBlocking = 0;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const DWORD timeout = DWORD(HamlibCatLine::kNetworkTimeout.count());
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    const BOOL noDelay = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    error = 0;
    return s;
}

// Reads rigctld's next answer line into `line`; empty when it came, else
// why not.
QString receiveLine(s_rig& rig, QByteArray& line)
{
    for (;;) {
        const qsizetype end = rig.pending.indexOf('\n');
        if (end >= 0) {
            line = rig.pending.left(end).trimmed();
            rig.pending.remove(0, end + 1);
            return {};
        }
        char buffer[256];
        const int got = ::recv(rig.socket, buffer, sizeof buffer, 0);
        if (got == 0)
            return QStringLiteral("rigctld closed the connection");
        if (got < 0) {
            const int error = ::WSAGetLastError();
            return error == WSAETIMEDOUT ? QStringLiteral("communication timed out")
                                         : windowsReason(DWORD(error));
        }
        rig.pending.append(buffer, got);
    }
}

QString sendCommand(s_rig& rig, const QByteArray& command)
{
    if (::send(rig.socket, command.constData(), int(command.size()), 0) != int(command.size()))
        return windowsReason(DWORD(::WSAGetLastError()));
    return {};
}

// Sends `command` and reads rigctld's answer line; empty when the answer
// came, else why not.
QString exchange(s_rig& rig, const QByteArray& command)
{
    if (QString failure = sendCommand(rig, command); !failure.isEmpty())
        return failure;
    for (;;) {
        QByteArray line;
        if (QString failure = receiveLine(rig, line); !failure.isEmpty())
            return failure;
        if (line == "RPRT 0")
            return {};
        if (line.startsWith("RPRT "))
            return QStringLiteral("rigctld answered %1").arg(QString::fromLatin1(line));
        // not an answer to a set command
    }
}

// Sends a get command ("t", "f") and reads rigctld's one-line answer into
// `value`; empty when the answer came, else why not.
QString query(s_rig& rig, const QByteArray& command, QByteArray& value)
{
    if (QString failure = sendCommand(rig, command); !failure.isEmpty())
        return failure;
    if (QString failure = receiveLine(rig, value); !failure.isEmpty())
        return failure;
    if (value.startsWith("RPRT "))
        return QStringLiteral("rigctld answered %1").arg(QString::fromLatin1(value));
    return {};
}

} // namespace

QString HamlibCatLine::describe() const
{
    return QStringLiteral("rig model %1 (Hamlib NET rigctl) at %2").arg(settings_.model).arg(settings_.port);
}

void HamlibCatLine::open()
{
    if (rig_ != nullptr)
        return;
    if (settings_.model != kRigctldModel) {
        throw Error(QStringLiteral("Cannot open rig model %1: on Windows CAT goes through a running "
                                   "rigctld (model 2) only")
                        .arg(settings_.model)
                        .toStdString());
    }
    const QString output = describe();
    HostAndPort where;
    try {
        where = splitHostAndPort(settings_.port, kDefaultNetworkPort);
    } catch (const Error& error) {
        throw Error(QStringLiteral("Cannot open %1: %2").arg(output, QString::fromStdString(error.what())).toStdString());
    }

    startWinsock();
    const Clock::time_point deadline = Clock::now() + kNetworkOpeningBound;
    const QByteArray host = where.host.isEmpty() ? QByteArrayLiteral("localhost") : where.host.toUtf8();
    const QByteArray port = QByteArray::number(where.port);
    Addresses addresses;
    try {
        addresses = lookUp(host, port, deadline);
    } catch (const Error& error) {
        throw Error(QStringLiteral("Cannot open %1: %2").arg(output, QString::fromStdString(error.what())).toStdString());
    }
    int error = WSAHOST_NOT_FOUND;
    SOCKET s = INVALID_SOCKET;
    for (const addrinfo* address = addresses.get(); address != nullptr && s == INVALID_SOCKET;
         address = address->ai_next) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0)) {
            error = WSAETIMEDOUT;
            break; // the bound is spent
        }
        s = connectWithin(*address, left, error);
        if (error == WSAETIMEDOUT)
            break;
    }
    if (s == INVALID_SOCKET) {
        throw Error(QStringLiteral("Cannot open %1: %2")
                        .arg(output, error == WSAETIMEDOUT ? QStringLiteral("connection timed out")
                                                           : windowsReason(DWORD(error)))
                        .toStdString());
    }
    rig_ = new s_rig{s, {}};
    mayBeKeyed_ = false;
}

QString HamlibCatLine::sendPtt(bool keyed)
{
    return exchange(*rig_, keyed ? QByteArrayLiteral("T 1\n") : QByteArrayLiteral("T 0\n"));
}

// rigctld reads the rig's PTT back ("t": 1 or 0). A rig that cannot say
// makes rigctld answer Hamlib's "not implemented" (-4) or "not available"
// (-11).
HamlibCatLine::PttReading HamlibCatLine::readPtt(QString& failure)
{
    QByteArray value;
    failure = query(*rig_, QByteArrayLiteral("t\n"), value);
    if (value == "RPRT -4" || value == "RPRT -11")
        return PttReading::CannotSay;
    if (!failure.isEmpty())
        return PttReading::Failed;
    return value.toInt() != 0 ? PttReading::Keyed : PttReading::Released;
}

HamlibCatLine::State HamlibCatLine::readState(const CatSettings& settings)
{
    HamlibCatLine line(settings);
    line.open();
    State state;
    QByteArray value;
    if (const QString failure = query(*line.rig_, QByteArrayLiteral("f\n"), value); !failure.isEmpty()) {
        throw Error(QStringLiteral("CAT %1 did not answer the frequency query: %2")
                        .arg(line.describe(), failure)
                        .toStdString());
    }
    state.frequencyHz = value.toDouble();
    if (const QString failure = query(*line.rig_, QByteArrayLiteral("t\n"), value); !failure.isEmpty())
        state.pttUnknown = failure;
    else
        state.keyed = value.toInt() != 0;
    return state;
}

RigAnswer HamlibCatLine::rigCommand(const RigCommand&)
{
    return {}; // no rigctl front end in this build
}

void HamlibCatLine::close() noexcept
{
    if (rig_ == nullptr)
        return;
    if (mayBeKeyed_)
        sendPtt(false); // best effort: rigctld may be gone
    ::closesocket(rig_->socket);
    delete rig_;
    rig_ = nullptr;
    mayBeKeyed_ = false;
}

} // namespace zarvo
