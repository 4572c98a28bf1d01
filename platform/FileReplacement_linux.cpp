// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileReplacement.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {
namespace {

// Writes all of `bytes` at `offset`, going on after interrupted or partial
// writes.
bool writeAll(int handle, QByteArrayView bytes, off_t offset)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(handle, data, std::size_t(left), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
        offset += written;
    }
    return true;
}

// The process may not be allowed to give the new file the old one's owner
// (only root may give a file away); the file then belongs to the process,
// which can still write it, and the save goes on.
void tryKeepOwner(int handle, const struct stat& old)
{
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(handle, old.st_uid, old.st_gid);
    }
}

// The file a path names after following symbolic links, also a link whose
// target does not exist yet (the save creates that target).
QString followLinks(const QString& path)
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
    explicit SaveFile(const QByteArray& target)
        : target_(target), path_(target_ + kSaveInfix + QByteArray::number(::getpid()))
    {
    }
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    ~SaveFile()
    {
        if (handle_ >= 0)
            ::close(handle_);
        if (created_ && !renamed_)
            ::unlink(path_.constData());
    }

    // On failure, the reason is createError().
    bool create()
    {
        ::unlink(path_.constData());
        handle_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        createError_ = handle_ < 0 ? errno : 0;
        created_ = handle_ >= 0;
        return created_;
    }

    int createError() const { return createError_; }
    int handle() const { return handle_; }

    bool write(QByteArrayView bytes) { return writeAll(handle_, bytes, 0); }

    // A full disk shows at the latest in the sync (file systems that allocate
    // late) or the close (network file systems); only a file whose text is
    // wholly on disk replaces the old one.
    bool commit()
    {
        const bool synced = ::fsync(handle_) == 0;
        const bool closed = ::close(handle_) == 0;
        handle_ = -1;
        renamed_ = synced && closed && ::rename(path_.constData(), target_.constData()) == 0;
        return renamed_;
    }

private:
    QByteArray target_;
    QByteArray path_;
    int handle_ = -1;
    int createError_ = 0;
    bool created_ = false;
    bool renamed_ = false;
};

// A save that is killed leaves its temporary file. Those of processes that no
// longer run are removed; the file of a process that runs (or that this one
// may not signal) is left alone, so a save going on elsewhere is not disturbed.
void removeLeftoverSaveFiles(const QString& target)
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

// The text written over the file itself, for a file whose folder may not be
// written. Reserving the blocks first (beyond the end without changing the
// size) makes a full disk fail before the first byte changes; file systems
// that cannot reserve go on without.
bool writeInPlace(const QByteArray& target, QByteArrayView text)
{
    const int handle = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const off_t size = off_t(text.size());
    const bool reserved = size == 0 || ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, size) == 0
        || errno == EOPNOTSUPP || errno == ENOSYS;
    const bool written = reserved && writeAll(handle, text, 0) && ::ftruncate(handle, size) == 0
        && ::fsync(handle) == 0;
    const bool closed = ::close(handle) == 0;
    return written && closed;
}

} // namespace

bool replaceFileText(const QString& path, QByteArrayView text)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat old {};
    const bool exists = ::stat(nativePath.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists
        && (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0
            || ::access(nativePath.constData(), W_OK) != 0))
        return false;

    // The new text goes to a temporary file beside the file (beside the
    // target of a symbolic link, which stays) and is renamed over it. Qt's
    // QSaveFile does the same, but its temporary files, left by a killed
    // save, cannot be told apart from other files of the folder, so they could
    // never be removed safely; and in Qt 6.4 it reports success for a text the
    // disk could not take.
    const QString target = followLinks(path);
    const QByteArray nativeTarget = QFile::encodeName(target);
    SaveFile file(nativeTarget);
    if (!file.create()) {
        const bool folderLocked = file.createError() == EACCES || file.createError() == EPERM;
        return exists && folderLocked && writeInPlace(nativeTarget, text);
    }
    if (exists) {
        // The mode is set after the owner: a change of owner clears set-id bits.
        tryKeepOwner(file.handle(), old);
        if (::fchmod(file.handle(), old.st_mode & 07777) != 0)
            return false;
    }
    if (!file.write(text) || !file.commit())
        return false;
    removeLeftoverSaveFiles(target);
    return true;
}

} // namespace zarvo
