// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cm108Line.h"

#include "Error.h"
#include "SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zarvo {

// Opens, writes to and closes the hidraw device. open() holds the descriptor in a local until the
// USB ids are accepted, then stores it in fd_, which write() and closeDevice() use without
// checking, so their callers must know that the line is open. write() returns an errno value,
// which errorText() puts into words.
void Cm108Line::open()
{
    if (fd_ >= 0)
        return;
    checkPin();

    // Non-blocking, so that a FIFO or another device that would wait cannot
    // hold the opening (a FIFO without a reader fails at once), and a report
    // the device cannot take at once fails with EAGAIN like any other.
    const QString& device = settings_.device;
    const int fd = ::open(QFile::encodeName(device).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, as building the message may change errno.
        const int error = errno;
        QString message = QStringLiteral("Cannot open the CM108 interface %1: %2")
                              .arg(device, systemReason(error));
        if (error == EACCES || error == EPERM) {
            message += QStringLiteral(" (the udev rule 60-zarvo-cm108.rules gives the group"
                                      " plugdev access; your user needs to be in that group)");
        }
        throw Error(message.toStdString());
    }

    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw Error(QStringLiteral("%1 is not a hidraw device (%2)")
                        .arg(device, systemReason(error))
                        .toStdString());
    }
    // The kernel declares these ids as signed 16-bit values; unsigned, 0x8086 stays 0x8086 instead
    // of turning negative.
    const auto vendor = static_cast<std::uint16_t>(info.vendor);
    const auto product = static_cast<std::uint16_t>(info.product);
    if (!isSupportedDevice(vendor, product)) {
        ::close(fd);
        throw Error(QStringLiteral("%1 is not a C-Media CM108-family interface (USB id %2:%3)")
                        .arg(device)
                        .arg(vendor, 4, 16, QLatin1Char('0'))
                        .arg(product, 4, 16, QLatin1Char('0'))
                        .toStdString());
    }

    // Stored before the release report because write() sends to fd_.
    fd_ = fd;
    if (const int error = write(false); error != 0) {
        ::close(fd_);
        // Back to -1, so close() does nothing and a later open() starts afresh.
        fd_ = -1;
        throw Error(QStringLiteral("CM108 interface %1 did not take the release command: %2")
                        .arg(device, systemReason(error))
                        .toStdString());
    }
}

QString Cm108Line::errorText(int error)
{
    return systemReason(error);
}

void Cm108Line::closeDevice() const
{
    ::close(fd_);
}

int Cm108Line::write(bool keyed) const
{
    // Pin 3 keyed gives the bytes 00 00 04 04 00; released, 00 00 00 04 00.
    const Report out = report(settings_.pin, keyed);
    const ssize_t written = ::write(fd_, out.bytes, sizeof out.bytes);
    if (written < 0)
        return errno;
    // A short count sets no errno, so it is reported as EIO.
    return written == static_cast<ssize_t>(sizeof out.bytes) ? 0 : EIO;
}

} // namespace zarvo
