// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's text for a Windows error code, in lower case and without the
// full stop, as it reads after a colon in our messages ("... cannot open
// \\.\COM3: the system cannot find the file specified").

#include <QString>

#include <windows.h>

namespace zarvo {

inline QString windowsReason(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, int(length)).trimmed()
                              : QStringLiteral("Windows error %1").arg(error);
    if (buffer != nullptr)
        ::LocalFree(buffer);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace zarvo
