// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The back-ends that are system code as a whole, made for the settings of
// the moment: each kind whose row declares a systemLine() (OutputKinds.h)
// defines it in its own back-end file here, such as a Hamlib rig for "CAT".

#include "OutputSetup.h"
#include "PttLine.h"

#include <memory>

namespace zarvo {

// Null for an index that is not an entry of one of those kinds.
std::unique_ptr<PttLine> makePttLine(int index, const OutputSetup& setup);

} // namespace zarvo
