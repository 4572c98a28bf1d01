// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "Error.h"
#include "FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarvo {
namespace {

// The rules below work on the code units of a file's text: the bytes of a
// UTF-8 file, or the 16-bit units of a UTF-16 file (in the machine's order).
// Offsets count code units from the start of the text, behind a byte order
// mark.
template <typename Char>
using Units = std::basic_string_view<Char>;

template <typename Char>
bool isBlank(Char c)
{
    return c == Char(' ') || c == Char('\t');
}

template <typename Char>
bool isLineBreak(Char c)
{
    return c == Char('\n') || c == Char('\r');
}

template <typename Char>
Units<Char> trimmed(Units<Char> text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The length of the line end at `at`: "\r\n" is one line end, so is "\r" or
// "\n" alone; 0 at the end of the text.
template <typename Char>
std::size_t lineEndLength(Units<Char> text, std::size_t at)
{
    if (at >= text.size())
        return 0;
    return text[at] == Char('\r') && at + 1 < text.size() && text[at + 1] == Char('\n') ? 2 : 1;
}

// The line end of the text's first line, which lines added to the text use;
// "\n" for a text of one line.
template <typename Char>
QString firstLineEnd(Units<Char> text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i]))
            return lineEndLength(text, i) == 2 ? QStringLiteral("\r\n")
                : text[i] == Char('\r')        ? QStringLiteral("\r")
                                               : QStringLiteral("\n");
    }
    return QStringLiteral("\n");
}

QString toQString(std::string_view units)
{
    return QString::fromUtf8(units.data(), qsizetype(units.size()));
}

QString toQString(std::u16string_view units)
{
    // Taken as they are: QString::fromUtf16 would drop a leading U+FEFF.
    return QStringView(units.data(), qsizetype(units.size())).toString();
}

template <typename Char>
bool sameName(Units<Char> stored, QStringView name)
{
    return toQString(stored).compare(name, Qt::CaseInsensitive) == 0;
}

// One line of the text, as offsets into it: its content (blanks at both ends
// left out), and where the following line starts. A key line also has its
// name, where the text after "=" starts, and its value: from behind "=" and
// the blanks there to the line's comment (a ";" or "#" after a blank) or its
// end, blanks before either left out; valueBegin == valueEnd when the value
// is empty.
template <typename Char>
struct Line {
    enum class Kind { Other, Section, Key };

    Kind kind = Kind::Other;
    Units<Char> name;
    std::size_t afterEquals = 0;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    std::size_t contentEnd = 0;
    std::size_t next = 0;
    bool hasLineEnd = false;
};

// Whether a comment starts at `at`: a ";" or "#" right after a blank. So
// "COM1=/dev/ttyUSB0   ; the rig" holds "/dev/ttyUSB0", while "a;b" and
// "#5" (no blank before) are values.
template <typename Char>
bool isCommentStart(Units<Char> text, std::size_t at)
{
    return at > 0 && (text[at] == Char(';') || text[at] == Char('#')) && isBlank(text[at - 1]);
}

template <typename Char>
class LineReader {
public:
    explicit LineReader(Units<Char> text) : text_(text) {}

    bool next(Line<Char>& line)
    {
        if (pos_ >= text_.size())
            return false;
        std::size_t end = pos_;
        while (end < text_.size() && !isLineBreak(text_[end]))
            ++end;
        const Units<Char> content = trimmed(text_.substr(pos_, end - pos_));
        line = Line<Char>{};
        line.contentEnd = offsetOf(content) + content.size();
        line.hasLineEnd = end < text_.size();
        line.next = end + lineEndLength(text_, end);
        pos_ = line.next;
        classify(content, line);
        return true;
    }

private:
    std::size_t offsetOf(Units<Char> part) const { return std::size_t(part.data() - text_.data()); }

