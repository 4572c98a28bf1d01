// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rigctl front end's settings: the [Server] section of the settings file.
//
//   Enabled=1              off unless 1 (the file's integer rules)
//   Listen=127.0.0.1:4534  an address and a port
//   Allow=192.168.1.0/24   addresses and networks let in beside loopback
//   ClientTimeoutS=30      1 to 3600
//   MaxKeyedS=300          1 to 3600
//   TxDelayBudgetMs=500    0 to 5000: Setup warns when the sequence's time
//                          before the transmitter (the steps' delays and the
//                          lead) is longer; it keys nothing
//
// Reading never fails and changes nothing in the file. A value that cannot be
// read keeps the server off, with the reason, so that no program keys the
// station on settings other than the user's; the key stays as written.

#include "IniFile.h"
#include "ServerSettings.h"

#include <QMap>
#include <QStringList>

#include <chrono>

namespace zarvo {

// What Setup's page "Other programs" edits of the section.
struct ServerValues {
    static constexpr std::chrono::milliseconds kDefaultTxDelayBudget{500};
    static constexpr std::chrono::milliseconds kMaxTxDelayBudget{5000};

    bool enabled = false;
    QString listen;
    QString allow;
    std::chrono::milliseconds txDelayBudget = kDefaultTxDelayBudget;
};

struct ServerSection {
    bool enabled = false; // set and every value read
    ServerSettings settings;
    // Why a value was refused, for the error box.
    QStringList refused;
    // As Setup shows them: Enabled=1 whether or not the rest could be read,
    // Listen and Allow as written.
    ServerValues values;
    // The values Setup cannot show, as written, by key ("Enabled", "Listen",
    // "Allow", "TxDelayBudgetMs"): kept in the file until the user changes
    // that field.
    QMap<QString, QString> unread;
};

ServerSection loadServerSection(const IniFile& ini);
// Enabled, Listen, Allow and TxDelayBudgetMs in one update of the file, but
// those named in `kept` (keys of ServerSection::unread), which stay as written.
void saveServerSection(IniFile& ini, const ServerValues& values, const QStringList& kept = {});

} // namespace zarvo
