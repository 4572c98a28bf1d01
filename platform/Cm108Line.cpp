// SPDX-License-Identifier: GPL-3.0-or-later
// The CM108 line's parts that are the same on every system: its making and
// ending, the pins, the family's ids, the GPIO report, and a level written
// and the line closed through the system's own write, errorText and
// closeDevice (Cm108Line_linux.cpp, Cm108Line_win.cpp).

#include "Cm108Line.h"

#include "Error.h"

namespace zarvo {

namespace {

constexpr std::uint16_t kCMedia = 0x0d8c;
constexpr std::uint16_t kSssVendor = 0x0c76; // SSS1621/1623, the same GPIO report

} // namespace

Cm108Line::Cm108Line(Cm108Settings settings)
    : settings_(std::move(settings))
{
}

std::unique_ptr<PttLine> Cm108Kind::systemLine(const OutputSetup& setup)
{
    return std::make_unique<Cm108Line>(setup.cm108);
}

Cm108Line::~Cm108Line()
{
    close();
}

void Cm108Line::checkPin() const
{
    if (settings_.pin < kFirstPin || settings_.pin > kLastPin) {
        throw Error(QStringLiteral("CM108 pin %1 does not exist: the pin is %2 to %3")
                        .arg(settings_.pin)
                        .arg(kFirstPin)
                        .arg(kLastPin)
                        .toStdString());
    }
}

bool Cm108Line::isSupportedDevice(std::uint16_t vendor, std::uint16_t product)
{
    if (vendor == kCMedia) {
        return (product >= 0x0008 && product <= 0x000f) || product == 0x0012
            || product == 0x0013 || product == 0x013a || product == 0x013c;
    }
    if (vendor == kSssVendor)
        return product == 0x1605 || product == 0x1607 || product == 0x160b;
    return false;
}

Cm108Line::Report Cm108Line::report(int pin, bool keyed)
{
    const auto mask = static_cast<std::uint8_t>(1U << (pin - 1));
    return Report{{0x00, 0x00, keyed ? mask : std::uint8_t{0}, mask, 0x00}};
}

void Cm108Line::setKeyed(bool keyed)
{
    const QString command = keyed ? QStringLiteral("key") : QStringLiteral("release");
    if (fd_ < 0) {
        throw Error(QStringLiteral("CM108 interface %1 cannot take the %2 command: it is not open")
                        .arg(settings_.device, command)
                        .toStdString());
    }
    if (const int error = write(keyed); error != 0) {
        throw Error(QStringLiteral("CM108 interface %1 did not take the %2 command: %3")
                        .arg(settings_.device, command, errorText(error))
                        .toStdString());
    }
}

void Cm108Line::close() noexcept
{
    if (fd_ < 0)
        return;
    write(false); // best effort: the interface may be unplugged
    closeDevice();
    fd_ = -1;
}

} // namespace zarvo
