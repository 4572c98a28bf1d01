// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's looks: the fonts it draws with and where it may stand.
// The window is laid out at 96 dots per inch for an 11-pixel sans-serif and
// shown 70 pixels wide from outside, so only the column of controls along its
// left edge is seen. The fonts are chosen by measuring what fontconfig offers
// against that layout, so the labels stay whole whatever is installed; all
// sizes are device-independent pixels, so the window scales with the screen.

#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

class QCheckBox;
class QLocale;
class QWidget;

namespace zarvo {

// The window's width from outside, its frame included.
inline constexpr int kOuterWidth = 70;
// The widest side of a frame that window managers draw which the layout
// allows for: every control's text ends within kLeastVisibleWidth.
inline constexpr int kMostSideFrame = 3;
inline constexpr int kLeastVisibleWidth = kOuterWidth - 2 * kMostSideFrame;

// The pixel size of the window's font in the layout.
inline constexpr int kWindowFontPixels = 11;

// A text's width in the layout's window font at kWindowFontPixels.
struct LaidOutWidth {
    QStringView text;
    int width;
};
inline constexpr LaidOutWidth kLaidOutWidths[] = {{u"Output Port:", 57}, {u"Period:", 33}};

// Sans-serif families whose widths come near the layout's, the closer
// (by their design) the earlier: the layout's own face, then metric clones
// of Arial, then the usual default sans-serif.
inline const QStringList kWindowFamilies = {
    QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")};

// A family whose width of every laid-out text is within this of the
// layout's fits the layout.
inline constexpr int kLaidOutTolerancePixels = 2;

// Of the installed families among `candidates`, the first that fits the
// layout (kLaidOutTolerancePixels), so that a family later in the list wins
// only where the earlier ones do not fit; when none fits, the one whose
// widths of the laid-out texts at `pixelSize` differ least from the layout's
// (by the sum of the squared differences; the earlier on a tie). Empty when
// none of them is installed.
QString closestFamily(const QStringList& candidates, int pixelSize,
                      std::span<const LaidOutWidth> laidOut);

// The window's font at `pixelSize`: the family closest to the layout's among
// kWindowFamilies, chosen once per run; the default sans-serif when none of
// them is installed.
QFont windowFont(int pixelSize);

// The widest text the clock field can show in `locale` (LongTimeFormat), in
// `font`: every hour of the day with the widest minute and second digits.
QString widestTimeText(const QLocale& locale, const QFont& font);

// The clock field's font for `locale`: bold, and the first of `base` at its
// own size, its family's condensed face ("<family> Narrow" or "Condensed",
// where installed), and both a pixel smaller at a time, in which the widest
// time text's advance fits `fieldWidth` with a pixel to spare on each side
// (for the ink of bold glyphs, which can reach beyond their advance).
// Measured once per locale, at start.
QFont clockFont(const QFont& base, const QLocale& locale, int fieldWidth);

// Sets the gap between a check box's indicator and its text to the layout's,
// narrower than some styles' (Fusion's 6 pixels would push "Auto PTT" past
// the visible width).
void setLaidOutSpacing(QCheckBox* checkBox);

// Asks the window manager for the frame of a tool window of fixed size: a
// title and a close button, no maximise or minimise button. On X11 the
// window is typed a toolbar first (then a utility window, as Qt types a
// tool window): openbox, for one, draws an inert maximise button on a fixed
// utility window but none on a toolbar; other window managers treat the two
// alike. The type is read when the native window is created, so a window
// already created is created anew (hidden) to take it. Elsewhere a no-op.
void setToolFrame(QWidget* window);

// Where a window stored at `stored` (its frame's top-left corner) is placed:
// at `stored` when any part of the frame is on one of `screens`, and X11 can
// place it (both coordinates within 16 bits signed); otherwise at the nearest
// position inside `primary` (the primary screen's available geometry).
QPoint visiblePosition(QPoint stored, QSize frameSize, const QList<QRect>& screens,
                       QRect primary);

// visiblePosition on the application's screens.
QPoint visiblePositionOnScreens(QPoint stored, QSize frameSize);

} // namespace zarvo
