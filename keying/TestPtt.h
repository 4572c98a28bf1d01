// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test PTT: one output, or the whole station, keyed from Setup with the
// settings being tried, in place of the listed output, until the button's
// release or kLimit, whichever comes first.
//
// Guarantees: one test at a time, and its limit on the engine's own clock
// (the one limit: the dialog shows what the engine reports); the settings
// in use before the test, and the station's own sequence, come back after
// it, the sequence only once the tested steps are released; a change made
// meanwhile (Setup OK while a test holds the line) is kept for the test's
// end rather than put in place under it.
//
// Relies on: the keying controller to key and release the outputs; this
// part holds the test's state only, on the engine's thread.

#include "OutputSetup.h"
#include "Sequence.h"

#include <chrono>
#include <optional>

namespace zarvo {

class TestPtt {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The longest a Test PTT holds the line.
    static constexpr std::chrono::seconds kLimit{10};

    bool active() const { return index_ >= 0; }
    // The output the test keys, -1 when none.
    int index() const { return index_; }
    // The output the field is of: the tested one during a test, else `listed`.
    int outputOr(int listed) const { return active() ? index_ : listed; }

    // A test of `index` from `now`; `setup` is the settings in use, which
    // the test ends on.
    void begin(int index, TimePoint now, const OutputSetup& setup);
    // Ends the test; the output it keyed, -1 when none ran.
    int end();
    // The settings the test ends on; a change meanwhile replaces them.
    const OutputSetup& setupAfter() const { return setupAfter_; }
    void keepSetup(const OutputSetup& setup) { setupAfter_ = setup; }

    std::optional<TimePoint> deadline() const;
    bool expired(TimePoint now) const { return active() && now >= until_; }

    // The station's own sequence, held while a test keys other steps (or
    // none), and after it until the tested steps are released.
    bool holdsSequence() const { return held_ || toRestore_; }
    bool holdingDuringTest() const { return held_.has_value(); }
    void holdSequence(const SequenceSetup& own) { held_ = own; }
    // A change of the station's own sequence meanwhile: it comes back in
    // place of the one held.
    void keepSequence(const SequenceSetup& sequence) { (held_ ? held_ : toRestore_) = sequence; }
    // The test is over: the sequence held is to come back.
    void giveBackSequence();
    bool restoring() const { return toRestore_.has_value(); }
    // The sequence to put back, once the tested steps are released.
    SequenceSetup takeSequence();

private:
    int index_ = -1;
    TimePoint until_{};
    OutputSetup setupAfter_;
    std::optional<SequenceSetup> held_;      // during a test
    std::optional<SequenceSetup> toRestore_; // after it, once its steps are released
};

} // namespace zarvo
