// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's icon, MAINICON: the name "ZARVO" in black letters on a square
// split diagonally into the clock field's two colours, bright green in the
// upper left (line released) and red in the lower right (line keyed).
//
// The drawing is done once, at build time, by tools/render-icon; the program
// and the desktop use the PNGs it writes. The executable carries the small
// sizes as Qt resources under :/icons, named zarvo-<size>.png.

#include <QIcon>
#include <QImage>

namespace zarvo {

// Draws the icon at `size` × `size` pixels (`size` > 0). The letters, of a
// bold sans font, are scaled to the icon's width less a margin on each side
// and to a third of its height, so that they stay readable at 32 × 32; every
// size is the same drawing. Needs a QGuiApplication (for the fonts).
QImage drawMainIcon(int size);

// The icon with every size that the executable carries as a resource; empty
// in a program that carries none.
QIcon mainIcon();

} // namespace zarvo
