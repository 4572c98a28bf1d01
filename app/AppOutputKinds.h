// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's half of each row of kOutputKinds (OutputKinds.h), in the same
// order: the settings file's section of the kind's entries, how their keys
// are read and written, and the kind's page in the setup dialog. The settings
// file (OutputSettings.h) and the setup dialog (SetupDialog.h) go through
// this table and name no kind themselves.

#include "IniFile.h"
#include "OutputKinds.h"
#include "OutputSetup.h"

#include <QList>
#include <QString>

#include <array>
#include <iterator>
#include <string_view>

namespace zarvo {

class OutputPage;

struct AppOutputKind {
    std::string_view kind; // its row's name in kOutputKinds
    // The section of its entries: "COM" gives [COM1] to [COM8]; the one
    // entry of a kind of one has the section alone. Empty for a kind
    // without settings, which has no load and no save.
    const char* section = "";
    // Reads the keys of entry `entry` (0 for the first) from `section` into
    // `setup`, which holds the defaults: a key that is missing, unreadable or
    // out of range keeps its default, and no other key is lost with it.
    void (*load)(const IniFile& ini, const QString& section, int entry, OutputSetup& setup) = nullptr;
    // Adds every key of entry `entry` to `values`.
    void (*save)(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values) = nullptr;
    // Makes its page of the setup dialog; null for a kind without a page.
    OutputPage* (*makePage)(const OutputChoices& choices) = nullptr;
};

extern const std::array<AppOutputKind, std::size(kOutputKinds)> kAppOutputKinds;

// The row of kOutputKinds that `row` is the window's half of.
const OutputKind& outputKindOf(const AppOutputKind& row);

// The settings file's section of entry `entry` of `row`'s kind.
QString settingsSection(const AppOutputKind& row, int entry);

} // namespace zarvo
