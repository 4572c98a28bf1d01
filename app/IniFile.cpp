#include "IniFile.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view stored, QStringView name)
{
    return QString::fromUtf8(stored.data(), qsizetype(stored.size()))
               .compare(name, Qt::CaseInsensitive) == 0;
}

// One line of the text, as offsets into it: its content (blanks at both ends
// left out), and where the following line starts. A key line also has its
// name and where its value starts (after "=" and the blanks behind it; equal
// to contentEnd when the value is empty).
struct Line {
    enum class Kind { Other, Section, Key };

    Kind kind = Kind::Other;
    std::string_view name;
    std::size_t valueBegin = 0;
    std::size_t contentEnd = 0;
    std::size_t next = 0;
    bool hasLineEnd = false;
};

class LineReader {
public:
    explicit LineReader(std::string_view text)
        : text_(text), pos_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0)
    {
    }

    bool Next(Line& line)
    {
        if (pos_ >= text_.size())
            return false;
        const std::size_t newline = text_.find('\n', pos_);
        const std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
        const std::string_view content = Trimmed(text_.substr(pos_, end - pos_));
        line = Line{};
        line.contentEnd = std::size_t(content.data() - text_.data()) + content.size();
        line.hasLineEnd = newline != std::string_view::npos;
        line.next = line.hasLineEnd ? newline + 1 : end;
        pos_ = line.next;
        Classify(content, line);
        return true;
    }

private:
    void Classify(std::string_view content, Line& line) const
    {
        if (content.empty() || content.front() == ';' || content.front() == '#')
            return;
        if (content.front() == '[') {
            line.kind = Line::Kind::Section;
            line.name = Trimmed(content.substr(1, content.find(']', 1) - 1));
            return;
        }
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos)
            return;
        line.name = Trimmed(content.substr(0, equals));
        if (line.name.empty())
            return;
        line.kind = Line::Kind::Key;
        std::size_t value = equals + 1;
        while (value < content.size() && IsBlank(content[value]))
            ++value;
        line.valueBegin = std::size_t(content.data() - text_.data()) + value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool HasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

bool IsBlankBounded(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    return blank(text.front()) || blank(text.back());
}

// Names and values that read back exactly as they are written.
bool IsWritable(QStringView section, QStringView key, QStringView value)
{
    if (!section.isValidUtf16() || !key.isValidUtf16() || !value.isValidUtf16())
        return false;
    if (section.isEmpty() || HasLineBreak(section) || section.contains(u']')
        || IsBlankBounded(section))
        return false;
    if (key.isEmpty() || HasLineBreak(key) || key.contains(u'=') || IsBlankBounded(key)
        || key.front() == u'[' || key.front() == u';' || key.front() == u'#')
        return false;
    return !HasLineBreak(value);
}

std::string_view Bytes(QByteArrayView text)
{
    return {text.data(), std::size_t(text.size())};
}

int DigitValue(QChar c)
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

// The process may not be allowed to give the new file the old one's owner
// (only root may give a file away); the file then belongs to the process,
// which can still write it, and the save goes on.
void TryKeepOwner(int handle, const struct stat& old)
{
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(handle, old.st_uid, old.st_gid);
    }
}

// The file a path names after following symbolic links, also a link whose
// target does not exist yet (the save creates that target).
QString FollowLinks(const QString& path)
{
    QString target = path;
    for (int depth = 0; depth < 40 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();
    return target;
}

constexpr char kSaveInfix[] = ".zarvo-save-";

// The temporary file of one save: "<file>.zarvo-save-<process id>" beside the
// file, removed again unless it has been renamed over the file. Saves of one
// process never overlap (they run on the GUI thread), so a file of that name
// can only be the leftover of an ended process that had the same id.
class SaveFile {
public:
    explicit SaveFile(const QString& target)
        : target_(QFile::encodeName(target)),
          path_(target_ + kSaveInfix + QByteArray::number(::getpid()))
    {
    }
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    ~SaveFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_ && !renamed_)
            ::unlink(path_.constData());
    }

    bool Create()
    {
        ::unlink(path_.constData());
        fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created_ = fd_ >= 0;
        return created_;
    }

    int Handle() const { return fd_; }

    bool Write(QByteArrayView bytes)
    {
        const char* data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, std::size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
    }

    // A full disk shows at the latest in the sync (file systems that allocate
    // late) or the close (network file systems); only a file whose text is
    // wholly on disk replaces the old one.
    bool Commit()
    {
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        renamed_ = synced && closed && ::rename(path_.constData(), target_.constData()) == 0;
        return renamed_;
    }

private:
    QByteArray target_;
    QByteArray path_;
    int fd_ = -1;
    bool created_ = false;
    bool renamed_ = false;
};

// A save that is killed leaves its temporary file. Those of processes that no
// longer run are removed; the file of a process that runs (or that this one
// may not signal) is left alone, so a save going on elsewhere is not disturbed.
void RemoveLeftoverSaveFiles(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QLatin1String(kSaveInfix);
    const QDir folder = info.absoluteDir();
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QStringView digits = QStringView(name).mid(prefix.size());
        if (digits.isEmpty() || digits.size() > 9
            || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        const pid_t pid = pid_t(digits.toInt());
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
}

} // namespace

int StrToIntDef(QStringView text, int fallback)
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
        const int digit = DigitValue(text[i]);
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

