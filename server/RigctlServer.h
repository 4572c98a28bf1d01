// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rigctl front end: a TCP listener that speaks rigctld's protocol
// (RigctlProtocol.h) to other programs and turns their PTT into requests of
// the station (ClientStation.h).
//
// Everything of it runs on a thread of its own, which owns the listener and
// every connection; the station is only ever called in ways that return at
// once, so no client can hold up the engine, and the engine none of the
// clients. Each client has its own connection, at most kMaxClients at once.
// A client's commands are answered in order: a T 1 or T 0, and a frequency,
// mode, VFO or split command for the station's rig, is answered when the
// station answers, and the client's next command waits for it.
//
// A client lets go of the station when its connection closes, when it sends
// no command for clientTimeout while keyed, and when it has been keyed for
// maxKeyed. A line longer than kMaxLine, bytes that are no text, or answers
// the client does not read close that connection alone, releasing its key.
// A connection from an address that admits() refuses is closed at once and
// reported once per address.

#include "ClientStation.h"
#include "ServerSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zarvo {

class RigctlListener;

class RigctlServer : public QObject {
    Q_OBJECT
public:
    // The station outlives the server.
    RigctlServer(ServerSettings settings, ClientStation& station, QObject* parent = nullptr);
    // Releases every client's key (cause ServerStopped), closes every
    // connection and ends the thread.
    ~RigctlServer() override;

    // Starts the thread and listens. Returns an empty text when listening,
    // else why not ("The address is not available").
    QString start();
    // The port listened on (the free one chosen when the settings give 0).
    quint16 port() const { return port_; }

signals:
    // The clients connected now, by name ("127.0.0.1:52344").
    void clientsChanged(const QStringList& clients);
    // A client's last command line, as sent (a password's left out).
    void commandReceived(const QString& client, const QString& line);
    // A connection refused, the first time for its address.
    void connectionRefused(const QString& address);
    // The server ended a client's key or its connection, or followed the
    // station that ended it, and why ("Keyed for 127.0.0.1:52344 for 300 s:
    // released", "Released for 127.0.0.1:52344: Esc").
    void clientEvent(const QString& client, const QString& text);

private:
    ServerSettings settings_;
    ClientStation& station_;
    QThread thread_;
    // Lives on thread_; made and destroyed there.
    std::unique_ptr<RigctlListener> listener_;
    // What the thread's start found, and its end, handed over under
    // startMutex_.
    std::mutex startMutex_;
    std::condition_variable started_;
    bool startDone_ = false;
    bool stopDone_ = false;
    QString error_;
    quint16 port_ = 0;
};

} // namespace zarvo
