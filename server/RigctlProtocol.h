// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// rigctld's text protocol, as Hamlib's network rig (model 2) and the
// programs built on it speak it: one command a line; a get answered with its
// values one a line, a set with "RPRT <code>"; a command that starts with
// '+', ';', '|' or ',' answered in the extended form, which names the
// command, labels each value and always ends with "RPRT <code>", its parts
// separated by that character ('+': a newline).
//
// Frequency, mode, VFO and split go to the station's rig where it has one
// (ClientStation::requestRig, answered with rigctlRigAnswer); where it has
// none they are a small held state here: what a client set is read back as
// set, by every client. PTT is not answered here: the server asks the
// station (ClientStation.h).

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace zarvo {

// Hamlib's error codes, as "RPRT <code>" carries them.
enum class RigctlCode : int {
    Ok = 0,
    InvalidParameter = -1, // RIG_EINVAL
    Timeout = -5,          // RIG_ETIMEOUT
    Protocol = -8,         // RIG_EPROTO: an answer that is not what was asked
    Rejected = -9,         // RIG_ERJCTED: the station or the server will not
    NotAvailable = -11     // RIG_ENAVAIL: a command not served
};

enum class RigctlVerb {
    GetFreq, SetFreq,
    GetMode, SetMode,
    GetVfo, SetVfo,
    GetPtt, SetPtt,
    GetSplitVfo, SetSplitVfo,
    GetSplitFreq, SetSplitFreq,
    GetSplitMode, SetSplitMode,
    GetPowerstat, SetPowerstat,
    GetLockMode,
    SetVfoOpt,  // the client's VFO mode: a leading VFO is taken either way
    ChkVfo,
    DumpState,
    Quit,
    Refused,    // would change the server or the system: \set_conf and its kind
    NotServed   // anything else
};

struct RigctlCommand {
    RigctlVerb verb = RigctlVerb::NotServed;
    QByteArray name;         // the long name, as the extended form answers it
    QList<QByteArray> args;  // without a leading VFO of the VFO mode
    std::optional<char> separator; // the extended form's; none: the plain form
};

// One line without its newline; nothing for a blank line, which is not
// answered.
std::optional<RigctlCommand> parseRigctlLine(const QByteArray& line);

// A get's values in the command's form.
QByteArray rigctlValues(const RigctlCommand& command, const QList<std::pair<QByteArray, QByteArray>>& values);
// A set's answer or any error, in the command's form.
QByteArray rigctlStatus(const RigctlCommand& command, RigctlCode code);

// The held state every client reads and sets.
struct HeldRig {
    double frequency = 14074000.0;
    QByteArray mode = "USB";
    long passband = 3000;
    QByteArray vfo = "VFOA";
    bool split = false;
    QByteArray txVfo = "VFOA";
    double txFrequency = 14074000.0;
    QByteArray txMode = "USB";
    long txPassband = 3000;
};

// The answer to every command but PTT's set, with `keyed` the station's
// confirmed state for PTT's get. answerBoundMs goes to the client in
// \dump_state as its timeout.
QByteArray rigctlAnswer(const RigctlCommand& command, HeldRig& rig, bool keyed, long answerBoundMs);

// Whether a command goes to the station's rig, where it has one: the
// frequency, mode, VFO and split commands, their gets and their sets.
bool rigctlForTheRig(const RigctlCommand& command);
// Whether a set's arguments have the form the command takes (a frequency,
// a mode and passband, a VFO, a split and VFO); a get's always have.
bool rigctlArgumentsValid(const RigctlCommand& command);
// The answer to a command the station's rig carried out: its values (a
// get's) or its status, in the command's form.
QByteArray rigctlRigAnswer(const RigctlCommand& command, int status, const QList<QByteArray>& values);

// The PTT level a T command asks for: 0 releases; 1, 2 (mic) and 3 (data)
// key. Nothing for an argument that is none of them.
std::optional<bool> rigctlPttRequest(const RigctlCommand& command);

} // namespace zarvo
