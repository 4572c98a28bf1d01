// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the end-to-end tests wait for on the virtual display before they
// give the program's window input.

#include <QString>
#include <QStringList>

#include <functional>

namespace zarvo::test {

// Runs an X tool on the test's display with arguments; its output, empty
// when it failed.
using XTool = std::function<QString(const char* tool, const QStringList& arguments)>;

// Whether the main window `window` has settled: framed by the window
// manager, and its width corrected to 70 pixels outside. The program
// corrects the width 150 ms after the window last moved or changed size; a
// click before that could meet a window that is still being moved.
inline bool mainWindowSettled(const XTool& x, const QString& window)
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList extents = x("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
    const QString geometry = x("xdotool", {"getwindowgeometry", "--shell", window});
    const int width = geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt();
    const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
    return extents.size() == 4 && height == 175
        && extents[0].trimmed().toInt() + width + extents[1].trimmed().toInt() == 70;
}

} // namespace zarvo::test
