// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one way this program calls Hamlib.
//
// Hamlib keeps process-wide state that it does not guard: its table of rig
// models, its debug level, its debug output and the buffers it keeps its last
// messages in. Every call into Hamlib from this program therefore runs while
// a HamlibAccess is alive, through the functions it hands out (access->rig_open),
// and HamlibAccess objects exclude each other across threads. Nothing Hamlib
// prints reaches the terminal: its messages go to the logging category
// "zarvo.hamlib" at debug level, which is off unless QT_LOGGING_RULES turns
// it on ("zarvo.hamlib.debug=true" gives Hamlib's full trace). The warnings
// and errors Hamlib reports while an access is alive are kept, so that an
// error message can name the cause Hamlib saw.
//
// The first access of the process loads Hamlib (HamlibLibrary.h) and, before
// any rig is opened, reads Hamlib's list of rig models; knownRigModels() then
// gives it to any thread without waiting for the access of another, so that
// a rig call that hangs never holds up the setup dialog.

#include "HamlibLibrary.h"
#include "OutputSetup.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcHamlib)

namespace zarvo {

class HamlibAccess {
public:
    // Waits for any other access to end. Loads Hamlib the first time;
    // raises Error when it cannot be loaded (see HamlibLibrary::load).
    HamlibAccess();
    ~HamlibAccess();

    HamlibAccess(const HamlibAccess&) = delete;
    HamlibAccess& operator=(const HamlibAccess&) = delete;

    // Hamlib's functions, to be called while this access is alive.
    const HamlibFunctions* operator->() const { return hamlib_; }

    // Why opening a rig failed with `status` (a negative RIG_E... code), in
    // a few words: the system's reason when one of the messages Hamlib
    // reported during this access names one ("connection refused", "no such
    // file or directory"), else statusText(status).
    QString cause(int status) const;

    // Hamlib's own text for a status ("communication timed out", "IO
    // error"). This is the cause given for a failed command: the messages
    // Hamlib reports while a command fails may name a stale system error
    // (Hamlib 4.5 reports a connection its peer closed with whatever errno
    // held before).
    QString statusText(int status) const;

    // Every model in Hamlib's list, sorted by maker, then name, then number,
    // once an access has read it in this process; nothing before. Never
    // waits, and takes no access.
    static std::optional<QList<RigModel>> knownRigModels();

private:
    friend struct HamlibMessageSink;

    std::unique_lock<std::mutex> lock_;
    const HamlibFunctions* hamlib_ = nullptr;
    QStringList messages_; // warnings and errors Hamlib reported, oldest first
};

} // namespace zarvo
