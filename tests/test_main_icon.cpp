// SPDX-License-Identifier: GPL-3.0-or-later
// MAINICON at every size the build renders: the clock field's two colours on
// either side of the diagonal, and the five letters of the name in black,
// within the margins, centred, tall enough and apart from each other.

#include "MainIcon.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarvo {
namespace {

constexpr int kSizes[] = {32, 48, 64, 128, 256};

bool dark(const QImage& image, int x, int y)
{
    const QColor pixel = image.pixelColor(x, y);
    return pixel.red() < 96 && pixel.green() < 96 && pixel.blue() < 96;
}

// The bounding box of the dark pixels.
QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (dark(image, x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Runs of columns holding dark pixels: one per letter while letters keep apart.
int inkColumnRuns(const QImage& image)
{
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        bool any = false;
        for (int y = 0; y < image.height() && !any; ++y)
            any = dark(image, x, y);
        runs += any && !inRun;
        inRun = any;
    }
    return runs;
}

TEST(MainIcon, GreenUpperLeftRedLowerRightAtEverySize)
{
    for (const int size : kSizes) {
        SCOPED_TRACE(size);
        const QImage icon = drawMainIcon(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        // Corners and points near the edges, clear of the letters' band.
        for (const QPoint at : {QPoint(0, 0), QPoint(1, size / 4), QPoint(size / 4, 1)})
            EXPECT_EQ(icon.pixelColor(at), QColor(0, 255, 0)) << at.x() << "," << at.y();
        for (const QPoint at : {QPoint(size - 1, size - 1), QPoint(size - 2, size * 3 / 4),
                                QPoint(size * 3 / 4, size - 2)})
            EXPECT_EQ(icon.pixelColor(at), QColor(255, 0, 0)) << at.x() << "," << at.y();
    }
}

TEST(MainIcon, FiveBlackLettersFillTheWidthWithinTheMarginsAtEverySize)
{
    for (const int size : kSizes) {
        SCOPED_TRACE(size);
        const QImage icon = drawMainIcon(size);
        const QRect ink = inkBox(icon);
        ASSERT_FALSE(ink.isEmpty()) << "no letters drawn: is a sans font installed?";

        EXPECT_GE(ink.left(), 1);
        EXPECT_LE(ink.right(), size - 2);
        EXPECT_LE(std::abs(ink.left() - (size - 1 - ink.right())), 1) << "centred across";
        EXPECT_LE(std::abs(ink.top() - (size - 1 - ink.bottom())), 1) << "centred down";
        EXPECT_GE(ink.width(), size * 3 / 4);
        // At 32 × 32 that is 10 rows: tall enough to read.
        EXPECT_GE(ink.height(), size * 3 / 10);
        EXPECT_EQ(inkColumnRuns(icon), 5) << "the letters Z, A, R, V, O, each apart";
    }
}

} // namespace
} // namespace zarvo
