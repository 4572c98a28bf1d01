// The CM108 family's ids and GPIO report, the same on every system.

#include "Cm108Line.h"

namespace zarvo {

namespace {

constexpr std::uint16_t kCMedia = 0x0d8c;
constexpr std::uint16_t kSssVendor = 0x0c76; // SSS1621/1623, the same GPIO report


} // namespace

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

} // namespace zarvo
