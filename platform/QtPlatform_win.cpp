// SPDX-License-Identifier: GPL-3.0-or-later
// chooseQtPlatform on Windows: there is always a display (Qt's windows
// platform); the user's QT_QPA_PLATFORM stands as Qt takes it.

#include "QtPlatform.h"

namespace zarvo {

bool chooseQtPlatform(std::string_view, std::ostream&)
{
    return true;
}

} // namespace zarvo
