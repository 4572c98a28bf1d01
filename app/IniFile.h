// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small INI file reader and writer for the settings file.
//
// Reading never fails: a missing file, section or key, a line without "=",
// binary junk, NUL bytes or very long lines all read as a missing value and
// so give the caller's default. Writing a key replaces its value where it
// stands, or adds the key (after the last key of its section, and the section
// at the end of the file when missing), and leaves every other line of the
// file byte for byte as it was, in the file's own encoding and line ends.
// Every write is one complete update: the file is read afresh and its new
// text put in its place by replaceFileText (platform/FileReplacement.h):
// atomically through a temporary file beside it, so a crash or a full disk
// leaves the old complete file or the new one; in place when the file may be
// written but its folder may not. Its permissions and owner are kept, and a
// symbolic link is followed. A file that exists and is read-only (owner write
// bit clear) is never written, even by root. A write that cannot be done
// raises Error("Unable to write to <full path>"), with the path as given,
// made absolute when it is relative, in the system's own separators.
//
// The text form: a file is UTF-8, with or without a byte order mark, or
// UTF-16 with a byte order mark (little or big endian, as Windows programs
// write INI files); the mark stays, and a write adds text in the file's
// encoding (a new file is UTF-8 without mark). Bytes that are not valid UTF-8
// read as U+FFFD; UTF-16 units are read as they are, and an odd last byte of a
// UTF-16 file is no part of its text and stays at its end. Lines end in
// "\r\n", "\n" or "\r" alone; a line added to a file keeps the line end of
// the file's first line ("\n" for a file of one line). Blanks (space, tab)
// around lines, names and values are ignored. A line whose first non-blank
// character is ";" or "#" is a comment. A line starting with "[" names a
// section, up to the first "]" (or the line's end); lines before the first
// section belong to none. Any other line with "=" holds a key (the text
// before the first "=") and its value (the rest, up to the line's comment);
// quotes are not special. A ";" or "#" that follows a blank starts a comment
// that runs to the line's end, so "OutputPort=3   ; COM1" holds "3" while
// "a;b" is a value. A write that replaces a value keeps the blanks and the
// comment around it: "OutputPort=4   ; COM1" after writing 4.
// Section and key names compare without regard to letter case. A section may
// appear more than once; the first of repeated keys counts, and a write
// changes that one.
//
// Reads: the file is read and parsed once, at the first read of an IniFile,
// and its values are kept until that IniFile writes; so a load of many keys
// costs one pass over the file. A new IniFile reads the file afresh.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace zarvo {

// Integer conversion of a settings value: optional leading spaces, an optional
// "+" or "-", then decimal digits whose value fits a signed 32-bit integer, or
// one of "$", "x", "X", "0x", "0X" and hexadecimal digits whose value fits in
// 32 bits (those 32 bits are the value: all bits set is -1). A "-" before a
// hexadecimal number negates that 32-bit value, wrapping: "-$10" is -16,
// "-$FFFFFFFF" is 1. Nothing may follow the digits. Any other text, the empty
// text and tabs included, gives `fallback`.
int strToIntDef(QStringView text, int fallback);

// The settings file of an executable: its full path with the extension
// replaced by ".ini" (the text from the last "." after the last "/"), or
// ".ini" appended when the name has none: /opt/zarvo/zarvo -> /opt/zarvo/zarvo.ini.
QString iniPathFor(const QString& executablePath);

// One key's value, as writeStrings takes it.
struct IniValue {
    QString section;
    QString key;
    QString value;
};

class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}

    QString readString(QStringView section, QStringView key, const QString& fallback = {}) const;
    int readInteger(QStringView section, QStringView key, int fallback) const;
    // The value read as an integer, with `fallback` as 1 or 0; true when
    // that integer is not 0 ("2" and "-1" are true, "true" is `fallback`).
    bool readBool(QStringView section, QStringView key, bool fallback) const;

    // A section name must not be empty, hold "]" or a line break, or start or
    // end with a blank; a key must not be empty, hold "=" or a line break,
    // start with "[", ";" or "#", or start or end with a blank; a value must
    // not hold a line break, nor a ";" or "#" after a blank (a comment would
    // start there); blanks around it are not read back. Other names
    // or values could not be read back as written, and raise the write error.
    void writeString(QStringView section, QStringView key, const QString& value);
    void writeInteger(QStringView section, QStringView key, int value);
    void writeBool(QStringView section, QStringView key, bool value); // "1" / "0"
    // Several keys in one complete update, set in the order given (a key
    // given twice keeps its last value). When one of them cannot be written,
    // none is: the file stays as it was and the write error is raised. An
    // empty list leaves the file alone.
    void writeStrings(const QList<IniValue>& values);

    // The text half of WriteString, on a file's bytes: `text` with the key
    // set to `value`, or nothing when the names or the value cannot be
    // written (see above).
    static std::optional<QByteArray> withValue(QByteArrayView text, QStringView section,
                                               QStringView key, QStringView value);

private:
    // The file's bytes, read afresh for a write; empty when there is no file.
    QByteArray textForWrite() const;
    [[noreturn]] void failWrite() const;
    // The file as read at the first read: its text and where each section's
    // lines are.
    struct Parsed;
    const Parsed& parsed() const;

    QString path_;
    mutable std::shared_ptr<const Parsed> parsed_;
};

} // namespace zarvo
