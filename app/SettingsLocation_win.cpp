// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lives on Windows: beside the executable when the
// program may make files in its folder and the folder is not below Program
// Files (a zip unpacked in a user folder), otherwise
// %APPDATA%\ZARVO\zarvo.ini. Windows answers "may write" for a folder below
// Program Files only to redirect the writes elsewhere, so such a folder is
// never used.

#include "SettingsLocation.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace zarvo {

namespace {

bool isBelow(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    return path.compare(base, Qt::CaseInsensitive) == 0
        || path.startsWith(base + u'/', Qt::CaseInsensitive);
}

bool belowProgramFiles(const QString& folder)
{
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        if (isBelow(folder, qEnvironmentVariable(variable)))
            return true;
    }
    return false;
}

// Whether this process can make a file in `folder`: tried, as the folder's
// attributes do not tell on Windows.
bool canMakeFileIn(const QString& folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/zarvo-write-test-XXXXXX"));
    return probe.open();
}

} // namespace

SettingsSurroundings currentSettingsSurroundings(const QString& executablePath)
{
    const QString folder = QDir::cleanPath(QFileInfo(executablePath).absolutePath());
    return {
        .executableFolderWritable = QFileInfo(folder).isDir() && !belowProgramFiles(folder) && canMakeFileIn(folder),
        .xdgConfigHome = qEnvironmentVariable("APPDATA"),
        .home = QDir::homePath(),
    };
}

QString settingsPathFor(const QString& executablePath, const SettingsSurroundings& surroundings)
{
    if (surroundings.executableFolderWritable)
        return iniPathFor(executablePath);
    // %APPDATA%, as xdgConfigHome holds it here.
    const QString appData = surroundings.xdgConfigHome.isEmpty()
                                ? surroundings.home + QStringLiteral("/AppData/Roaming")
                                : QDir::fromNativeSeparators(surroundings.xdgConfigHome);
    return QDir::cleanPath(appData + QStringLiteral("/ZARVO/zarvo.ini"));
}

QString settingsPathFor(const QString& executablePath)
{
    const SettingsSurroundings surroundings = currentSettingsSurroundings(executablePath);
    const QString path = settingsPathFor(executablePath, surroundings);
    if (!surroundings.executableFolderWritable)
        QDir().mkpath(QFileInfo(path).path());
    return path;
}

} // namespace zarvo
