#pragma once

// A small INI file reader and writer for the settings file.
//
// Reading never fails: a missing file, section or key, a line without "=",
// binary junk or very long lines all read as the empty text and so give the
// caller's default. Writing a key replaces its value where it stands, or adds
// the key (and its section) when missing, and leaves every other line of the
// file as it was. Every write replaces the file atomically (a temporary file
// in the same folder, flushed and checked, then renamed over it), so a crash
// or a full disk leaves the old complete file or the new one, never a
// truncated one. The file's permissions are kept and a symbolic link is
// followed to its target. A write that cannot be done raises
// Error("Unable to write to <full path>").
//
// Section and key names compare without regard to letter case; blanks around
// names and values are ignored; lines starting with ";" or "#" are comments;
// the first of repeated keys counts; "\n" and "\r\n" line ends are read, and
// a written line keeps the line end the file already uses.

#include <QString>
#include <QStringView>

namespace zarvo {

// Integer conversion of a settings value: optional leading blanks, an optional
// "+" or "-", then decimal digits whose value fits a signed 32-bit integer, or
// one of "$", "x", "X", "0x", "0X" and hexadecimal digits whose value fits in
// 32 bits (those 32 bits are the value: all bits set is -1). Nothing may
// follow the digits. Any other text, the empty text included, gives `fallback`.
int StrToIntDef(QStringView text, int fallback);

// The settings file of an executable: its full path with the extension
// replaced by ".ini" (the text from the last "." after the last "/"), or
// ".ini" appended when the name has none: /opt/zarvo/zarvo -> /opt/zarvo/zarvo.ini.
QString IniPathFor(const QString& executablePath);

class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}

    const QString& FileName() const { return path_; }

    QString ReadString(QStringView section, QStringView key, const QString& fallback = {}) const;
    int ReadInteger(QStringView section, QStringView key, int fallback) const;
    // The value read as an integer, with `fallback` as 1 or 0; true when
    // that integer is not 0 ("2" and "-1" are true, "true" is `fallback`).
    bool ReadBool(QStringView section, QStringView key, bool fallback) const;

    void WriteString(QStringView section, QStringView key, const QString& value);
    void WriteInteger(QStringView section, QStringView key, int value);
    void WriteBool(QStringView section, QStringView key, bool value); // "1" / "0"

private:
    QString path_;
};

} // namespace zarvo
