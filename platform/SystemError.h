// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's text for an errno value, as it reads after a colon in our
// messages ("... cannot open /dev/hidraw0: permission denied"). An English
// text starts in lower case there; a text in another language keeps its
// letters as the system wrote them, since there a capital may be a noun's
// ("Verbindungsaufbau abgelehnt").

#include <QString>

#include <clocale>
#include <cstring>

namespace zarvo {

// `text`, a message of the system in the language of `messagesLocale`
// (this process's LC_MESSAGES unless given), as it reads after a colon. An
// abbreviation ("IO error") keeps its capitals in any language.
inline QString afterColon(QString text, const char* messagesLocale = std::setlocale(LC_MESSAGES, nullptr))
{
    const QLatin1String language(messagesLocale ? messagesLocale : "C");
    const bool english = language == QLatin1String("C") || language.startsWith(QLatin1String("C."))
        || language == QLatin1String("POSIX") || language.startsWith(QLatin1String("en"));
    if (english && !text.isEmpty() && !(text.size() > 1 && text[1].isUpper()))
        text[0] = text[0].toLower();
    return text;
}

inline QString systemReason(int error)
{
    return afterColon(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace zarvo
