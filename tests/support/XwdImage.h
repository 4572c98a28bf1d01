// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A window's picture as xwd (package x11-apps) dumps it, read without an
// image library: the end-to-end tests look at the colours the program paints,
// as an operator sees them.
//
// Reads the dump xwd writes for a window of 24 or 32 bits per pixel in Z
// format, the only kind an Xvfb screen of depth 24 gives: a header of
// big-endian 32-bit fields, the window's name, the colour map entries, then
// the rows of pixels in the byte order the header names. The header names a
// TrueColor visual, or DirectColor with identity colour maps where xwd
// composes windows of several visuals (a translucent tool tip over the
// window); in both, the masks give each pixel's red, green and blue.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace zarvo::test {

struct XwdImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // row by row, each 0xRRGGBB

    std::uint32_t pixel(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The picture in `dump`, or nothing when it is not a dump of that kind.
inline std::optional<XwdImage> readXwd(const QByteArray& dump)
{
    const auto field = [&dump](int index) -> std::uint32_t {
        const auto* bytes = reinterpret_cast<const unsigned char*>(dump.constData()) + 4 * index;
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8
            | std::uint32_t(bytes[3]);
    };
    constexpr int kHeaderFields = 25;
    constexpr std::uint32_t kZPixmap = 2;
    constexpr std::uint32_t kTrueColor = 4;
    constexpr std::uint32_t kDirectColor = 5;
    constexpr std::size_t kColourEntrySize = 12;
    if (dump.size() < 4 * kHeaderFields)
        return std::nullopt;
    const std::uint32_t headerSize = field(0);
    const std::uint32_t format = field(2);
    const int width = int(field(4));
    const int height = int(field(5));
    const bool lsbFirst = field(7) == 0;
    const std::uint32_t bitsPerPixel = field(11);
    const std::size_t bytesPerLine = field(12);
    const std::uint32_t visualClass = field(13);
    const std::uint32_t masks[3] = {field(14), field(15), field(16)};
    const std::size_t colours = field(19);
    if (format != kZPixmap || (visualClass != kTrueColor && visualClass != kDirectColor)
        || (bitsPerPixel != 24 && bitsPerPixel != 32)
        || width <= 0 || height <= 0)
        return std::nullopt;
    const std::size_t start = headerSize + colours * kColourEntrySize;
    const std::size_t bytesPerPixel = bitsPerPixel / 8;
    if (bytesPerLine < std::size_t(width) * bytesPerPixel
        || std::size_t(dump.size()) < start + bytesPerLine * std::size_t(height))
        return std::nullopt;

    // Each mask's value scaled to 8 bits.
    const auto channel = [](std::uint32_t value, std::uint32_t mask) {
        if (mask == 0)
            return std::uint32_t(0);
        while ((mask & 1) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        return std::uint32_t((value & mask) * 255 / mask);
    };
    XwdImage image{width, height, {}};
    image.pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(dump.constData()) + start + bytesPerLine * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            const unsigned char* bytes = row + bytesPerPixel * std::size_t(x);
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < bytesPerPixel; ++i) {
                const std::size_t shift = 8 * (lsbFirst ? i : bytesPerPixel - 1 - i);
                value |= std::uint32_t(bytes[i]) << shift;
            }
            image.pixels.push_back(channel(value, masks[0]) << 16 | channel(value, masks[1]) << 8
                                   | channel(value, masks[2]));
        }
    }
    return image;
}

} // namespace zarvo::test
