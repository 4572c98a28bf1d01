// SPDX-License-Identifier: GPL-3.0-or-later
// The keying log on Windows: in the user's local application data, which
// stays on this machine (a roaming profile does not carry it).
#include "KeyingLog.h"

#include <QDir>
#include <QFile>

namespace zarvo {

QString keyingLogPathFor(const QString& stateHome, const QString& home)
{
    const QString base = !stateHome.isEmpty() && QDir::isAbsolutePath(QDir::fromNativeSeparators(stateHome))
        ? QDir::fromNativeSeparators(stateHome)
        : home + QStringLiteral("/AppData/Local");
    return QDir::cleanPath(base + QStringLiteral("/ZARVO/keying.log"));
}

QString keyingLogPath()
{
    return keyingLogPathFor(qEnvironmentVariable("LOCALAPPDATA"), QDir::homePath());
}

bool openKeyingLogFile(QFile& file, QString& problem)
{
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return true;
    problem = file.errorString();
    return false;
}

} // namespace zarvo
