// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Qt platform the program starts on, chosen from the process's
// environment before the application object exists.
//
// - The user's choice (QT_QPA_PLATFORM set and not empty) stands as it is.
// - No display at all (DISPLAY and WAYLAND_DISPLAY both unset or empty): Qt
//   would stop with its platform-plugin error; the program says in one line
//   what is missing and how to start it on a virtual display instead.
// - A Wayland session with XWayland (WAYLAND_DISPLAY and DISPLAY set): the
//   program runs on Qt's xcb platform, because only there does the window
//   open at its stored position (Wayland lets no client place its windows).
// - Otherwise Qt's own choice stands (xcb on X11, wayland without XWayland).

#include <ostream>
#include <string_view>

namespace zarvo {

// Applies the choice to this process (sets QT_QPA_PLATFORM=xcb in the
// Wayland case) and returns whether the program can go on; when it cannot,
// one line naming `command` as what to run under xvfb-run has been written
// to `message`.
bool chooseQtPlatform(std::string_view command, std::ostream& message);

} // namespace zarvo
