// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rigctl front end of one run of the program: other programs key the
// station through it (server/RigctlServer.h) when the settings file's
// [Server] section turns it on (ServerSection.h). Each client's PTT reaches
// the keying engine's thread as a request of the station, and its answer
// comes back from there; nothing of it waits for the engine. What it does
// reaches this object on the window's thread by queued signals, as a
// FrontEndStatus for the Setup page "Other programs"; a refused connection
// also goes to the keying log. Windows builds have no front end: there it is
// never started.

#include "IniFile.h"
#include "KeyingEngine.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace zarvo {

// What the front end is doing now, as the Setup page shows it.
struct FrontEndStatus {
    QString listening;   // the address listened on ("127.0.0.1:4534"); empty when not
    QString problem;     // why it does not listen: a value refused, the address taken; empty when off
    QStringList clients; // connected now ("127.0.0.1:52344")
    QString lastCommand; // "127.0.0.1:52344: T 1"
    QStringList refused; // addresses refused a connection, each once
    QString lastEvent;   // the front end's last own doing ("Released for 127.0.0.1:52344: Esc")
};

class FrontEnd : public QObject {
    Q_OBJECT
public:
    ~FrontEnd() override = default;
    // The port it listens on.
    virtual quint16 port() const = 0;
    const FrontEndStatus& status() const { return status_; }

signals:
    // On the window's thread, at every change of status().
    void statusChanged(const zarvo::FrontEndStatus& status);

protected:
    FrontEndStatus status_;
};

// Starts the front end when [Server] Enabled=1 and every value of the
// section could be read; none otherwise. `problems` gets each reason it was
// not started (a value refused, an address it cannot listen on), for the
// error box. The engine outlives the front end.
std::unique_ptr<FrontEnd> startFrontEnd(const IniFile& ini, KeyingEngine& engine, QStringList& problems);

} // namespace zarvo
