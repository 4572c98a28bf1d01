// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The line's part of what the clock field shows (KeyingView's keyed, line
// and troubles), as a pure function of the outputs' states read as values.
//
// Guarantees: the field is keyed or released only as an output confirmed
// it; an output being set up for the first time is "not known" without
// trouble; an output not set up or not following is trouble that names it
// and its reason, over the state the engine asked for; a line taken down
// shows keyed until its release is confirmed, and an output whose release
// failed stays trouble until its device confirms one. No output chosen, a
// step that cannot be keyed as written, an output that is both a step and
// the transmitter, and a step that did not follow are troubles that key
// nothing.
//
// Relies on: readings taken on the engine's thread, where the outputs live
// (OutputReading::of); it holds nothing and touches no output itself.

#include "KeyingView.h"
#include "LineWorker.h"

#include <QString>

#include <string>
#include <vector>

namespace zarvo {

class PttOutput;

// What one output reports, as a value.
struct OutputReading {
    int setUpIndex = -1;
    LineState state = LineState::NotSetUp;
    std::string reason;
    bool awaiting = false;
    bool unavailable = false;
    bool closingMayBeKeyed = false;
    // The outputs taken down whose release was not confirmed (PttOutput::releaseFailures).
    std::vector<std::string> releaseFailures;

    static OutputReading of(const PttOutput& output);
};

// The station as the line view needs it.
struct StationReading {
    // The output the field is of: the one Test PTT holds, else the listed one.
    int listed = -1;
    bool pttOn = false; // the transmitter was last asked keyed
    OutputReading transmitter;
    // The transmitter's outage (KeyingController): it failed, and has not
    // followed a key and its release since.
    bool outage = false;
    QString outageReason;
    // The inhibit: asserted (or holding after it cleared), and its hint,
    // which while not inhibited says the input cannot be read.
    bool inhibited = false;
    QString inhibitHint;
    // Why the sequence cannot be keyed as written (unreadableStepMessage);
    // empty when it can.
    QString unreadableStep;
    struct Step {
        int index = -1; // the entry it keys
        OutputReading output;
    };
    std::vector<Step> steps;     // the sequence's, in order
    int failedStep = -1;         // the step that did not follow this transmission
    QString failedReason;
    // The steps' outputs whose release was not confirmed, every step output
    // of the engine's included (not only the sequence's).
    std::vector<std::string> stepReleaseFailures;
};

struct LineView {
    bool keyed = false;
    ConfirmedLine line = ConfirmedLine::Released;
    std::vector<KeyingTrouble> troubles;

    friend bool operator==(const LineView&, const LineView&) = default;
};

LineView lineView(const StationReading& station);

} // namespace zarvo
