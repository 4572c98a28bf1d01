// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyingRecorder.h"

#include "OutputKinds.h"

#include <QDateTime>

#include <utility>

namespace zarvo {

// The clock is kept by reference and must outlive the recorder. There must be at least one slot,
// because transmitter() is the last index.
KeyingRecorder::KeyingRecorder(const Clock& clock, std::size_t outputs) : clock_(clock), slots_(outputs)
{
}

// Key and release keep separate notes, so a release sent before the key is confirmed does not
// replace the key's reason: a key for Period followed by a release for Esc is still recorded as
// keyed for Period.
void KeyingRecorder::sent(std::size_t slot, bool keyed, const Note& note)
{
    Slot& log = slots_[slot];
    log.lastKeyed = keyed;
    (keyed ? log.key : log.release) = note;
}

void KeyingRecorder::confirm(std::size_t slot, int steps, const OutputReading& output)
{
    if (!sink_)
        return;
    Slot& log = slots_[slot];
    // Another output set up in this place, or the same one set up anew: a
    // keyed one taken down is released with its closing.
    if (output.setUpIndex != log.index || (output.state == LineState::NotSetUp && output.reason.empty())) {
        // The old index is saved before it is overwritten. With entry 2 keyed and a reading for
        // entry 5, closing becomes 2 and entry 5 starts as released; the release of 2 is recorded
        // below once closingMayBeKeyed is false, possibly in this same call.
        if (log.keyed)
            log.closing = log.index;
        log.index = output.setUpIndex;
        log.keyed = false;
        log.trouble = false;
    }
    if (log.closing >= 0 && !output.closingMayBeKeyed)
        record(slot, steps, QString::fromLatin1(outputName(std::exchange(log.closing, -1))), KeyingEvent::Released,
               log.release);
    // Tested after the closing release, which is still owed when no output is chosen any more.
    if (!isOutputIndex(log.index))
        return;
    const QString name = QString::fromLatin1(outputName(log.index));
    // Trouble and recovery belong to no particular change, so they carry the note of the command
    // sent last.
    const Note& last = log.lastKeyed ? log.key : log.release;
    switch (output.state) {
    case LineState::Keyed:
    case LineState::Released: {
        const bool keyed = output.state == LineState::Keyed;
        // Recovery is written ahead of the line's change. An outage leaves log.keyed alone, so an
        // output keyed before and after it gets only SetUpAgain, and one that comes back released
        // gets Released as well.
        if (std::exchange(log.trouble, false))
            record(slot, steps, name, KeyingEvent::SetUpAgain, last);
        if (std::exchange(log.keyed, keyed) != keyed)
            record(slot, steps, name, keyed ? KeyingEvent::Keyed : KeyingEvent::Released,
                   keyed ? log.key : log.release);
        break;
    }
    case LineState::NotFollowing:
    case LineState::NotSetUp:
        // Once per outage; an output being set up is in none yet.
        if (output.reason.empty() || std::exchange(log.trouble, true))
            break;
        record(slot, steps, name,
               output.state == LineState::NotSetUp ? KeyingEvent::OpeningError : KeyingEvent::NotFollowing, last,
               output.reason);
        break;
    }
}

// Leaves closing set, so confirm() can still record the release if it shows later.
void KeyingRecorder::releaseFailed(std::size_t slot, int steps, const std::string& message)
{
    const Slot& log = slots_[slot];
    if (sink_ && isOutputIndex(log.closing))
        record(slot, steps, QString::fromLatin1(outputName(log.closing)), KeyingEvent::NotFollowing, log.release,
               message);
}

void KeyingRecorder::unconfirmedAtExit(const std::vector<std::vector<std::string>>& names, int steps)
{
    // The sink is tested first, so a call without one does not use up the single recording.
    if (!sink_ || std::exchange(exitRecorded_, true))
        return;
    for (std::size_t slot = 0; slot < names.size() && slot < slots_.size(); ++slot) {
        for (const std::string& name : names[slot])
            record(slot, steps, QString::fromStdString(name), KeyingEvent::ReleaseNotConfirmedAtExit,
                   Note{KeyingReason::EndOfProgram, slots_[slot].release.due, {}});
    }
}

// The transmitter's step follows the sequence's current length, not its slot: with 5 slots and 2
// steps, slot 4 is written as step 3 and slot 0 as step 1. Lateness is cut to whole milliseconds.
void KeyingRecorder::record(std::size_t slot, int steps, const QString& output, KeyingEvent event, const Note& note,
                            const std::string& detail) const
{
    if (!sink_)
        return;
    // The time in UTC: the log's writer works out the local zone, so that
    // this thread never asks the file system for it.
    sink_(KeyingRecord{
        QDateTime::currentDateTimeUtc(),
        output,
        slot == transmitter() ? steps + 1 : int(slot) + 1,
        event,
        note.reason,
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steadyTime() - note.due),
        detail.empty() ? note.client : QString::fromStdString(detail),
    });
}

} // namespace zarvo
