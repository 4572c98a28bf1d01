// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkReach.h"

#include "Error.h"
#include "SystemError.h"

#include <QByteArray>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

namespace {

using Clock = std::chrono::steady_clock;

// Finds a host's addresses and, for a stream, connects to them in turn, all against one deadline
// fixed when the constructor starts. lookUp() hands over the address list, connectBy() tries one
// address on a non-blocking socket, and numericPortOf() writes the one reached as digits. The
// socket that connected is kept in fd_ until destruction, and failures leave through fail() as an
// Error.
[[noreturn]] void fail(const QString& reason)
{
    throw Error(reason.toStdString());
}

QString secondsText(std::chrono::milliseconds duration)
{
    // Rounded up, so a budget of 1500 ms reads "2 s" and one of 300 ms reads "1 s", not "0 s".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration);
    return QStringLiteral("%1 s").arg(seconds.count());
}

// A name lookup's text, as it reads after a colon.
QString lookupReason(int status, int error)
{
    // With this status the real reason is in errno, which the lookup saved; other statuses have
    // texts of their own.
    if (status == EAI_SYSTEM)
        return systemReason(error);
    return afterColon(QString::fromLocal8Bit(::gai_strerror(status)));
}

// freeaddrinfo frees the whole chain, so only its head may be owned.
struct AddressesFree {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};
using Addresses = std::unique_ptr<addrinfo, AddressesFree>;

// What a lookup found, shared by the lookup's thread and the opening.
struct Lookup {
    int status = 0;
    int error = 0; // errno, for EAI_SYSTEM
    Addresses addresses;
};

bool isNumericHost(const QByteArray& host)
{
    // Sized for an IPv6 address, the larger of the two; the bytes are discarded, as only the parse
    // result counts.
    std::array<unsigned char, sizeof(in6_addr)> address{};
    return ::inet_pton(AF_INET, host.constData(), address.data()) == 1
        || ::inet_pton(AF_INET6, host.constData(), address.data()) == 1;
}

Addresses lookUp(const HostAndPort& where, NetworkReach::Transport transport, Clock::time_point deadline,
                 std::chrono::milliseconds budget)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = transport == NetworkReach::Transport::Stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    const QByteArray host = where.host.toLocal8Bit();
    const std::string service = std::to_string(where.port);

    // Shared and captured by value, because a lookup given up on still writes here after this
    // function has thrown.
    auto lookup = std::make_shared<Lookup>();
    auto run = [lookup, host, service, hints] {
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(host.isEmpty() ? nullptr : host.constData(), service.c_str(),
                                         &hints, &found);
        // Saved on the thread that made the call, since errno is separate for each thread.
        lookup->error = errno;
        lookup->status = status;
        lookup->addresses.reset(status == 0 ? found : nullptr);
    };
    // An empty host is passed as a null pointer, which resolves to the loopback address.
    if (host.isEmpty() || isNumericHost(host))
        run(); // nothing to ask a name server: it cannot wait
    else if (!lookUpBy(deadline, std::move(run)))
        fail(QStringLiteral("name lookup took longer than %1").arg(secondsText(budget)));
    if (lookup->status != 0)
        fail(lookupReason(lookup->status, lookup->error));
    // Taking the list is free of races: the lookup has finished by now, or ran on this thread.
    return std::move(lookup->addresses);
}

// Connects `fd` (non-blocking) to `address` by `deadline`: 0, or the errno
// of the failure (ETIMEDOUT when the deadline passed).
int connectBy(int fd, const addrinfo& address, Clock::time_point deadline)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        // Worked out anew after each interrupted poll, so signals cannot stretch the wait.
        // Rounding up keeps a last fraction of a millisecond from counting as zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return ETIMEDOUT;
        pollfd wait{fd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for a
        // connection.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        return error;
    }
}

QString numericPortOf(const addrinfo& address, int port)
{
    std::array<char, NI_MAXHOST> host{};
    if (::getnameinfo(address.ai_addr, address.ai_addrlen, host.data(), host.size(), nullptr, 0,
                      NI_NUMERICHOST)
        != 0)
        fail(QStringLiteral("the address found cannot be written as numbers"));
    const QString text = QString::fromLatin1(host.data());
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    return address.ai_family == AF_INET6 ? QStringLiteral("[%1]:%2").arg(text).arg(port)
                                         : QStringLiteral("%1:%2").arg(text).arg(port);
}

} // namespace

NetworkReach::NetworkReach(const HostAndPort& where, Transport transport, std::chrono::milliseconds budget)
{
    const Clock::time_point deadline = Clock::now() + budget;
    const Addresses addresses = lookUp(where, transport, deadline, budget);
    if (transport == Transport::Datagram) {
        // Without a connection to test them, the first address the lookup gave is taken.
        numericPort_ = numericPortOf(*addresses, where.port);
        return;
    }

    // Each address tried replaces this value, so the error reported is the last one's.
    int error = ENOENT;
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connectBy(fd, *address, deadline);
        if (error == 0) {
            // A constructor that throws runs no destructor, so the socket has to be closed here.
            try {
                numericPort_ = numericPortOf(*address, where.port);
            } catch (...) {
                ::close(fd);
                throw;
            }
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (error == ETIMEDOUT)
            break; // the budget is spent
    }
    fail(systemReason(error));
}

NetworkReach::~NetworkReach()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zarvo
