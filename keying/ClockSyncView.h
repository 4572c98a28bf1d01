// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the clock field shows of the computer clock's synchronisation. Keying
// follows this computer's clock, so the periods are only as right as that
// clock: the field carries a mark unless a time service keeps the clock
// synchronised and the kernel's bound on its error is at most half a second.
// The state is read through ClockSyncSource; the kernel's reading lives in
// platform/ (KernelClockSync), tests use a fake.

#include <QString>

#include <chrono>

namespace zarvo {

// The kernel's view of the clock: whether a time service keeps it
// synchronised, and the largest error it may have (the kernel's maximum
// error bound).
struct ClockSyncState {
    bool synchronised = false;
    std::chrono::microseconds maxError{0};
    // The system gives a reading at all. Where it gives none (Windows keeps
    // its time service's state to itself), the field carries no mark: it
    // could say nothing true.
    bool readable = true;

    friend bool operator==(const ClockSyncState&, const ClockSyncState&) = default;
};

class ClockSyncSource {
public:
    virtual ~ClockSyncSource() = default;
    // Reads the state afresh; never fails (a source that cannot tell answers
    // "not synchronised").
    virtual ClockSyncState read() = 0;
};

// The largest error bound that still counts as synchronised for keying.
inline constexpr std::chrono::microseconds kSyncMaxError = std::chrono::milliseconds(500);

// Synchronised, with an error bound of at most kSyncMaxError. A negative
// bound means no error at all and counts as 0.
bool knownSynchronised(const ClockSyncState& state);

struct ClockSyncView {
    bool marked = false; // the clock field carries the sync mark
    QString hint;        // the clock field's hint: what the mark (or its absence) means
};

// The mark and hint for `state`. The error bound shows in whole milliseconds
// rounded up, so a bound over 500 ms never shows as "±500 ms":
//   not synchronised:  "Clock not synchronised by a time service: keying
//                       follows this computer's clock" (marked)
//   bound <= 0.5 s:    "Clock synchronised by a time service, within ±12 ms"
//   bound >  0.5 s:    "Clock synchronised by a time service, but only within
//                       ±1200 ms: keying follows this computer's clock" (marked)
//   not readable:      "This system does not tell whether a time service keeps
//                       the clock synchronised: keying follows this computer's
//                       clock" (no mark)
ClockSyncView describe(const ClockSyncState& state);

} // namespace zarvo
