// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The transmitter: the station's last output (the listed one, or the one
// Test PTT holds), what its line was last asked for (PTTOn), the entry set
// up (CurrentPort), and its outage.
//
// Guarantees: the line is asked for before PTTOn is set, and PTTOn changes
// only when the command reached an output; an output is set up with its
// line released (its worker releases it right after the opening), and taken
// down released (closing releases first); an outage is reported once, when
// it starts, and ends only once the output has followed a key and then a
// release: one that refuses the key but takes the release is set up again
// at every change, and that is no recovery.
//
// Relies on: its PttOutput on the same thread (the engine's); the caller
// notes why each command was sent and shows what the output reports.

#include "PttOutput.h"

#include <QString>

#include <optional>

namespace zarvo {

class Transmitter {
public:
    explicit Transmitter(PttOutput& output) : output_(output) {}

    PttOutput& output() { return output_; }
    const PttOutput& output() const { return output_; }
    bool PTTOn() const { return pttOn_; }
    int CurrentPort() const { return currentPort_; }

    // KeyLine (index, on), then PTTOn. Raises Error, with PTTOn as it was,
    // when `index` is not the entry set up.
    void key(int index, bool on);
    // Sets `index` up (its line released) and records it as CurrentPort; a
    // new set-up starts with no outage.
    void setUp(int index);
    // Takes the output set up now down, its line released first.
    void takeDown();
    // takeDown(), then setUp(index).
    void switchTo(int index);

    // The line is confirmed released: no command on its way, and neither
    // the output nor one taken down may still be keyed.
    bool released() const;

    // Follows the output's report for the field's output `listed`; the
    // reason of an outage that starts now and belongs in the error box (an
    // output that cannot work on this machine is shown by its tile alone).
    std::optional<QString> followOutage(int listed);
    bool outage() const { return outage_; }
    const QString& outageReason() const { return outageReason_; }

private:
    PttOutput& output_;
    bool pttOn_ = false;
    int currentPort_ = 0;
    // The output set up has failed, and has not followed a key and then a
    // release since.
    bool outage_ = false;
    bool outageKeyed_ = false; // it has followed the key since
    QString outageReason_;     // its last failure
};

} // namespace zarvo
