// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainIcon.h"

#include "ClockColours.h"

#include <QColor>
#include <QDirIterator>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace zarvo {
namespace {

constexpr QColor kLetters{0, 0, 0};

// The letters' height as a share of the icon's: tall, narrow letters are
// what stays readable when five of them share 32 pixels of width.
constexpr double kLetterHeight = 0.34;
// Extra room between letters (in pixels of the 100-pixel font the outline
// is taken from), so that at 32 × 32 the letters do not run together.
constexpr double kLetterGap = 12;

QPainterPath letters()
{
    // DejaVu Sans comes with Debian's fonts-dejavu-core; any bold sans will do.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setPixelSize(100);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterGap);
    QPainterPath path;
    path.addText(0, 0, font, QStringLiteral("ZARVO"));
    return path;
}

} // namespace

QImage drawMainIcon(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(kKeyedBackground);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kReleasedBackground);
    painter.drawPolygon(QPolygon{{QPoint(0, 0), QPoint(size, 0), QPoint(0, size)}});

    // The letters' ink fills a box as wide as the icon less a margin on each
    // side, its top and bottom on whole pixels so small sizes stay sharp.
    const QPainterPath text = letters();
    const QRectF ink = text.boundingRect();
    const int margin = std::max(2, size / 16);
    const int width = size - 2 * margin;
    const int height = std::max(1, int(std::lround(size * kLetterHeight)));
    QTransform fit;
    fit.translate(margin, (size - height) / 2);
    fit.scale(width / ink.width(), height / ink.height());
    fit.translate(-ink.left(), -ink.top());
    painter.setBrush(kLetters);
    painter.drawPath(fit.map(text));
    return image;
}

QIcon mainIcon()
{
    QIcon icon;
    for (QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("zarvo-*.png")}); it.hasNext();)
        icon.addFile(it.next());
    return icon;
}

} // namespace zarvo
