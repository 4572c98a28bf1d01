// SPDX-License-Identifier: GPL-3.0-or-later
// Helper program of the settings file tests: it does the saves that a test
// cannot do inside its own process.
//
//   save_loop alternate <file> <count>
//     Saves the key ZARVO/Left of <file> <count> times, alternating between
//     the values 2 and 1 (the first save writes 2). It writes the line
//     "saving" to standard output before the first save and "saved" after
//     each one, so that a test can kill it after a chosen number of saves,
//     at a random moment of the next. It also ends when its parent ends.
//
//   save_loop full-disk <folder> [locked]
//     In a mount namespace of its own, mounts a 16 KiB tmpfs on <folder>,
//     saves the first-start settings there, fills the file system, saves
//     again (a value long enough to need another 4 KiB page), and reports on
//     standard output: "error: <message>" or "saved", "old text: kept" or
//     "old text: changed", "entries: <names>" (the settings folder's entries
//     then), and "after freeing space: saved" or the error message. With
//     "locked", the settings file lives in the folder <folder>/locked, which
//     is made read-only and the process unprivileged (as for locked-folder)
//     before the disk is filled, so the saves are written in place.
//     Exits 77 with "skip: <reason>" when no such file system can be made.
//
//   save_loop locked-folder <file> <key> <value>
//     Saves ZARVO/<key>=<value> to <file> as a process that holds no
//     privilege over any file, root included (see DropFilePrivileges), and
//     reports "saved" or "error: <message>". Exits 77 with "skip: <reason>"
//     when the privileges cannot be dropped.
#include "IniFile.h"

#include "Error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kSkip = 77;

int alternate(const QString& path, long count)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::puts("saving");
    std::fflush(stdout);
    zarvo::IniFile ini(path);
    for (long i = 0; i < count; ++i) {
        ini.writeInteger(u"ZARVO", u"Left", i % 2 == 0 ? 2 : 1);
        std::puts("saved");
        std::fflush(stdout);
    }
    return 0;
}

[[noreturn]] void skip(const char* step)
{
    std::printf("skip: %s: %s\n", step, std::strerror(errno));
    std::exit(kSkip);
}

bool writeText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

// A process that is not root maps itself to root in a new user namespace,
// which may mount a tmpfs in its own mount namespace.
void enterPrivateMountNamespace()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            skip("unshare(CLONE_NEWNS)");
    } else {
        const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1\n";
        const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1\n";
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            skip("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", uidMap)
            || !writeText("/proc/self/gid_map", gidMap))
            skip("user namespace id maps");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        skip("making mounts private");
}

// A new user namespace in which no user or group is mapped: the process keeps
// its own ids for permission checks, but its capabilities there cover no
// existing file (they count only for files whose owner is mapped), so a
// folder's permissions stop it even when it is root.
void dropFilePrivileges()
{
    if (::unshare(CLONE_NEWUSER) != 0)
        skip("unshare(CLONE_NEWUSER)");
}

int lockedFolder(const QString& path, const QString& key, const QString& value)
{
    dropFilePrivileges();
    try {
        zarvo::IniFile(path).writeString(u"ZARVO", key, value);
        std::puts("saved");
    } catch (const zarvo::Error& error) {
        std::printf("error: %s\n", error.what());
    }
    return 0;
}

int fullDisk(const QString& folder, bool locked)
{
    enterPrivateMountNamespace();
    if (::mount("zarvo-full", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=16k,mode=0700")
        != 0)
        skip("mounting a 16 KiB tmpfs");

    const QString settingsFolder = locked ? folder + "/locked" : folder;
    if (locked && !QDir(folder).mkdir("locked")) {
        std::puts("setup failed: mkdir locked");
        return 1;
    }
    const QString path = settingsFolder + "/zarvo.ini";
    zarvo::IniFile ini(path);
    try {
        ini.writeInteger(u"ZARVO", u"OutputPort", 0);
        ini.writeInteger(u"ZARVO", u"Period", 1);
    } catch (const zarvo::Error& error) {
        std::printf("setup failed: %s\n", error.what());
        return 1;
    }
    if (locked) {
        if (::chmod(QFile::encodeName(settingsFolder).constData(), 0500) != 0) {
            std::printf("setup failed: chmod locked: %s\n", std::strerror(errno));
            return 1;
        }
        dropFilePrivileges();
    }
    QFile old(path);
    const QByteArray oldText = old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
    old.close();

    const QByteArray fillerPath = QFile::encodeName(folder + "/filler");
    const int filler = ::open(fillerPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (filler < 0) {
        std::printf("setup failed: filler: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string block(512, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);

    // The settings take one page of the file system; the note makes them
    // need a second one.
    const QString note(5000, u'n');
    try {
        ini.writeString(u"ZARVO", u"Note", note);
        std::puts("saved");
    } catch (const zarvo::Error& error) {
        std::printf("error: %s\n", error.what());
    }
    QFile now(path);
    const bool kept = now.open(QIODevice::ReadOnly) && now.readAll() == oldText;
    std::printf("old text: %s\n", kept ? "kept" : "changed");
    std::printf("entries: %s\n",
                qPrintable(QDir(settingsFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot)
                               .join(u' ')));

    ::unlink(fillerPath.constData());
    try {
        ini.writeString(u"ZARVO", u"Note", note);
        std::puts("after freeing space: saved");
    } catch (const zarvo::Error& error) {
        std::printf("after freeing space: %s\n", error.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "alternate" && argc == 4)
        return alternate(QFile::decodeName(argv[2]), std::atol(argv[3]));
    if (mode == "full-disk" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "locked")))
        return fullDisk(QFile::decodeName(argv[2]), argc == 4);
    if (mode == "locked-folder" && argc == 5)
        return lockedFolder(QFile::decodeName(argv[2]), QString::fromUtf8(argv[3]),
                            QString::fromUtf8(argv[4]));
    std::fputs("usage: save_loop alternate <file> <count> | save_loop full-disk <folder> [locked]"
               " | save_loop locked-folder <file> <key> <value>\n",
               stderr);
    return 2;
}
