// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The back-ends that are system code as a whole, made for the settings of
// the moment: a Hamlib rig for "CAT", a C-Media interface's pin for "CM108",
// a libgpiod line for "GPIO". One row per kind of output whose factory
// leaves it to the system (makeSystemLine in OutputKinds.h).

#include "OutputSetup.h"
#include "PttLine.h"

#include <memory>

namespace zarvo {

// Null for an index that is not an entry of one of those kinds.
std::unique_ptr<PttLine> makePttLine(int index, const OutputSetup& setup);

} // namespace zarvo