QString IniPathFor(const QString& executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    if (dot > slash)
        return executablePath.left(dot) + QStringLiteral(".ini");
    return executablePath + QStringLiteral(".ini");
}

std::optional<QString> IniFile::ValueIn(QByteArrayView text, QStringView section, QStringView key)
{
    const std::string_view bytes = Bytes(text);
    LineReader reader(bytes);
    bool inSection = false;
    for (Line line; reader.Next(line);) {
        if (line.kind == Line::Kind::Section) {
            inSection = SameName(line.name, section);
        } else if (line.kind == Line::Kind::Key && inSection && SameName(line.name, key)) {
            const std::string_view value = bytes.substr(line.valueBegin, line.contentEnd - line.valueBegin);
            return QString::fromUtf8(value.data(), qsizetype(value.size()));
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> IniFile::WithValue(QByteArrayView text, QStringView section,
                                             QStringView key, QStringView value)
{
    if (!IsWritable(section, key, value))
        return std::nullopt;
    const std::string_view bytes = Bytes(text);
    const QByteArray valueBytes = value.toUtf8();

    // The key's first occurrence in any of the section's occurrences; failing
    // that, the last key line (or the header) of the section's first occurrence.
    LineReader reader(bytes);
    int occurrences = 0;
    bool inSection = false;
    std::optional<Line> insertAfter;
    for (Line line; reader.Next(line);) {
        if (line.kind == Line::Kind::Section) {
            inSection = SameName(line.name, section);
            if (inSection && ++occurrences == 1)
                insertAfter = line;
        } else if (line.kind == Line::Kind::Key && inSection) {
            if (SameName(line.name, key)) {
                QByteArray updated(text.data(), qsizetype(line.valueBegin));
                updated += valueBytes;
                updated += QByteArrayView(text.data() + line.contentEnd,
                                          text.size() - qsizetype(line.contentEnd));
                return updated;
            }
            if (occurrences == 1)
                insertAfter = line;
        }
    }

    const std::size_t firstNewline = bytes.find('\n');
    const QByteArray lineEnd = firstNewline != std::string_view::npos && firstNewline > 0
            && bytes[firstNewline - 1] == '\r'
        ? QByteArrayLiteral("\r\n")
        : QByteArrayLiteral("\n");
    const QByteArray keyLine = key.toUtf8() + '=' + valueBytes + lineEnd;

    QByteArray updated(text.data(), text.size());
    if (insertAfter) {
        if (insertAfter->hasLineEnd)
            updated.insert(qsizetype(insertAfter->next), keyLine);
        else
            updated += lineEnd + keyLine;
        return updated;
    }
    const bool hasContent = bytes.size() > (bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    if (hasContent && !bytes.ends_with('\n'))
        updated += lineEnd;
    updated += '[' + section.toUtf8() + ']' + lineEnd + keyLine;
    return updated;
}

QString IniFile::ReadString(QStringView section, QStringView key, const QString& fallback) const
{
    // Only a regular file is read: a folder, a pipe or a device at the path
    // reads as a missing file and cannot block or flood the reader.
    if (!QFileInfo(path_).isFile())
        return fallback;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    return ValueIn(file.readAll(), section, key).value_or(fallback);
}

int IniFile::ReadInteger(QStringView section, QStringView key, int fallback) const
{
    return StrToIntDef(ReadString(section, key), fallback);
}

bool IniFile::ReadBool(QStringView section, QStringView key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(QStringView section, QStringView key, const QString& value)
{
    const QByteArray nativePath = QFile::encodeName(path_);
    struct stat old {};
    const bool exists = ::stat(nativePath.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        FailWrite();

    QByteArray text;
    if (exists) {
        if (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0
            || ::access(nativePath.constData(), W_OK) != 0)
            FailWrite();
        QFile current(path_);
        if (!current.open(QIODevice::ReadOnly))
            FailWrite();
        text = current.readAll();
        if (current.error() != QFileDevice::NoError)
            FailWrite();
    }
    const std::optional<QByteArray> updated = WithValue(text, section, key, value);
    if (!updated)
        FailWrite();

    // The new text goes to a temporary file beside the file (beside the
    // target of a symbolic link, which stays) and is renamed over it. Qt's
    // QSaveFile does the same, but its temporary files, left by a killed
    // save, cannot be told apart from other files of the folder, so they could
    // never be removed safely; and in Qt 6.4 it reports success for a text the
    // disk could not take.
    const QString target = FollowLinks(path_);
    SaveFile file(target);
    if (!file.Create())
        FailWrite();
    if (exists) {
        // The mode is set after the owner: a change of owner clears set-id bits.
        TryKeepOwner(file.Handle(), old);
        if (::fchmod(file.Handle(), old.st_mode & 07777) != 0)
            FailWrite();
    }
    if (!file.Write(*updated) || !file.Commit())
        FailWrite();
    RemoveLeftoverSaveFiles(target);
}

void IniFile::WriteInteger(QStringView section, QStringView key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(QStringView section, QStringView key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::FailWrite() const
{
    const QString fullPath = QDir::isAbsolutePath(path_) ? path_ : QFileInfo(path_).absoluteFilePath();
    throw Error("Unable to write to " + fullPath.toStdString());
}

} // namespace zarvo
