// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One PTT output, as a line worker drives it: a parallel port's control
// register, a serial port's modem lines, a rig's CAT command, a C-Media USB
// sound interface's GPIO pin or a Linux GPIO line. An output is set up once
// when it is selected and stays set up while it is selected; nothing is
// opened per key.
//
// Every call runs on the output's own worker thread (LineWorker), one after
// the other: an implementation needs no locks of its own, and may block for
// as long as its device takes to answer. The worker's owner gives each call
// a bound (kOpenBound, commandBound()); a call past it leaves the output
// "not following" and keeps nobody else waiting.

#include <chrono>
#include <string>
#include <vector>

namespace zarvo {

// A command of another program for the rig behind a line (the rigctl front
// end's frequency, mode, VFO and split), in rigctl's long name ("get_freq",
// "set_mode") with its arguments, already checked for their form.
struct RigCommand {
    std::string name;
    std::vector<std::string> args;
};

// What the rig answered: nothing served where the line has no rig (the
// front end then answers from its own state); else Hamlib's status (0, or a
// negative RIG_E code) and a get's values in rigctl's order.
struct RigAnswer {
    bool served = false;
    int status = 0;
    std::vector<std::string> values;
};

class PttLine {
public:
    // How long an opening may take, name look-up and connection included.
    static constexpr std::chrono::milliseconds kOpenBound{2000};
    // How long a key or a release of a plain line may take.
    static constexpr std::chrono::milliseconds kWriteBound{100};

    virtual ~PttLine() = default;

    // Sets the output up. Raises Error with the cause ("Cannot open rig
    // model 2 at localhost:4532: connection refused") and holds nothing when
    // it cannot. Does not release the line: the caller does that right after.
    virtual void open() = 0;

    // Keys or releases the line. Raises Error naming the output and the
    // cause when the command did not reach it (a rig that stops answering,
    // an unplugged interface); the line's state is then unknown, and the
    // caller sets the output up anew (close, open) before the next command.
    virtual void setKeyed(bool keyed) = 0;

    // Gives up everything the output holds. A line still keyed is released
    // first, best effort. Never raises; closing a closed output does nothing.
    virtual void close() noexcept = 0;

    // The bound of one key or release command.
    virtual std::chrono::milliseconds commandBound() const { return kWriteBound; }

    // How often a keyed line is checked (check()), so that a device lost
    // while it keys (a USB adapter pulled, a chip gone) is seen at once and
    // not at the next change of the schedule.
    static constexpr std::chrono::milliseconds kCheckInterval{250};

    // The line was last confirmed keyed: checks that its device is still
    // there and holds it keyed. Raises Error naming the output and the
    // cause when not; the line's state is then unknown, as after a failed
    // command. Within commandBound(). Does nothing where the device offers
    // no such check (a parallel port's register, a rig, whose release is
    // read back as its key is).
    virtual void check() {}

    // Carries out a client's rig command on the output's open rig, within
    // the rig's own bound for one command. Never raises: a rig that does not
    // answer is a status. Serves nothing where the output has no rig.
    virtual RigAnswer rigCommand(const RigCommand&) { return {}; }
};

} // namespace zarvo
