// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rigctl front end of one run of the program: other programs key the
// station through it (server/RigctlServer.h) when the settings file's
// [Server] section turns it on (ServerSection.h). Each client's PTT reaches
// the keying engine's thread as a request of the station, and its answer
// comes back from there; nothing of it waits for the engine. Windows builds
// have no front end: there it is never started.

#include "IniFile.h"
#include "KeyingEngine.h"

#include <QStringList>

#include <memory>

namespace zarvo {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The port it listens on.
    virtual quint16 port() const = 0;
};

// Starts the front end when [Server] Enabled=1 and every value of the
// section could be read; none otherwise. `problems` gets each reason it was
// not started (a value refused, an address it cannot listen on), for the
// error box. The engine outlives the front end.
std::unique_ptr<FrontEnd> startFrontEnd(const IniFile& ini, KeyingEngine& engine, QStringList& problems);

} // namespace zarvo
