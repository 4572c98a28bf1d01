// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The station's settings in the settings file: the lead and tail of the
// transmitter in [ZARVO] (LeadMs, TailMs), the steps keyed before it in
// [Sequence] (Step1 to Step3, each an output list entry's text, with
// Step1Delay to Step3Delay), and the TX inhibit input in [Inhibit] (Input,
// ActiveLow).
//
// Reading never fails and loses no value to another: LeadMs and TailMs read
// with the file's integer rules, and a value outside 0 to 2000 is 0; a delay
// defaults to 50 and is limited to 0 to 1000; an empty or unknown step ends
// the sequence there. A step whose output is already used, by an earlier step
// or by the transmitter, is refused with a message, and ends the sequence
// there too. An Input that names no input is none, with a message. RTS and
// DTR (0 or 1, default 0) are the levels a serial inhibit input's port is
// held at; HoldMs, RTS and DTR are read only, never written.

#include "IniFile.h"
#include "InhibitInput.h"
#include "Sequence.h"

#include <QMap>
#include <QStringList>

namespace zarvo {

struct StationSettings {
    static constexpr std::chrono::milliseconds kDefaultInhibitHold{250};
    static constexpr std::chrono::milliseconds kMaxInhibitHold{5000};

    SequenceSetup sequence;
    InhibitSource inhibit;
    // How long the inhibit input must stay clear, once it has held the
    // station down, before keying resumes ([Inhibit] HoldMs).
    std::chrono::milliseconds inhibitHold = kDefaultInhibitHold;
    // Why a value was refused, for the error box.
    QStringList refused;
    // The values of the file that Setup cannot show, as written, by key
    // ("LeadMs", "TailMs", "Input"): Setup shows them as not understood and
    // leaves them in the file until the user changes that field.
    QMap<QString, QString> unread;
};

// `transmitter` is the output list's index of the listed output; -1 for none.
StationSettings loadStationSettings(const IniFile& ini, int transmitter);
// Every key of the station, in one update of the file, but those named in
// `kept` (keys of StationSettings::unread), which stay as written.
void saveStationSettings(IniFile& ini, const SequenceSetup& sequence, const InhibitSource& inhibit,
                         const QStringList& kept = {});

// The output list's index of an entry's text ("COM2", any letter case); -1
// for a text that names none.
int outputIndexOf(QStringView text);
// Why `steps` cannot key before `transmitter`: an output in two places. Empty
// when they can.
QString sequenceConflict(const std::vector<SequenceStep>& steps, int transmitter);

} // namespace zarvo
