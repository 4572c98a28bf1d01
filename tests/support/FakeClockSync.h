// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A clock synchronisation source whose state a test sets, and which counts
// how often it was read.

#include "ClockSyncView.h"

namespace zarvo::fake {

class ClockSync final : public zarvo::ClockSyncSource {
public:
    explicit ClockSync(zarvo::ClockSyncState initial = {}) : state(initial) {}
    zarvo::ClockSyncState read() override
    {
        ++reads;
        return state;
    }

    zarvo::ClockSyncState state;
    int reads = 0;
};

} // namespace zarvo::fake
