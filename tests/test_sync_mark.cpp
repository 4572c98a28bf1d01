// SPDX-License-Identifier: GPL-3.0-or-later
// The clock field's marks and period band, painted on the released (green)
// and on the keyed (red) field: each mark shows in its own corner square, at
// least kClockMarkSize pixels each way, with both black and white in it; no
// two marks share a shape, and none is a bar like the band; marks that share
// a side stay apart; and neither the marks nor the band hide a pixel of the
// time text in the field as the window sets it up.

#include "SyncMark.h"

#include "ClockColours.h"
#include "ClockField.h"
#include "ClockText.h"
#include "WindowLooks.h"

#include <QColor>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QRect>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace zarvo {
namespace {

// The clock field's size in the window.
constexpr QSize kField{63, 13};

ClockMarks only(ClockMark mark)
{
    ClockMarks marks;
    marks.sync = mark == ClockMark::Sync;
    marks.watchdog = mark == ClockMark::Watchdog;
    marks.inhibit = mark == ClockMark::Inhibit;
    marks.trouble = mark == ClockMark::Trouble;
    return marks;
}

const char* nameOf(ClockMark mark)
{
    switch (mark) {
    case ClockMark::Sync: return "sync";
    case ClockMark::Watchdog: return "watchdog";
    case ClockMark::Inhibit: return "inhibit";
    case ClockMark::Trouble: return "trouble";
    }
    return "?";
}

// The whole image painted, with `field` at an offset inside it, so that a
// mark painted at the image's corner rather than the field's shows up too.
QImage paintedField(const QRect& field, const QColor& background, const ClockMarks& marks)
{
    QImage image(field.right() + 9, field.bottom() + 9, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing); // as a widget's painter may have it
    paintClockMarks(painter, field, marks);
    return image;
}

// A mark's pixels within its square, as text: 'B' black, 'W' white, '.' field.
std::string shapeIn(const QImage& image, const QRect& square, const QColor& background)
{
    std::string shape;
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            shape += colour == kClockMarkFill ? 'B' : colour == kClockMarkEdge ? 'W'
                   : colour == background     ? '.' : '?';
        }
        shape += '\n';
    }
    return shape;
}

TEST(ClockMarksTest, EachMarkFillsItsOwnCornerSquareWithAShapeOfItsOwn)
{
    const QRect field(QPoint(6, 4), kField);
    for (const QColor& background : {kReleasedBackground, kKeyedBackground}) {
        std::map<std::string, ClockMark> shapes;
        for (const ClockMark mark : kClockMarks) {
            SCOPED_TRACE(testing::Message() << background.name().toStdString() << " " << nameOf(mark));
            const QRect square = clockMarkSquare(mark, field);
            EXPECT_TRUE(field.contains(square));
            const QImage image = paintedField(field, background, only(mark));

            QRect painted;
            int black = 0, white = 0;
            std::vector<int> blackRows(image.height());
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    if (colour == background)
                        continue;
                    painted |= QRect(x, y, 1, 1);
                    EXPECT_TRUE(square.contains(x, y)) << "painted outside its square at " << x << "," << y;
                    EXPECT_TRUE(colour == kClockMarkFill || colour == kClockMarkEdge);
                    black += colour == kClockMarkFill;
                    white += colour == kClockMarkEdge;
                    blackRows[y] |= colour == kClockMarkFill;
                }
            }
            EXPECT_GE(painted.width(), 7);
            EXPECT_GE(painted.height(), 7);
            EXPECT_GE(black, 5);
            EXPECT_GE(white, 5) << "a white edge sets it off from a black digit or mark";
            // Not a bar along an edge, as the 3-pixel band is.
            EXPECT_GE(std::count(blackRows.begin(), blackRows.end(), 1), 5);

            // Compared without its place, mirrored too: no other mark has it.
            std::string shape = shapeIn(image, square, background);
            std::string mirrored;
            for (std::size_t row = 0; row < shape.size(); row += kClockMarkSize + 1)
                mirrored += std::string(shape.rbegin() + long(shape.size() - row - kClockMarkSize),
                                        shape.rbegin() + long(shape.size() - row)) + '\n';
            EXPECT_EQ(shapes.count(shape), 0u) << shape;
            EXPECT_EQ(shapes.count(mirrored), 0u) << mirrored;
            shapes[shape] = mark;
        }
    }
}

