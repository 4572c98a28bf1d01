// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keys that other programs ask of the station (through the rigctl front
// end), as the keying controller holds them: which clients want the station
// keyed now, and the answers still owed to them. A client is named by its
// address ("127.0.0.1:52344"). It knows nothing of the outputs: the
// controller tells it what the station has confirmed, and it answers what
// that settles, each request exactly once, in the order they came.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zarvo {

// The station's answer to a client's key or release.
enum class ClientAnswer {
    Confirmed, // the transmitter confirmed the key (or no longer keys for it)
    Inhibited, // the inhibit holds: nothing keys
    Failed,    // a step or the transmitter did not follow, or the key was ended first
};

class ClientKeys {
public:
    using Done = std::function<void(ClientAnswer)>;

    // What the station is now, as the answers weigh it.
    struct Station {
        bool keyConfirmed = false;     // the transmitter confirmed its key
        bool keyFailed = false;        // a step or the transmitter did not follow, or nothing can key
        bool releaseConfirmed = false; // the transmitter confirmed its release
        bool releaseFailed = false;    // the transmitter did not confirm its release
        bool scheduleHolds = false;    // the schedule keeps the station keyed
    };

    // Some client wants the station keyed.
    bool wanted() const { return !holders_.empty(); }
    const QStringList& holders() const { return holders_; }

    // `client` wants the station keyed; `done` waits for the station.
    void key(const QString& client, Done done);
    // `client` no longer wants it; a key of its own still unanswered fails.
    void release(const QString& client, Done done);
    // Every client's key ends (Esc, the watchdog, the inhibit, the end):
    // keys still unanswered are answered `answer`; releases wait for the
    // station as before.
    void dropAll(ClientAnswer answer);
    // Answers what `station` settles. A key that failed ends that client's
    // wish; true when one did, so that the station follows again.
    bool settle(const Station& station);

private:
    struct Pending {
        QString client;
        bool keyed = false;
        Done done;
    };
    // Takes the answers out before running them: a completion may do anything.
    static void answer(std::vector<std::pair<Done, ClientAnswer>>& answers);

    QStringList holders_;
    std::vector<Pending> pending_;
};

} // namespace zarvo
