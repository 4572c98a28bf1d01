#include "GpioLine.h"

#include "Error.h"
#include "SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <gpiod.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zarvo {

namespace {

// The device file libgpiod 1.6 opens for `chip` when it looks it up: a
// number is /dev/gpiochipN, a path below /dev/ is itself, anything else is
// /dev/<chip>. (A chip it finds by its label is one of /dev/gpiochip*.)
QString chipPath(const QString& chip)
{
    const bool isNumber = std::all_of(chip.cbegin(), chip.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (isNumber)
        return QStringLiteral("/dev/gpiochip%1").arg(chip.toULongLong());
    if (chip.startsWith(QLatin1String("/dev/")))
        return chip;
    return QStringLiteral("/dev/") + chip;
}

// Why the file at `path` is not a GPIO chip, or nothing when it is one or
// does not exist (libgpiod then looks the chip up by its label, or reports
// it missing). libgpiod opens the file for reading and writing, blocking,
// and only then checks it: a terminal without carrier would hold that
// opening, and a FIFO or a plain file would give only "inappropriate ioctl
// for device". Checked here first, with stat and the chip's entry in sysfs
// as libgpiod checks it.
std::optional<QString> notAChip(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    switch (status.st_mode & S_IFMT) {
    case S_IFCHR:
        break;
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFREG:
        return QStringLiteral("a plain file");
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFBLK:
        return QStringLiteral("a block device");
    default:
        return QStringLiteral("a socket");
    }
    const QString name = QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
    QFile entry(QStringLiteral("/sys/bus/gpio/devices/%1/dev").arg(name));
    const QByteArray number = QByteArray::number(major(status.st_rdev)) + ':'
        + QByteArray::number(minor(status.st_rdev));
    if (!entry.open(QIODevice::ReadOnly) || entry.readAll().trimmed() != number)
        return QStringLiteral("another device");
    return std::nullopt;
}

} // namespace

GpioLine::GpioLine(GpioSettings settings)
    : settings_(std::move(settings))
{
}

GpioLine::~GpioLine()
{
    close();
}

void GpioLine::open()
{
    if (line_ != nullptr)
        return;

    const QString& chipName = settings_.chip;
    const QString path = chipPath(chipName);
    if (const std::optional<QString> kind = notAChip(path)) {
        throw Error(QStringLiteral("Cannot open GPIO chip %1: %2 is %3, not a GPIO chip")
                        .arg(chipName, path, *kind)
                        .toStdString());
    }
    errno = 0;
    gpiod_chip* chip = gpiod_chip_open_lookup(chipName.toLocal8Bit().constData());
    if (chip == nullptr) {
        const int error = errno != 0 ? errno : ENOENT;
        throw Error(QStringLiteral("Cannot open GPIO chip %1: %2")
                        .arg(chipName, systemReason(error))
                        .toStdString());
    }

    const unsigned int lines = gpiod_chip_num_lines(chip);
    if (settings_.line < 0 || static_cast<unsigned int>(settings_.line) >= lines) {
        gpiod_chip_close(chip);
        throw Error(QStringLiteral("GPIO chip %1 has no line %2 (it has %3)")
                        .arg(chipName)
                        .arg(settings_.line)
                        .arg(lines)
                        .toStdString());
    }

    gpiod_line* line = gpiod_chip_get_line(chip, static_cast<unsigned int>(settings_.line));
    const int flags = settings_.activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    // The default value is the logical one: 0 is the released level for an
    // active-high and an active-low line alike.
    if (line == nullptr || gpiod_line_request_output_flags(line, kConsumer, flags, 0) != 0) {
        const int error = errno;
        QString message = QStringLiteral("Cannot request line %1 of GPIO chip %2: %3")
                              .arg(settings_.line)
                              .arg(chipName, systemReason(error));
        if (line != nullptr && error == EBUSY && gpiod_line_consumer(line) != nullptr) {
            message += QStringLiteral(" (used by %1)")
                           .arg(QString::fromLocal8Bit(gpiod_line_consumer(line)));
        }
        gpiod_chip_close(chip);
        throw Error(message.toStdString());
    }

    chip_ = chip;
    line_ = line;
}

void GpioLine::setKeyed(bool keyed)
{
    const QString command = keyed ? QStringLiteral("key") : QStringLiteral("release");
    if (line_ == nullptr) {
        throw Error(QStringLiteral("GPIO line %1 of %2 cannot take the %3 command: it is not open")
                        .arg(settings_.line)
                        .arg(settings_.chip, command)
                        .toStdString());
    }
    if (gpiod_line_set_value(line_, keyed ? 1 : 0) != 0) {
        const int error = errno;
        throw Error(QStringLiteral("GPIO line %1 of %2 did not take the %3 command: %4")
                        .arg(settings_.line)
                        .arg(settings_.chip, command, systemReason(error))
                        .toStdString());
    }
}

void GpioLine::close() noexcept
{
    if (line_ == nullptr)
        return;
    gpiod_line_set_value(line_, 0); // best effort: the chip may be gone
    gpiod_line_release(line_);
    gpiod_chip_close(chip_);
    line_ = nullptr;
    chip_ = nullptr;
}

} // namespace zarvo
