// SPDX-License-Identifier: GPL-3.0-or-later
#include "GpioLine.h"

#include "Error.h"
#include "GpioChip.h"
#include "SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zarvo {

// Drives one GPIO line as a keying output through GpioChip. Opening first checks with stat and
// sysfs that the path is a GPIO chip, prefers the chip that carries the saved label over the saved
// name, and then requests the line at its released level. chip_ is set only once the line is
// granted, so a non-null chip_ means a held line, and setKeyed() and close() rely on that.
// Failures to open or to switch the line are raised as Error, while close() stays silent.
std::optional<QString> notAGpioChip(const QString& path)
{
    struct stat status {};
    // A path that cannot be examined counts as no objection, so that GpioChip::open() can still
    // try it as a label or report the failure.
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
    // stat follows symbolic links, so a socket is the only type left.
    default:
        return QStringLiteral("a socket");
    }
    // Links are resolved first, because sysfs lists a chip under its kernel name: a link to
    // /dev/gpiochip0 must be looked up as gpiochip0.
    const QString name = QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
    QFile entry(QStringLiteral("/sys/bus/gpio/devices/%1/dev").arg(name));
    // Built as sysfs writes it, major:minor, for example "254:0"; trimmed() below removes the
    // newline at the end of the entry.
    const QByteArray number = QByteArray::number(major(status.st_rdev)) + ':'
        + QByteArray::number(minor(status.st_rdev));
    if (!entry.open(QIODevice::ReadOnly) || entry.readAll().trimmed() != number)
        return QStringLiteral("another device");
    return std::nullopt;
}


// Turns a chip setting into a device path: "0" gives /dev/gpiochip0, "/dev/gpiochip0" stays, and
// "gpiochip0" gets /dev/ in front. A label is treated like a name, so its path usually does not
// exist.
QString gpioChipPath(const QString& chip)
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

GpioLine::GpioLine(GpioSettings settings)
    : settings_(std::move(settings))
{
}

// The line gets its own copy of the GPIO settings and is not opened yet.
std::unique_ptr<PttLine> GpioKind::systemLine(const OutputSetup& setup)
{
    return std::make_unique<GpioLine>(setup.gpio);
}

GpioLine::~GpioLine()
{
    close();
}

void GpioLine::open()
{
    if (chip_ != nullptr)
        return;

    // The chip saved with a label is the chip that has that label now,
    // whatever its number: a kernel may number the chips otherwise from one
    // start to the next. The chip as named is the one opened when no chip
    // has the label (or none was saved).
    std::unique_ptr<GpioChip> chip;
    // Follows the chip actually used, so that the errors below name the label when the chip was
    // found by it.
    QString chipName = settings_.chip;
    // A label that happens to match some other device in /dev is not opened at all; the chip as
    // named is used instead.
    if (!settings_.chipLabel.isEmpty() && !notAGpioChip(gpioChipPath(settings_.chipLabel))) {
        chip = GpioChip::open(settings_.chipLabel);
        if (chip != nullptr && chip->label() != settings_.chipLabel)
            chip.reset(); // the label was read as a name or a number
        if (chip != nullptr)
            chipName = settings_.chipLabel;
    }
    if (chip == nullptr) {
        const QString path = gpioChipPath(chipName);
        if (const std::optional<QString> kind = notAGpioChip(path)) {
            throw Error(QStringLiteral("Cannot open GPIO chip %1: %2 is %3, not a GPIO chip")
                            .arg(chipName, path, *kind)
                            .toStdString());
        }
        chip = GpioChip::open(chipName);
    }
    if (chip == nullptr) {
        throw Error(QStringLiteral("Cannot open GPIO chip %1: %2")
                        .arg(chipName, systemReason(errno))
                        .toStdString());
    }

    const unsigned int lines = chip->lineCount();
    // With 54 lines the valid numbers are 0 to 53. The negative test comes before the cast, which
    // would turn -1 into a huge number. The local chip closes itself on this and every later
    // throw.
    if (settings_.line < 0 || static_cast<unsigned int>(settings_.line) >= lines) {
        throw Error(QStringLiteral("GPIO chip %1 has no line %2 (it has %3)")
                        .arg(chipName)
                        .arg(settings_.line)
                        .arg(lines)
                        .toStdString());
    }

    const auto offset = static_cast<unsigned int>(settings_.line);
    if (!chip->requestOutput(offset, settings_.activeLow, kConsumer)) {
        // Saved at once, because building the message and asking for the consumer may change
        // errno.
        const int error = errno;
        QString message = QStringLiteral("Cannot request line %1 of GPIO chip %2: %3")
                              .arg(settings_.line)
                              .arg(chipName, systemReason(error));
        // The holder is named only when the line is busy; for other causes it would not explain
        // the failure.
        if (const QString holder = chip->consumer(offset); error == EBUSY && !holder.isEmpty())
            message += QStringLiteral(" (used by %1)").arg(holder);
        throw Error(message.toStdString());
    }
    chip_ = std::move(chip);
}

void GpioLine::setKeyed(bool keyed)
{
    const QString command = keyed ? QStringLiteral("key") : QStringLiteral("release");
    if (chip_ == nullptr) {
        throw Error(QStringLiteral("GPIO line %1 of %2 cannot take the %3 command: it is not open")
                        .arg(settings_.line)
                        .arg(settings_.chip, command)
                        .toStdString());
    }
    // The value is logical. The polarity was fixed when the line was requested, so 1 keys an
    // active-low line as well.
    if (!chip_->setValue(keyed ? 1 : 0)) {
        const int error = errno;
        throw Error(QStringLiteral("GPIO line %1 of %2 did not take the %3 command: %4")
                        .arg(settings_.line)
                        .arg(settings_.chip, command, systemReason(error))
                        .toStdString());
    }
}

void GpioLine::close() noexcept
{
    if (chip_ == nullptr)
        return;
    // Must come before the reset, since the level can be set only while the line is held. A
    // failure is ignored, as nothing may be thrown from here.
    chip_->setValue(0); // best effort: the chip may be gone
    chip_.reset(); // gives the line and the chip up
}

} // namespace zarvo
