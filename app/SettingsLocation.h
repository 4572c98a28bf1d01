// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the program keeps its settings file.
//
// The settings file lives beside the executable (IniPathFor: /home/me/zarvo/zarvo
// -> /home/me/zarvo/zarvo.ini) wherever the user may write the executable's
// folder, as in a copy the user installed for themselves. Where the folder is
// not writable, or lies below /usr (a system install such as /usr/lib/zarvo,
// which root may write but the package manager owns), the file is
// $XDG_CONFIG_HOME/zarvo/zarvo.ini instead, so that settings can always be
// saved and nothing is written below /usr at run time; XDG_CONFIG_HOME unset, empty or relative (the XDG base directory
// rules ignore a relative value) means ~/.config.
//
// On Windows (SettingsLocation_win.cpp) the folder counts as writable only
// when a file can be made in it and it is not below Program Files, and the
// file is otherwise %APPDATA%\ZARVO\zarvo.ini: there xdgConfigHome holds
// the user's configuration folder %APPDATA%.

#include <QString>

namespace zarvo {

// What the choice depends on, as read from this process's surroundings.
struct SettingsSurroundings {
    bool executableFolderWritable = false;
    QString xdgConfigHome; // the variable's value, possibly empty
    QString home;          // the user's home folder
    bool systemFolder = false; // the executable's folder lies below /usr
};

// The surroundings of the executable at `executablePath` for this process:
// whether it may create files in the executable's folder (a folder that does
// not exist counts as not writable), XDG_CONFIG_HOME, the home folder, and
// whether the folder, links resolved, is /usr or below it.
SettingsSurroundings currentSettingsSurroundings(const QString& executablePath);

// The settings file for `executablePath` in the given surroundings; touches
// nothing on disk.
QString settingsPathFor(const QString& executablePath, const SettingsSurroundings& surroundings);

// The settings file of the executable at `executablePath` for this process.
// When it is the one below the configuration folder, its folder is created
// (with any missing parents) so that the first save can write the file; a
// folder that cannot be created makes that save fail with the settings file's
// write error.
QString settingsPathFor(const QString& executablePath);

} // namespace zarvo
