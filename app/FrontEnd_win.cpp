// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrontEnd.h"

namespace zarvo {

// The Windows Qt kit has no network module: no front end there.
std::unique_ptr<FrontEnd> startFrontEnd(const IniFile&, KeyingEngine&, QStringList&)
{
    return nullptr;
}

} // namespace zarvo
