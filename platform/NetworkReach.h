// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reaching a rig's server on the network within a bound.
//
// Hamlib opens a network rig (model 2, rigctld, and the other models whose
// port is host:port) with a blocking name lookup and a blocking connect, and
// bounds neither: a name server that does not answer, or a host that drops
// the connection attempt, holds the opening for as long as the resolver's
// retries or the kernel's connect timeout (minutes). NetworkReach does both
// first, within a given time, and gives the address it reached as numbers,
// which Hamlib then connects to without a lookup of its own.
//
// The connection it made stays open until the NetworkReach is destroyed:
// the caller keeps it while Hamlib connects, so that the server never sees
// this connection end while it accepts Hamlib's (rigctld 4.5 can reset a
// connection it accepts while it closes another).

#include <QString>

#include <chrono>
#include <functional>

namespace zarvo {

// A network port as the user writes it: "host:port", "host", "[v6]:port" or
// "[v6]", where host is a name, an IPv4 address or (in brackets) an IPv6
// address. An IPv6 address without brackets is a host without a port.
struct HostAndPort {
    QString host; // empty: this computer
    int port = 0;

    friend bool operator==(const HostAndPort&, const HostAndPort&) = default;
};

// Splits `text`; a missing port is `defaultPort`. Raises Error with the
// reason alone when the port is not a number from 1 to 65535:
// "the port \"x\" is not a number from 1 to 65535".
HostAndPort splitHostAndPort(const QString& text, int defaultPort);

// Runs `lookup`, a name lookup, on a thread of its own and waits for it
// until `deadline`: true when it has finished, and what it found is then the
// caller's to read. A lookup cannot be cut short: one given up on runs to its
// end on its thread, so it owns everything it touches (copies, shared
// pointers). Raises Error "cannot start the name lookup (...)" when no thread
// can be started.
bool lookUpBy(std::chrono::steady_clock::time_point deadline, std::function<void()> lookup);

class NetworkReach {
public:
    enum class Transport { Stream, Datagram };

    // Looks `where` up and, for a stream, connects to its addresses in the
    // order the lookup gives them until one takes the connection; all of it
    // within `budget`. A datagram port is only looked up: there is no
    // connection to wait for. Raises Error whose message is the reason
    // alone, as it follows a colon:
    //   "name lookup took longer than 2 s", "name or service not known",
    //   "connection refused", "connection timed out"
    // (the timeout being the budget spent; a refusal is the last address's).
    NetworkReach(const HostAndPort& where, Transport transport, std::chrono::milliseconds budget);
    ~NetworkReach(); // closes the connection

    NetworkReach(const NetworkReach&) = delete;
    NetworkReach& operator=(const NetworkReach&) = delete;

    // The address reached, as Hamlib takes a port: "127.0.0.1:4532",
    // "[::1]:4532".
    QString numericPort() const { return numericPort_; }

private:
    int fd_ = -1; // the connection made (a stream), else -1
    QString numericPort_;
};

} // namespace zarvo
