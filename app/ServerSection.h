// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rigctl front end's settings: the [Server] section of the settings file.
//
//   Enabled=1              off unless 1 (the file's integer rules)
//   Listen=127.0.0.1:4534  an address and a port
//   Allow=192.168.1.0/24   addresses and networks let in beside loopback
//   ClientTimeoutS=30      1 to 3600
//   MaxKeyedS=300          1 to 3600
//
// Reading never fails and changes nothing in the file. A value that cannot be
// read keeps the server off, with the reason, so that no program keys the
// station on settings other than the user's; the key stays as written.

#include "IniFile.h"
#include "ServerSettings.h"

#include <QStringList>

namespace zarvo {

struct ServerSection {
    bool enabled = false; // set and every value read
    ServerSettings settings;
    // Why a value was refused, for the error box.
    QStringList refused;
};

ServerSection loadServerSection(const IniFile& ini);

} // namespace zarvo
