// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A station keyed as a sequence: up to kMaxSteps outputs (a preamplifier's
// relay, a power amplifier) keyed before the listed output, the transmitter,
// which is always last. The steps key in order, each its delay before the
// next; the transmitter's key lands LeadMs before its period starts. The
// release runs the other way: the transmitter TailMs after its period ends,
// then each step after the same delays back.
//
// Everything here is pure: the instants follow from the settings alone, so
// the keying controller and its tests share one statement of the timing.

#include <QString>
#include <QTime>

#include <chrono>
#include <optional>
#include <vector>

namespace zarvo {

struct SequenceStep {
    int index = -1; // the output list's entry
    std::chrono::milliseconds delay{50}; // to the next step

    friend bool operator==(const SequenceStep&, const SequenceStep&) = default;
};

struct SequenceSetup {
    static constexpr int kMaxSteps = 3;
    static constexpr std::chrono::milliseconds kMaxLeadOrTail{2000};
    static constexpr std::chrono::milliseconds kMaxDelay{1000};
    static constexpr std::chrono::milliseconds kDefaultDelay{50};

    std::chrono::milliseconds lead{0};
    std::chrono::milliseconds tail{0};
    std::vector<SequenceStep> steps; // before the transmitter, in keying order
    // A step's text that names no output, as written: the step after
    // `steps`. While there is one, nothing is keyed: a station with fewer
    // steps than written could key the transmitter with the preamplifier in
    // line.
    QString unreadableStep{};

    // No steps, no lead, no tail: the line changes exactly at the period's
    // whole seconds.
    bool plain() const { return steps.empty() && lead.count() == 0 && tail.count() == 0; }

    friend bool operator==(const SequenceSetup&, const SequenceSetup&) = default;
};

// When one output of the station changes, against its period: keyed
// `keyBefore` before the period starts, released `releaseAfter` after it ends.
struct StepTimes {
    std::chrono::milliseconds keyBefore{0};
    std::chrono::milliseconds releaseAfter{0};

    friend bool operator==(const StepTimes&, const StepTimes&) = default;
};

// One entry per output, the steps in order and the transmitter last.
std::vector<StepTimes> stepTimes(const SequenceSetup& setup);

// Why `setup` cannot be keyed as written; empty when it can.
QString unreadableStepMessage(const SequenceSetup& setup);

// How long after the transmitter's key or release the station's output
// `output` (0 for the first step, steps.size() for the transmitter) follows
// it: the sum of the delays from that step on; 0 for the transmitter.
std::chrono::milliseconds stepAdvance(const SequenceSetup& setup, int output);

// Whether the station transmits at `msOfDay` (milliseconds since midnight,
// any value: it wraps round the day): the schedule's answer for its whole
// second, compared with "TX 1st". A period index outside the list never
// transmits.
bool transmitsAt(int periodIndex, bool first, int msOfDay);

// Whether the schedule holds the station's output `output` (0 for the first
// step, steps.size() for the transmitter) keyed at `msOfDay`, for the period
// list's index and "TX 1st", before the steps' order, failures and the
// inhibit are weighed: the transmitter from the lead before its period to
// the tail after it; a step earlier by its delays, and as long as the
// transmitter is held.
bool stationHolds(const SequenceSetup& setup, int periodIndex, bool first, int msOfDay, int output);

// The latest instant, at or before `msOfDay`, at which the schedule turned
// the station's output `output` to `keyed` (a step's release counted its
// delays back after the transmitter's); none for a period index outside
// the list.
std::optional<int> stationTurnedAt(const SequenceSetup& setup, int periodIndex, bool first, int msOfDay, int output,
                                   bool keyed);

// The instants within a second (0 to 999 ms after it) at which the keying of
// some output of the station may change, besides the whole second itself;
// empty for a plain station.
std::vector<std::chrono::milliseconds> dueOffsets(const SequenceSetup& setup);

inline int msOfDay(QTime time)
{
    return time.msecsSinceStartOfDay();
}

} // namespace zarvo
