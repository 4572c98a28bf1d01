// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The marks of the clock field, painted over its background, its text and
// its period band, one in each corner:
//
//   top left      clock not known to be synchronised (ClockSyncView.h): a
//                 black wedge filling the corner
//   top right     the TX watchdog stopped automatic keying: a pause sign,
//                 two black bars
//   bottom left   keying inhibited: a stop sign, a black square
//   bottom right  the output is not set up or not following: a white tile
//                 crossed in black
//
// Each covers a square of kClockMarkSize pixels, its white edge included, so
// it reads on the green and on the red field alike, and each has its own
// shape, none of them a bar along the bottom edge like the band. The squares
// lie outside the time text, whose font leaves them free (WindowLooks.cpp),
// so no digit is hidden. A top and a bottom mark on the same side share their
// middle row, which both leave white or empty: they stay apart.

#include <QColor>
#include <QPainter>
#include <QRect>

namespace zarvo {

// The side, in pixels, of the square a mark covers (its white edge included).
inline constexpr int kClockMarkSize = 7;
inline const QColor kClockMarkFill{0, 0, 0};
inline const QColor kClockMarkEdge{255, 255, 255};

enum class ClockMark { Sync, Watchdog, Inhibit, Trouble };
inline constexpr ClockMark kClockMarks[] = {ClockMark::Sync, ClockMark::Watchdog, ClockMark::Inhibit,
                                            ClockMark::Trouble};

// The marks shown.
struct ClockMarks {
    bool sync = false;
    bool watchdog = false;
    bool inhibit = false;
    bool trouble = false;

    bool has(ClockMark mark) const;
};

// The square `mark` covers in `field`.
QRect clockMarkSquare(ClockMark mark, const QRect& field);

// Paints the marks asked for into the corners of `field`; paints nothing when
// none is asked for. Leaves the painter's state as it was.
void paintClockMarks(QPainter& painter, const QRect& field, const ClockMarks& marks);

} // namespace zarvo
