// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputChoices.h"

#include "Cm108Line.h"
#include "HamlibAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

namespace {

// Finds the serial ports, CM108 sound interfaces and GPIO chips present below a root folder, and
// describes them for the setup's lists. The find functions read device folders and sysfs and give
// stable paths or names; the describe functions call them and add a label from udev, sysfs or the
// chip itself. deviceProblem() then says whether a lock file or missing permission stands in the
// way. Nothing is cached between calls apart from compiled patterns, and findOutputChoices()
// gathers all of it without waiting for Hamlib.
QString pathBelow(const QString& root, const QString& relative)
{
    return QDir::cleanPath(QDir(root).filePath(relative));
}

// "ttyS2" before "ttyS10": names compare by their text, then by the number
// they end in.
bool naturalLess(const QString& a, const QString& b)
{
    // The first group is lazy, so the second takes the whole run of digits at the end: "ttyS10"
    // splits into "ttyS" and "10", not "ttyS1" and "0".
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch ma = trailingNumber.match(a);
    const QRegularExpressionMatch mb = trailingNumber.match(b);
    // Numbers decide only between names with the same text before them; otherwise "ttyACM1" and
    // "ttyUSB0" compare as plain text.
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toULongLong() < mb.captured(2).toULongLong();
    return a < b;
}

// The entries of `folder` whose names match `filters`, links (also broken
// ones) and device nodes included, in natural order.
QStringList entries(const QString& folder, const QStringList& filters)
{
    // QDir::System is what brings in device nodes and broken links; an empty filter list lets
    // every name through.
    QStringList names = QDir(folder).entryList(filters, QDir::AllEntries | QDir::System
                                                            | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// At most `limit` bytes of a regular file that another user may have put
// there (a lock file in the world-writable /run/lock): opened without
// waiting and without following a link, so that neither a FIFO nor a huge
// file holds the caller or fills its memory.
QByteArray readBounded(const QString& path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    // Checked on the open descriptor, not on the path, so the file examined is the very one that
    // is read.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(limit);
        const ssize_t n = ::read(fd, bytes.data(), std::size_t(limit));
        // Cut to what was read; a failed read (-1) gives an empty result, like a file that cannot
        // be opened.
        bytes.resize(n > 0 ? qsizetype(n) : 0);
    }
    ::close(fd);
    return bytes;
}

// A sysfs attribute or such: a few bytes.
QString readTrimmed(const QString& path)
{
    return QString::fromLatin1(readBounded(path, 4096)).trimmed();
}

// Links in `folder` and the devices they lead to (canonical paths).
QList<std::pair<QString, QString>> links(const QString& folder)
{
    QList<std::pair<QString, QString>> found;
    // No name filter: by-id and by-path names follow no common pattern.
    for (const QString& name : entries(folder, {})) {
        const QString link = QDir(folder).filePath(name);
        // Empty for a link whose device is gone, which drops it from the result.
        const QString target = QFileInfo(link).canonicalFilePath();
        if (!target.isEmpty())
            found.append({link, target});
    }
    return found;
}

// The kernel's name of the device a path leads to ("ttyUSB0").
QString kernelName(const QString& path)
{
    // Resolves a by-id link to its node, so that sysfs and the lock files can be searched by the
    // kernel's name. A path that does not resolve gives its own last part.
    const QString target = QFileInfo(path).canonicalFilePath();
    return QFileInfo(target.isEmpty() ? path : target).fileName();
}

// The properties udev recorded for a character device ("ID_VENDOR" ->
// "FTDI"), from its database file.
QHash<QString, QString> udevProperties(const QString& root, const QString& deviceNumbers)
{
    QHash<QString, QString> properties;
    // Without the device numbers there is no record to name, and the caller falls back to a
    // plainer label.
    if (deviceNumbers.isEmpty())
        return properties;
    const QByteArray data = readBounded(pathBelow(root, QStringLiteral("run/udev/data/c") + deviceNumbers), 65536);
    for (const QByteArray& line : data.split('\n')) {
        if (!line.startsWith("E:"))
            continue;
        // "E:ID_VENDOR=FTDI" has its first equals sign at 11, so the key is the 9 characters from
        // 2 on. Any position up to 2 means an empty key or no equals sign; later equals signs stay
        // in the value.
        const qsizetype equals = line.indexOf('=');
        if (equals > 2)
            properties.insert(QString::fromUtf8(line.mid(2, equals - 2)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return properties;
}

// udev's "_ENC" values escape blanks and other bytes as \xHH.
QString udevDecoded(const QString& text)
{
    // Collected as bytes and converted at the end, since one UTF-8 character may be spread over
    // several escapes.
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        bool ok = false;
        // In "USB\x20UART" the backslash is at 3, "20" becomes a blank, and the loop goes on at 7.
        // An escape that is cut short or not hexadecimal is copied as it stands.
        const int value = i + 3 < utf8.size() && utf8[i] == '\\' && utf8[i + 1] == 'x'
            ? utf8.mid(i + 2, 2).toInt(&ok, 16) : 0;
        if (ok) {
            bytes += char(value);
            i += 3;
        } else {
            bytes += utf8[i];
        }
    }
    return QString::fromUtf8(bytes).simplified();
}

// "FTDI FT232R USB UART", from udev's record; empty when it has none.
QString makerAndProduct(const QHash<QString, QString>& udev)
{
    // The encoded form is preferred because it keeps the original characters; the plain one has
    // underscores in place of blanks, which are turned back here.
    const auto value = [&udev](const QString& key) {
        const QString encoded = udev.value(key + QStringLiteral("_ENC"));
        return encoded.isEmpty() ? QString(udev.value(key)).replace(u'_', u' ').simplified()
                                 : udevDecoded(encoded);
    };
    // Drops a missing maker or product, so that no stray blank is left beside the other.
    return QStringList{value(QStringLiteral("ID_VENDOR")), value(QStringLiteral("ID_MODEL"))}
        .filter(QRegularExpression(QStringLiteral("\\S")))
        .join(u' ');
}

// Why a device may not work now, or an empty text.
QString deviceProblem(const QString& root, const QString& path, const QString& name,
                      const QString& group)
{
    // Both places are searched because programs may use either; the first live holder found is
    // reported.
    for (const char* lockFolder : {"run/lock", "var/lock"}) {
        // A lock file holds a process number in ASCII, ten digits at most;
        // one that does not fit a process number says nothing.
        bool ok = false;
        const qint64 pid = QString::fromLatin1(readBounded(pathBelow(root, QLatin1String(lockFolder)
                                                                           + QStringLiteral("/LCK..") + name),
                                                           128))
                               .trimmed()
                               .toLongLong(&ok);
        // Signal 0 sends nothing and only tests that the process exists; EPERM means it exists but
        // belongs to another user. The range check matters: kill() takes 0 and negative numbers as
        // process groups, and a larger number would change in the cast. A stale lock file
        // therefore does not count as use.
        if (ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max()
            && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            return QStringLiteral("in use by process %1").arg(pid);
    }
    const QString target = QFileInfo(path).canonicalFilePath();
    // AT_EACCESS tests with the effective user and group, as opening the device would. Failures
    // other than EACCES are not reported as a permission problem.
    if (!target.isEmpty()
        && ::faccessat(AT_FDCWD, QFile::encodeName(target).constData(), R_OK | W_OK, AT_EACCESS) != 0
        && errno == EACCES) {
        // The device's own owner, group and mode, where they can be read;
        // else the group such devices usually have.
        struct stat status {};
        // Mode 0660 steers permissionAdvice to its advice on joining a group, which needs no
        // owner.
        if (::stat(QFile::encodeName(target).constData(), &status) != 0)
            return permissionAdvice(target, {}, group, 0660);
        const QFileInfo info(target);
        // An owner or group without a name in the system's database is shown by its number. The
        // mask strips the file type and leaves the permission bits.
        return permissionAdvice(target, info.owner().isEmpty() ? QString::number(status.st_uid) : info.owner(),
                                info.group().isEmpty() ? QString::number(status.st_gid) : info.group(),
                                unsigned(status.st_mode & 07777));
    }
    return {};
}

} // namespace

// Chooses the advice by the group's bits alone, so call it only once access is known to be
// refused.
QString permissionAdvice(const QString& path, const QString& owner, const QString& group, unsigned mode)
{
    // Both group bits are needed: 0660 passes, while 0640 lets the group read only and gets the
    // second advice.
    if ((mode & 0060) == 0060)
        return QStringLiteral("not permitted: join the group %1 (sudo usermod -aG %1 $USER, then log in again)")
            .arg(group);
    return QStringLiteral("not permitted: %1 is %2:%3, mode %4, so only %2 may open it; a udev rule can give it "
                          "a group")
        .arg(path, owner, group, QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')));
}

// The choice keeps the path findSerialPorts gave, usually the stable link, while the kernel's name
// serves for the label and the searches.
QList<DeviceChoice> describeSerialPorts(const QString& root)
{
    QList<DeviceChoice> described;
    for (const QString& path : findSerialPorts(root)) {
        const QString name = kernelName(path);
        // Reads as major and minor number, such as "188:0", which makes the udev record's name
        // "c188:0".
        const QString numbers = readTrimmed(pathBelow(root, QStringLiteral("sys/class/tty/%1/dev").arg(name)));
        QString product = makerAndProduct(udevProperties(root, numbers));
        // Only the machine's own ports get this general name; a USB adapter without a udev record
        // is shown by its kernel name.
        if (product.isEmpty() && name.startsWith(QLatin1String("ttyS")))
            product = QStringLiteral("Serial port");
        const QString label = product.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(product, name);
        described.append({path, label, deviceProblem(root, path, name, QStringLiteral("dialout"))});
    }
    return described;
}

QList<DeviceChoice> describeCm108Devices(const QString& root)
{
    // Multiline, because HID_NAME is one line among several in uevent.
    static const QRegularExpression hidName(QStringLiteral("^HID_NAME=(.*)$"),
                                            QRegularExpression::MultilineOption);
    QList<DeviceChoice> described;
    for (const QString& path : findCm108Devices(root)) {
        const QString name = kernelName(path);
        const QString uevent =
            readTrimmed(pathBelow(root, QStringLiteral("sys/class/hidraw/%1/device/uevent").arg(name)));
        // Without a match this is empty, and the label falls back to the kernel's name.
        const QString product = hidName.match(uevent).captured(1).trimmed();
        const QString label = product.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(product, name);
        described.append({path, label, deviceProblem(root, path, name, QStringLiteral("plugdev"))});
    }
    return described;
}

// A chip is listed whatever happens: the label and lines are added only when it has no known
// problem and could be opened.
QList<GpioChipChoice> describeGpioChips(
    const QString& root, const std::function<std::unique_ptr<GpioChip>(const QString& path)>& open)
{
    // Null for a device that is no GPIO chip, which then stays in the list under its plain name
    // and without lines.
    const auto openChecked = [](const QString& path) -> std::unique_ptr<GpioChip> {
        if (notAGpioChip(path))
            return nullptr;
        return GpioChip::open(path);
    };
    QList<GpioChipChoice> described;
    for (const QString& name : findGpioChips(root)) {
        const QString path = pathBelow(root, QStringLiteral("dev/") + name);
        // Starts with the bare kernel name as label, replaced below once the chip has given its
        // own.
        GpioChipChoice choice{{path, name, deviceProblem(root, path, name, QStringLiteral("gpio"))}, {}};
        if (choice.device.problem.isEmpty()) {
            if (const std::unique_ptr<GpioChip> chip = open ? open(path) : openChecked(path)) {
                choice.label = chip->label();
                if (!choice.label.isEmpty())
                    choice.device.label = QStringLiteral("%1 (%2)").arg(choice.label, name);
                // A Raspberry Pi's chips have 54 lines or fewer; a bound
                // keeps a chip that claims more from filling the list.
                const unsigned int lines = std::min(chip->lineCount(), 1024U);
                // Each line's place in the list is its offset on the chip, so none may be skipped,
                // even one without a name.
                for (unsigned int offset = 0; offset < lines; ++offset)
                    choice.lines.append({chip->lineName(offset), chip->consumer(offset)});
            }
        }
        described.append(choice);
    }
    return described;
}

// Takes what LinuxPortIo settled when it was constructed and probes nothing itself. The position
// in kControlRegister gives the LPT number, so index 0 is LPT1.
QList<DeviceChoice> describeParallelPorts(const LinuxPortIo& io)
{
    QList<DeviceChoice> described;
    for (std::size_t entry = 0; entry < kControlRegister.size(); ++entry) {
        const std::uint32_t address = kControlRegister[entry];
        const LinuxPortIo::Details details = io.detailsFor(address);
        QString how;
        switch (details.access) {
        case LinuxPortIo::Access::Ppdev:
            how = QStringLiteral("works through %1 (ppdev)").arg(details.device);
            break;
        case LinuxPortIo::Access::RawPort:
            how = QStringLiteral("works through raw port I/O");
            break;
        // The reason is left to details.problem, which is empty for the other two kinds of access.
        case LinuxPortIo::Access::None:
            how = QStringLiteral("no port access here");
            break;
        }
        // The choice's value is the port's base, not its control register: 0x37A gives "0x378".
        const QString base = QStringLiteral("0x%1").arg(address - 2, 0, 16);
        described.append({base, QStringLiteral("LPT%1 at %2: %3").arg(entry + 1).arg(base, how),
                          details.problem});
    }
    return described;
}

QList<RigModel> findRigModels()
{
    // Must come before the list is asked for, as creating it is what makes the models known.
    const HamlibAccess access; // reads the list, the first time in the process
    return HamlibAccess::knownRigModels().value_or(QList<RigModel>{});
}

QStringList findSerialPorts(const QString& root)
{
    QStringList ports;
    // The devices the stable links lead to, so that the same adapter is not listed again by its
    // node.
    QSet<QString> named;
    for (const auto& [link, target] : links(pathBelow(root, QStringLiteral("dev/serial/by-id")))) {
        ports << link;
        named << target;
    }

    const QString dev = pathBelow(root, QStringLiteral("dev"));
    for (const QString& name : entries(dev, {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")})) {
        const QString device = QDir(dev).filePath(name);
        // Compared by canonical path, the form in which links() gives its targets.
        if (!named.contains(QFileInfo(device).canonicalFilePath()))
            ports << device;
    }
    for (const QString& name : entries(dev, {QStringLiteral("ttyS*")})) {
        // Type 0 is "no UART": a node the kernel makes for every possible port.
        const QString type = readTrimmed(pathBelow(root, QStringLiteral("sys/class/tty/%1/type").arg(name)));
        // A type that cannot be read is an empty text, not "0", so such a port stays in the list.
        if (type != QLatin1String("0"))
            ports << QDir(dev).filePath(name);
    }
    return ports;
}

// Goes by the kernel's hidraw entries rather than the links, so a device is found even where no
// udev rule has made a link for it.
QStringList findCm108Devices(const QString& root)
{
    static const QRegularExpression hidId(
        QStringLiteral("^HID_ID=([0-9A-Fa-f]+):([0-9A-Fa-f]+):([0-9A-Fa-f]+)$"),
        QRegularExpression::MultilineOption);

    const QString dev = pathBelow(root, QStringLiteral("dev"));
    const auto stableNames = links(pathBelow(root, QStringLiteral("dev/cm108/by-path")));
    const QString classFolder = pathBelow(root, QStringLiteral("sys/class/hidraw"));

    QStringList devices;
    for (const QString& name : entries(classFolder, {QStringLiteral("hidraw*")})) {
        const QString uevent = readTrimmed(QDir(classFolder).filePath(name + QStringLiteral("/device/uevent")));
        const QRegularExpressionMatch match = hidId.match(uevent);
        if (!match.hasMatch())
            continue;
        // The fields are bus, vendor and product, the last two padded to eight digits: "00000D8C"
        // becomes 0x0D8C.
        const auto vendor = static_cast<std::uint16_t>(match.captured(2).toUInt(nullptr, 16));
        const auto product = static_cast<std::uint16_t>(match.captured(3).toUInt(nullptr, 16));
        if (!Cm108Line::isSupportedDevice(vendor, product))
            continue;

        const QString node = QDir(dev).filePath(name);
        const QString target = QFileInfo(node).canonicalFilePath();
        if (target.isEmpty())
            continue; // known to the kernel, but no device node (yet)
        // Every stable link to the device is listed; the node itself is used only when there is
        // none.
        bool linked = false;
        for (const auto& [link, linkTarget] : stableNames) {
            if (linkTarget == target) {
                devices << link;
                linked = true;
            }
        }
        if (!linked)
            devices << node;
    }
    return devices;
}

// Gives bare names such as "gpiochip0", not paths as the other two searches do; describeGpioChips
// puts the folder back in front.
QStringList findGpioChips(const QString& root)
{
    return entries(pathBelow(root, QStringLiteral("dev")), {QStringLiteral("gpiochip*")});
}

OutputChoices findOutputChoices(const QString& root)
{
    // The describe functions search again on their own, so match their entries to the plain lists
    // by path, not by position.
    OutputChoices choices{{}, {}, findSerialPorts(root), findCm108Devices(root), findGpioChips(root),
                          describeSerialPorts(root), describeCm108Devices(root), describeGpioChips(root)};
    choices.readCat = &readCatState;
    // Asked without creating a HamlibAccess, which could wait for another thread's rig call. When
    // the models are not known yet, the caller gets the function to load them at a time of its
    // choosing.
    if (std::optional<QList<RigModel>> models = HamlibAccess::knownRigModels())
        choices.rigModels = std::move(*models);
    else
        choices.loadRigModels = &findRigModels;
    return choices;
}

} // namespace zarvo
