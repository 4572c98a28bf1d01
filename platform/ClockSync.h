// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kernel's view of the clock's synchronisation, read with adjtimex in
// read-only form (no modes set: it needs no privilege and changes nothing).

#include "ClockSyncView.h"

namespace zarvo {

// Synchronised: the kernel's status lacks STA_UNSYNC and its clock state is
// not TIME_ERROR (which also covers a failing pulse-per-second source). The
// error bound is the kernel's maximum error (maxerror), which a time service
// sets at each update and the kernel lets grow in between. A failed read
// gives "not synchronised" with the largest bound.
class KernelClockSync final : public ClockSyncSource {
public:
    ClockSyncState read() override;
};

} // namespace zarvo
