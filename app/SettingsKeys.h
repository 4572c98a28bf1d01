// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a kind's load() and save() (OutputKinds.h) read and write their keys:
// a value that is missing, empty or refused reads as the default given, and
// numbers and flags are written as IniFile reads them back.

#include "IniFile.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace zarvo::keys {

// A text value, with the default for an empty one.
inline QString textOr(const IniFile& ini, const QString& section, QStringView key, const QString& fallback)
{
    const QString text = ini.readString(section, key);
    return text.isEmpty() ? fallback : text;
}

// An integer value, with the default for one that `valid` refuses.
template <typename Valid>
int integerOr(const IniFile& ini, const QString& section, QStringView key, int fallback, Valid valid)
{
    const int value = ini.readInteger(section, key, fallback);
    return valid(value) ? value : fallback;
}

// One of `words` as `text` gives it in any letter case, blanks around; any
// other text is the empty one, the model's own setting.
inline QString wordOf(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.trimmed().compare(word, Qt::CaseInsensitive) == 0)
            return word;
    }
    return {};
}

inline QString number(int value)
{
    return QString::number(value);
}

inline QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace zarvo::keys