TEST(ClockMarksTest, AllFourTogetherKeepTheirShapesAndTouchNoOther)
{
    const QRect field(QPoint(6, 4), kField);
    for (const QColor& background : {kReleasedBackground, kKeyedBackground}) {
        SCOPED_TRACE(background.name().toStdString());
        const QImage all = paintedField(field, background, {true, true, true, true});
        for (const ClockMark mark : kClockMarks) {
            SCOPED_TRACE(nameOf(mark));
            const QRect square = clockMarkSquare(mark, field);
            const QImage alone = paintedField(field, background, only(mark));
            // The black of each mark is all there, with no black of another
            // beside it (a white pixel or the field between).
            for (int y = square.top(); y <= square.bottom(); ++y) {
                for (int x = square.left(); x <= square.right(); ++x) {
                    if (alone.pixelColor(x, y) != kClockMarkFill)
                        continue;
                    EXPECT_EQ(all.pixelColor(x, y), kClockMarkFill);
                    for (const ClockMark other : kClockMarks) {
                        const QRect near = clockMarkSquare(other, field);
                        if (other == mark)
                            continue;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                EXPECT_FALSE(near.contains(x + dx, y + dy) && !square.contains(x + dx, y + dy)
                                             && all.pixelColor(x + dx, y + dy) == kClockMarkFill)
                                    << nameOf(other) << " touches at " << x + dx << "," << y + dy;
                    }
                }
            }
        }
    }
}

// The clock field as the window sets it up, in a 24-hour and a 12-hour
// locale, at the widest time the locale shows and a few others: every mark
// and a full band change no pixel of the text's ink, only background pixels,
// and the band is the field's colour darkened.
TEST(ClockMarksTest, MarksAndBandHideNoPixelOfTheTimeText)
{
    for (const char* localeName : {"de_DE", "en_US"}) {
        const QLocale locale{QString::fromLatin1(localeName)};
        ClockField field;
        field.setFont(ClockField::timeFont(windowFont(kWindowFontPixels), locale, kField.width()));
        field.setAlignment(Qt::AlignCenter);
        field.setAutoFillBackground(true);
        field.setFixedSize(kField);
        const QStringList texts = {widestTimeText(locale, field.font()),
                                   locale.toString(QTime(0, 0), longTimeFormat(locale)),
                                   locale.toString(QTime(23, 59, 58), longTimeFormat(locale))};
        for (const QColor& background : {kReleasedBackground, kKeyedBackground}) {
            QPalette palette = field.palette();
            palette.setColor(QPalette::Window, background);
            palette.setColor(QPalette::WindowText, background == kKeyedBackground ? kKeyedText : kReleasedText);
            field.setPalette(palette);
            for (const QString& text : texts) {
                SCOPED_TRACE(testing::Message() << localeName << " " << background.name().toStdString()
                                                << " " << text.toStdString());
                field.setText(text);
                field.showProgress(0, {});
                field.showSync(false, {});
                field.showWatchdogStop({});
                field.showInhibit({});
                field.showTrouble({});
                const QImage plain = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(plain.size(), kField);

                field.showProgress(62.0 / 63, QStringLiteral("Transmitting, 0:01 left"));
                field.showSync(true, QStringLiteral("sync"));
                field.showWatchdogStop(QStringLiteral("watchdog"));
                field.showInhibit(QStringLiteral("inhibit"));
                field.showTrouble(QStringLiteral("trouble"));
                const QImage marked = field.grab().toImage().convertToFormat(QImage::Format_RGB32);

                int ink = 0;
                for (int y = 0; y < kField.height(); ++y) {
                    for (int x = 0; x < kField.width(); ++x) {
                        if (plain.pixelColor(x, y) == background)
                            continue;
                        ++ink;
                        EXPECT_EQ(marked.pixelColor(x, y), plain.pixelColor(x, y))
                            << "ink covered at " << x << "," << y;
                    }
                }
                EXPECT_GT(ink, 50) << "no time text drawn: is a sans font installed?";
                EXPECT_EQ(field.bandWidth(), 62);
                EXPECT_EQ(marked.pixelColor(30, kField.height() - 1), background.darker(ClockField::kBandDarkness));
                EXPECT_EQ(marked.pixelColor(30, kField.height() - 1 - ClockField::kBandHeight),
                          plain.pixelColor(30, kField.height() - 1 - ClockField::kBandHeight));
                EXPECT_EQ(marked.pixelColor(0, 0), kClockMarkFill);
            }
        }
    }
}

} // namespace
} // namespace zarvo
