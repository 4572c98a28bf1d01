// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrontEnd.h"
#include "ServerPage.h"

namespace zarvo {

// The Windows Qt kit has no network module: no front end there.
std::unique_ptr<FrontEnd> startFrontEnd(const IniFile&, KeyingEngine&, QStringList&)
{
    return nullptr;
}

// Nor its Setup page.
ServerPage* makeServerPage(const IniFile&)
{
    return nullptr;
}

} // namespace zarvo
