// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the rigctl front end listens, whom it lets in and how long a client
// may hold the station. Read from the [Server] section by the program; the
// texts parsed here are those of "Listen=" and "Allow=".

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace zarvo {

struct ServerSettings {
    // Loopback by default: another address lets in only loopback and Allow.
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 port = 4534; // 0: any free port (the tests)
    // Addresses and networks let in beside loopback when listening elsewhere.
    QList<std::pair<QHostAddress, int>> allow;
    // A keyed client with no command for this long is taken for gone.
    std::chrono::milliseconds clientTimeout{std::chrono::seconds(30)};
    // The longest a client's key lasts before the server ends it.
    std::chrono::milliseconds maxKeyed{std::chrono::seconds(300)};
    // How long a client should wait for an answer: the station's sequence
    // and the transmitter's confirmation both count. Told to the client in
    // \dump_state.
    std::chrono::milliseconds answerBound{std::chrono::seconds(10)};

    static constexpr std::size_t kMaxClients = 8;
    static constexpr qsizetype kMaxLine = 4096; // bytes with the newline
};

// "127.0.0.1:4534", "0.0.0.0:4534", "[::1]:4534"; nothing for a text that
// is not an address and a port from 1 to 65535.
std::optional<std::pair<QHostAddress, quint16>> parseListen(const QString& text);

// "192.168.1.0/24, 10.0.0.7" (commas or spaces between entries); an empty
// text is an empty list, and nothing comes of a text with any entry that is
// neither an address nor a network.
std::optional<QList<std::pair<QHostAddress, int>>> parseAllow(const QString& text);

// Whether a connection from `peer` is let in: loopback always; another
// address only when the server listens beyond loopback and Allow holds it.
bool admits(const ServerSettings& settings, const QHostAddress& peer);

// An address as the log names it: "192.0.2.7", "::1"; an IPv4 address
// mapped into IPv6 is written as IPv4.
QString addressName(const QHostAddress& address);

// The client's name in answers, hints and the log: "127.0.0.1:52344",
// "[::1]:52344".
QString clientName(const QHostAddress& address, quint16 port);

} // namespace zarvo