    void classify(Units<Char> content, Line<Char>& line) const
    {
        if (content.empty() || content.front() == Char(';') || content.front() == Char('#'))
            return;
        if (content.front() == Char('[')) {
            line.kind = Line<Char>::Kind::Section;
            line.name = trimmed(content.substr(1, content.find(Char(']'), 1) - 1));
            return;
        }
        const std::size_t equals = content.find(Char('='));
        if (equals == Units<Char>::npos)
            return;
        line.name = trimmed(content.substr(0, equals));
        if (line.name.empty())
            return;
        line.kind = Line<Char>::Kind::Key;
        std::size_t value = equals + 1;
        while (value < content.size() && isBlank(content[value]))
            ++value;
        std::size_t end = value;
        while (end < content.size() && !isCommentStart(content, end))
            ++end;
        while (end > value && isBlank(content[end - 1]))
            --end;
        line.afterEquals = offsetOf(content) + equals + 1;
        line.valueBegin = offsetOf(content) + value;
        line.valueEnd = offsetOf(content) + end;
    }

    Units<Char> text_;
    std::size_t pos_ = 0;
};

// A section's name as the index of a file keys it: without regard to
// letter case, as sameName compares. ASCII names, nearly all, take the short
// way.
std::string foldedName(QStringView name)
{
    std::string folded;
    folded.reserve(std::size_t(name.size()));
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.toString().toCaseFolded().toStdString();
        folded += char(c >= u'A' && c <= u'Z' ? c.unicode() + 32 : c.unicode());
    }
    return folded;
}

std::string foldedName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return foldedName(toQString(name));
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return folded;
}

std::string foldedName(std::u16string_view name)
{
    return foldedName(QStringView(name.data(), qsizetype(name.size())));
}

// Where the lines of each occurrence of a section lie (from the line after
// its header to the next header), by the section's folded name, in the order
// of the file. Lines before the first section belong to none.
using SectionIndex = std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>>;

template <typename Char>
SectionIndex sectionsIn(Units<Char> text)
{
    SectionIndex sections;
    LineReader<Char> reader(text);
    std::vector<std::pair<std::size_t, std::size_t>>* open = nullptr;
    std::size_t lineStart = 0;
    for (Line<Char> line; reader.next(line); lineStart = line.next) {
        if (line.kind != Line<Char>::Kind::Section)
            continue;
        if (open)
            open->back().second = lineStart;
        open = &sections[foldedName(line.name)];
        open->push_back({line.next, text.size()});
    }
    return sections;
}

// The value of the first line of `lines` (no section header among them)
// that holds the key.
template <typename Char>
std::optional<QString> keyValueIn(Units<Char> lines, QStringView key)
{
    LineReader<Char> reader(lines);
    for (Line<Char> line; reader.next(line);) {
        if (line.kind == Line<Char>::Kind::Key && sameName(line.name, key))
            return toQString(lines.substr(line.valueBegin, line.valueEnd - line.valueBegin));
    }
    return std::nullopt;
}

// A change of a text: `removed` code units at `at` give way to `inserted`.
struct Splice {
    std::size_t at = 0;
    std::size_t removed = 0;
    QString inserted;
};

