// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the rigctl front end asks of the station, and all it knows of it.
//
// A client's PTT is a request of the station, never a line of its own: the
// station keys in order (the sequence's steps, the transmitter last) and says
// when the transmitter confirmed, or why it would not key. The server calls
// from its own thread and every call returns at once; the station answers
// through the completion, on whatever thread it likes, and the server takes
// the answer back to its own thread. Requests of one client reach the station
// in the order the client made them, so a release never overtakes its key.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zarvo {

// Why a client's key is asked for or ended.
enum class ClientKeyCause {
    Request,      // the client's own T 1 or T 0
    Disconnected, // its connection closed (or was closed for garbage or a flood)
    Silent,       // no command for ClientTimeoutS while keyed
    MaxKeyed,     // keyed for MaxKeyedS
    ServerStopped // the server ended with the client keyed
};

// The station's answer to one request.
enum class ClientKeyAnswer {
    Confirmed, // the transmitter confirmed the key (or the release)
    Inhibited, // the inhibit holds: the station keys nothing
    Failed     // the transmitter did not confirm within its bound
};

class ClientStation {
public:
    virtual ~ClientStation() = default;

    using Done = std::function<void(ClientKeyAnswer)>;

    // Asks that the station be keyed (or no longer be keyed) for `client`,
    // named by its address ("127.0.0.1:52344"). The station stays keyed while
    // the schedule or any client wants it, so a release confirms that this
    // client no longer holds it. `done` runs exactly once.
    virtual void requestClientKey(const QString& client, bool keyed, ClientKeyCause cause, Done done) = 0;

    // The station's confirmed state: keyed as the transmitter last confirmed,
    // for whichever reason. Any thread; never waits.
    virtual bool confirmedKeyed() const = 0;

    // The station's rig's answer to a client's frequency, mode, VFO or
    // split command.
    struct RigAnswer {
        bool served = false; // false: no rig of the station's took it; the server answers itself
        int status = 0;      // Hamlib's: 0, or a negative RIG_E code
        QList<QByteArray> values; // a get's, in rigctl's order
    };
    using RigDone = std::function<void(const RigAnswer&)>;
    // Hands a client's frequency, mode, VFO or split command (rigctl's long
    // name, "set_freq", and its arguments, their form already checked) to
    // the station's own rig, where it has one: the CAT rig that keys it, over
    // the station's one connection to that rig. Returns at once; `done` runs
    // exactly once, on any thread, within the rig's bound for a command.
    virtual void requestRig(const QByteArray& command, const QList<QByteArray>& args, RigDone done) = 0;

    using Ended = std::function<void(const QStringList& clients, const QString& why)>;
    // Tells `ended` each time the station ends clients' keys of its own
    // accord (Esc, the TX watchdog, the inhibit), naming those clients and
    // why ("Esc"). It comes in order with the answers: after the answers to
    // every request made before that end, before those to requests made
    // after it, so a key asked for anew is never taken for the one ended.
    // Set before the first request; called on any thread.
    virtual void watchEndedKeys(Ended ended) = 0;
};

} // namespace zarvo
