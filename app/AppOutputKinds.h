// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's table of the kinds of output, row by row as kOutputKinds
// (OutputKinds.h) and made from the same rows: the settings file's section of
// each kind's entries, how their keys are read and written, and the kind's
// page in the setup dialog, all of which the kind's page file defines. The
// settings file (OutputSettings.h) and the setup dialog (SetupDialog.h) go
// through this table and name no kind themselves.

#include "IniFile.h"
#include "OutputKinds.h"
#include "OutputSetup.h"

#include <QList>
#include <QString>

#include <array>
#include <iterator>

namespace zarvo {

class OutputPage;

struct AppOutputKind {
    const OutputKind* kind = nullptr; // its row of kOutputKinds
    // The section of its entries: "COM" gives [COM1] to [COM8]; the one
    // entry of a kind of one has the section alone. Empty for a kind
    // without settings, which has no load and no save.
    const char* section = "";
    // Its row's load(), save() and makePage() (OutputKinds.h); null where
    // the kind has none.
    void (*load)(const IniFile& ini, const QString& section, int entry, OutputSetup& setup) = nullptr;
    void (*save)(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values) = nullptr;
    OutputPage* (*makePage)(const OutputChoices& choices) = nullptr;
};

extern const std::array<AppOutputKind, std::size(kOutputKinds)> kAppOutputKinds;

// The row of kOutputKinds that `row` is the window's half of.
const OutputKind& outputKindOf(const AppOutputKind& row);

// The settings file's section of entry `entry` of `row`'s kind.
QString settingsSection(const AppOutputKind& row, int entry);

} // namespace zarvo