// The change that sets the key to the value (names and value writable).
template <typename Char>
Splice spliceFor(Units<Char> text, QStringView section, QStringView key, QStringView value)
{
    // The key's first occurrence in any of the section's occurrences; failing
    // that, the last key line (or the header) of the section's first occurrence.
    LineReader<Char> reader(text);
    int occurrences = 0;
    bool inSection = false;
    std::optional<Line<Char>> insertAfter;
    for (Line<Char> line; reader.next(line);) {
        if (line.kind == Line<Char>::Kind::Section) {
            inSection = sameName(line.name, section);
            if (inSection && ++occurrences == 1)
                insertAfter = line;
        } else if (line.kind == Line<Char>::Kind::Key && inSection) {
            if (sameName(line.name, key)) {
                // Only the value gives way: the blanks after "=", and the
                // blanks and comment after the value, stay as they are. Into
                // an empty value, and for a value that starts as a comment
                // would after a blank, the value goes right behind "=", so
                // the blanks before the comment stay before it.
                const bool commentLike = !value.isEmpty() && (value.front() == u';' || value.front() == u'#');
                const bool empty = line.valueBegin == line.valueEnd;
                const std::size_t at = commentLike || empty ? line.afterEquals : line.valueBegin;
                return {at, empty ? 0 : line.valueEnd - at, value.toString()};
            }
            if (occurrences == 1)
                insertAfter = line;
        }
    }

    const QString lineEnd = firstLineEnd(text);
    const QString keyLine = key.toString() + u'=' + value.toString() + lineEnd;
    if (insertAfter) {
        // A line without line end is the text's last one.
        if (insertAfter->hasLineEnd)
            return {insertAfter->next, 0, keyLine};
        return {text.size(), 0, lineEnd + keyLine};
    }
    const bool endsOpen = !text.empty() && !isLineBreak(text.back());
    const QString header = u'[' + section.toString() + u']' + lineEnd;
    return {text.size(), 0, (endsOpen ? lineEnd : QString()) + header + keyLine};
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

// A file's bytes as text: its encoding, where the text starts (behind the
// byte order mark, which stays as it is) and its code units. An odd last byte
// of a UTF-16 file is no code unit: it is not read, and stays at the end.
struct FileText {
    Encoding encoding = Encoding::Utf8;
    qsizetype textBegin = 0;
    std::string_view utf8;
    std::u16string utf16;
};

FileText fileText(QByteArrayView bytes)
{
    FileText file;
    const auto startsWith = [bytes](std::string_view prefix) {
        return bytes.size() >= qsizetype(prefix.size())
            && std::string_view(bytes.data(), prefix.size()) == prefix;
    };
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
        file.encoding = bytes[0] == '\xFF' ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian;
        file.textBegin = 2;
        const int low = file.encoding == Encoding::Utf16LittleEndian ? 0 : 1;
        file.utf16.resize(std::size_t(bytes.size() - 2) / 2);
        for (std::size_t i = 0; i < file.utf16.size(); ++i) {
            const qsizetype at = 2 + 2 * qsizetype(i);
            file.utf16[i] = char16_t(std::uint8_t(bytes[at + low])
                                     | std::uint8_t(bytes[at + 1 - low]) << 8);
        }
    } else {
        file.textBegin = startsWith(kUtf8ByteOrderMark) ? qsizetype(kUtf8ByteOrderMark.size()) : 0;
        file.utf8 = std::string_view(bytes.data() + file.textBegin,
                                     std::size_t(bytes.size() - file.textBegin));
    }
    return file;
}

QByteArray encoded(QStringView text, Encoding encoding)
{
    if (encoding == Encoding::Utf8)
        return text.toUtf8();
    const int low = encoding == Encoding::Utf16LittleEndian ? 0 : 1;
    QByteArray bytes(2 * text.size(), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        bytes[2 * i + low] = char(unit & 0xFF);
        bytes[2 * i + 1 - low] = char(unit >> 8);
    }
    return bytes;
}

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

bool isBlankBounded(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    return blank(text.front()) || blank(text.back());
}

// Names and values that read back exactly as they are written.
bool isWritable(QStringView section, QStringView key, QStringView value)
{
    if (!section.isValidUtf16() || !key.isValidUtf16() || !value.isValidUtf16())
        return false;
    if (section.isEmpty() || hasLineBreak(section) || section.contains(u']')
        || isBlankBounded(section))
        return false;
    if (key.isEmpty() || hasLineBreak(key) || key.contains(u'=') || isBlankBounded(key)
        || key.front() == u'[' || key.front() == u';' || key.front() == u'#')
        return false;
    if (hasLineBreak(value))
        return false;
    // A ";" or "#" after a blank would start a comment and end the value there.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if ((value[i] == u';' || value[i] == u'#') && (value[i - 1] == u' ' || value[i - 1] == u'\t'))
            return false;
    }
    return true;
}

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

int strToIntDef(QStringView text, int fallback)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < size && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == size)
        return fallback;

    // Hexadecimal digits give the 32 bits of the value; decimal digits give
    // its magnitude, one more for a negative number (-2147483648 fits).
    const std::uint64_t limit = base == 16 ? 0xFFFF'FFFFu : negative ? 0x8000'0000u : 0x7FFF'FFFFu;
    std::uint64_t magnitude = 0;
    for (; i < size; ++i) {
        const int digit = digitValue(text[i]);
        if (digit < 0 || digit >= base)
            return fallback;
        magnitude = magnitude * std::uint64_t(base) + std::uint64_t(digit);
        if (magnitude > limit)
            return fallback;
    }
    std::uint32_t bits = std::uint32_t(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<int>(bits);
}

QString iniPathFor(const QString& executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    if (dot > slash)
        return executablePath.left(dot) + QStringLiteral(".ini");
    return executablePath + QStringLiteral(".ini");
}

