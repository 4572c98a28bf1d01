// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowScale.h"

#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>

namespace zarvo {

// Checks a window percentage against the fixed list, takes it from the command line or else the
// settings, and multiplies it into Qt's scale factor. The factor must be in the environment before
// QApplication is constructed; restore() then puts the old value back.
std::optional<int> windowScaleFrom(QStringView text)
{
    QStringView digits = text.trimmed();
    if (digits.endsWith(u'%'))
        digits = digits.chopped(1).trimmed();
    // toInt() would accept a sign, so "+100" is turned away here.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    bool ok = false;
    const int percent = digits.toInt(&ok);
    if (!ok || std::find(kWindowScales.begin(), kWindowScales.end(), percent) == kWindowScales.end())
        return std::nullopt;
    return percent;
}

int loadWindowScale(const IniFile& ini)
{
    return windowScaleFrom(ini.readString(u"ZARVO", u"Scale")).value_or(kDefaultWindowScale);
}

void saveWindowScale(IniFile& ini, int percent)
{
    ini.writeInteger(u"ZARVO", u"Scale", percent);
}

int startWindowScale(int argc, char** argv, std::optional<int> fromCommandLine)
{
    if (fromCommandLine)
        return *fromCommandLine;
    if (argc < 1)
        return kDefaultWindowScale;
    // Qt may edit the arguments it is given; a count of 1 shows it only the program name and keeps
    // the options for the real QApplication.
    int appArgc = 1;
    const QCoreApplication app(appArgc, argv);
    return loadWindowScale(IniFile(settingsPathFor(QCoreApplication::applicationFilePath())));
}

WindowScaleEnvironment::WindowScaleEnvironment(int percent)
{
    if (percent == kDefaultWindowScale)
        return;
    // qgetenv() returns empty for both an unset and an empty variable, so presence is kept
    // separately.
    hadFactor_ = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    oldFactor_ = qgetenv("QT_SCALE_FACTOR");
    bool ok = false;
    double factor = QString::fromLocal8Bit(oldFactor_).toDouble(&ok);
    if (!ok || factor <= 0)
        factor = 1.0;
    // An existing 1.5 at 150 percent gives 2.25.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor * percent / 100.0));
    changed_ = true;
}

void WindowScaleEnvironment::restore()
{
    if (!changed_)
        return;
    // Makes the destructor's call do nothing after an explicit restore().
    changed_ = false;
    if (hadFactor_)
        qputenv("QT_SCALE_FACTOR", oldFactor_);
    else
        qunsetenv("QT_SCALE_FACTOR");
}

} // namespace zarvo
