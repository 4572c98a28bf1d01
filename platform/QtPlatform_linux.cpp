// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPlatform.h"

#include <QByteArray>
#include <QtGlobal>

namespace zarvo {

// Tests the environment in order of precedence, the user's own platform first, so a choice such as
// offscreen goes through even where no display is set.
bool chooseQtPlatform(std::string_view command, std::ostream& message)
{
    // Qt itself treats an empty QT_QPA_PLATFORM as unset.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        message << "ZARVO needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
                   "to start it on a virtual display: xvfb-run "
                << command << '\n';
        return false;
    }
    // With WAYLAND_DISPLAY alone nothing is written, since xcb would have no X server to connect
    // to.
    if (wayland && x11)
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    return true;
}

} // namespace zarvo
