// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying log's bookkeeping: turns what the station's outputs confirm
// into KeyingRecords, each with the reason and the due instant of the
// command that asked for the change.
//
// Guarantees: a change of an output's line is recorded once its device has
// confirmed it, never when it is merely asked for; an opening error or an
// output not following is recorded once per outage, and its recovery once
// ("set up again"); a keyed output taken down is recorded released once its
// release shows; a command's reason and due instant are the ones noted when
// it was sent, so nothing is searched for afterwards; the releases not
// confirmed at the end are recorded once. How late a change came is counted
// on the steady clock from its due instant.
//
// Relies on: being told each command as it is sent (sent()) and the
// outputs' readings after every change (confirm()), on the engine's thread;
// a sink that does not wait (KeyingLog::add), as the clock waits for it.
// Slots are the station's outputs in order, the steps' first and the
// transmitter last; a record's step number is its place in the station.

#include "Clock.h"
#include "KeyingLog.h"
#include "LineView.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zarvo {

class KeyingRecorder {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Sink = std::function<void(const KeyingRecord&)>;

    // Why a command was sent, and since when it was due.
    struct Note {
        KeyingReason reason = KeyingReason::Period;
        TimePoint due{};
        QString client; // a client's key: its name, for the record's detail
    };

    // `outputs` slots: the steps' outputs, then the transmitter.
    KeyingRecorder(const Clock& clock, std::size_t outputs);

    void setSink(Sink sink) { sink_ = std::move(sink); }
    bool recording() const { return bool(sink_); }

    // A command for the line of slot `slot` has just been sent, for `note`.
    void sent(std::size_t slot, bool keyed, const Note& note);
    // Records what the output of `slot` confirmed since it was last looked
    // at. `steps` is the number of the sequence's steps now.
    void confirm(std::size_t slot, int steps, const OutputReading& output);
    // The output of `slot` that was taken down keyed failed its release.
    void releaseFailed(std::size_t slot, int steps, const std::string& message);
    // Records each of `names`, outputs of `slot` whose release was not
    // confirmed, as such at the end of the program. Only the first call
    // records.
    void unconfirmedAtExit(const std::vector<std::vector<std::string>>& names, int steps);
    // One record of `event` for `output` of slot `slot`, late counted from
    // `note`'s due instant; `detail` (else the note's client) its detail.
    void record(std::size_t slot, int steps, const QString& output, KeyingEvent event, const Note& note,
                const std::string& detail = {}) const;

private:
    struct Slot {
        int index = -1;         // the entry set up, as last seen
        bool keyed = false;     // its confirmed state, as recorded
        bool trouble = false;   // an opening error or not following was recorded
        bool lastKeyed = false; // the last command sent
        int closing = -1;       // a keyed entry taken down, until its release shows
        Note key, release;      // why its last key and release were sent
    };
    std::size_t transmitter() const { return slots_.size() - 1; }

    const Clock& clock_;
    Sink sink_;
    std::vector<Slot> slots_;
    bool exitRecorded_ = false;
};

} // namespace zarvo