std::optional<QByteArray> IniFile::withValue(QByteArrayView text, QStringView section,
                                             QStringView key, QStringView value)
{
    if (!isWritable(section, key, value))
        return std::nullopt;
    const FileText file = fileText(text);
    const Splice splice = file.encoding == Encoding::Utf8
        ? spliceFor(file.utf8, section, key, value)
        : spliceFor(std::u16string_view(file.utf16), section, key, value);

    // The change is made on the file's bytes, so every other byte stays.
    const qsizetype unitSize = file.encoding == Encoding::Utf8 ? 1 : 2;
    const qsizetype at = file.textBegin + unitSize * qsizetype(splice.at);
    const qsizetype removed = unitSize * qsizetype(splice.removed);
    const QByteArray inserted = encoded(splice.inserted, file.encoding);
    QByteArray updated;
    updated.reserve(text.size() - removed + inserted.size());
    updated.append(text.first(at));
    updated.append(inserted);
    updated.append(text.sliced(at + removed));
    return updated;
}

struct IniFile::Parsed {
    QByteArray bytes; // the text's views below point into these
    FileText text;
    SectionIndex sections;
};

const IniFile::Parsed& IniFile::parsed() const
{
    if (parsed_)
        return *parsed_;
    auto parsed = std::make_shared<Parsed>();
    // Only a regular file is read: a folder, a pipe or a device at the path
    // reads as a missing file and cannot block or flood the reader.
    if (QFileInfo(path_).isFile()) {
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly))
            parsed->bytes = file.readAll();
    }
    parsed->text = fileText(parsed->bytes);
    parsed->sections = parsed->text.encoding == Encoding::Utf8
        ? sectionsIn(parsed->text.utf8)
        : sectionsIn(std::u16string_view(parsed->text.utf16));
    parsed_ = std::move(parsed);
    return *parsed_;
}

QString IniFile::readString(QStringView section, QStringView key, const QString& fallback) const
{
    const Parsed& file = parsed();
    const auto found = file.sections.find(foldedName(section));
    if (found == file.sections.end())
        return fallback;
    for (const auto& [begin, end] : found->second) {
        const std::optional<QString> value = file.text.encoding == Encoding::Utf8
            ? keyValueIn(file.text.utf8.substr(begin, end - begin), key)
            : keyValueIn(std::u16string_view(file.text.utf16).substr(begin, end - begin), key);
        if (value)
            return *value;
    }
    return fallback;
}

int IniFile::readInteger(QStringView section, QStringView key, int fallback) const
{
    return strToIntDef(readString(section, key), fallback);
}

bool IniFile::readBool(QStringView section, QStringView key, bool fallback) const
{
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

QByteArray IniFile::textForWrite() const
{
    // The file is read afresh, so a write changes only its own keys whatever
    // else has changed the file meanwhile. Only a regular file is read; any
    // other thing at the path is refused by the replacement.
    QByteArray text;
    if (QFileInfo(path_).isFile()) {
        QFile current(path_);
        if (!current.open(QIODevice::ReadOnly))
            failWrite();
        text = current.readAll();
        if (current.error() != QFileDevice::NoError)
            failWrite();
    }
    return text;
}

void IniFile::writeString(QStringView section, QStringView key, const QString& value)
{
    parsed_.reset();
    const std::optional<QByteArray> updated = withValue(textForWrite(), section, key, value);
    if (!updated || !replaceFileText(path_, *updated))
        failWrite();
}

void IniFile::writeStrings(const QList<IniValue>& values)
{
    if (values.isEmpty())
        return;
    parsed_.reset();
    QByteArray text = textForWrite();
    for (const IniValue& entry : values) {
        std::optional<QByteArray> updated = withValue(text, entry.section, entry.key, entry.value);
        if (!updated)
            failWrite();
        text = std::move(*updated);
    }
    if (!replaceFileText(path_, text))
        failWrite();
}

void IniFile::writeInteger(QStringView section, QStringView key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(QStringView section, QStringView key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::failWrite() const
{
    const QString fullPath = QDir::isAbsolutePath(path_) ? path_ : QFileInfo(path_).absoluteFilePath();
    throw Error("Unable to write to " + QDir::toNativeSeparators(fullPath).toStdString());
}

} // namespace zarvo
