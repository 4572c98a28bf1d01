// SPDX-License-Identifier: GPL-3.0-or-later
// replaceFileText on Windows: the text goes to "<file>.zarvo-save-<process
// id>" beside the file, is flushed to disk and closed, and is then moved
// over the file with MoveFileEx (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH), so a crash leaves the old text or the new one.
// A file with the read-only attribute counts as read-only. Where no file
// can be made in the folder but the file may be written, it is written in
// place. A temporary file that a killed save left is not looked for.

#include "FileReplacement.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <windows.h>

namespace zarvo {

namespace {

const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// Writes the whole of `text` to `handle`, flushes it and closes the handle.
bool writeAllAndClose(HANDLE handle, QByteArrayView text)
{
    bool written = true;
    qsizetype done = 0;
    while (written && done < text.size()) {
        DWORD part = 0;
        const DWORD size = DWORD(std::min<qsizetype>(text.size() - done, 1 << 20));
        written = ::WriteFile(handle, text.data() + done, size, &part, nullptr) && part > 0;
        done += part;
    }
    written = written && ::SetEndOfFile(handle) && ::FlushFileBuffers(handle);
    return ::CloseHandle(handle) && written;
}

} // namespace

bool replaceFileText(const QString& path, QByteArrayView text)
{
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const DWORD attributes = ::GetFileAttributesW(wide(file));
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;

    const QString temporary = file + QStringLiteral(".zarvo-save-%1").arg(::GetCurrentProcessId());
    const HANDLE handle = ::CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        if (writeAllAndClose(handle, text)
            && ::MoveFileExW(wide(temporary), wide(file), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        ::DeleteFileW(wide(temporary));
        return false;
    }
    if (!exists)
        return false;
    const HANDLE inPlace = ::CreateFileW(wide(file), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return inPlace != INVALID_HANDLE_VALUE && writeAllAndClose(inPlace, text);
}

} // namespace zarvo
