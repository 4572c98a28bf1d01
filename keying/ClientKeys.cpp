// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientKeys.h"

#include <utility>

namespace zarvo {

// Tracks which clients hold the key and which of their requests still await an answer. Key and
// release requests queue in pending_ with their callback, and settle() later matches them against
// the station's state. A client is held once however often it keys, yet each call queues its own
// callback. Callbacks run only after the pass over pending_ has ended, so one that calls back in
// here cannot disturb it.
void ClientKeys::key(const QString& client, Done done)
{
    if (!holders_.contains(client))
        holders_.append(client);
    pending_.push_back({client, true, std::move(done)});
}

void ClientKeys::release(const QString& client, Done done)
{
    holders_.removeAll(client);
    std::vector<std::pair<Done, ClientAnswer>> answers;
    std::erase_if(pending_, [&](Pending& pending) {
        if (pending.client != client || !pending.keyed)
            return false;
        answers.emplace_back(std::move(pending.done), ClientAnswer::Failed);
        return true;
    });
    // Queued before the callbacks run, so a key request made from one lands behind this release.
    pending_.push_back({client, false, std::move(done)});
    answer(answers);
}

// Queued releases stay for settle(); a client whose key was already confirmed loses its hold
// without a callback.
void ClientKeys::dropAll(ClientAnswer answerGiven)
{
    holders_.clear();
    std::vector<std::pair<Done, ClientAnswer>> answers;
    std::erase_if(pending_, [&](Pending& pending) {
        if (!pending.keyed)
            return false;
        answers.emplace_back(std::move(pending.done), answerGiven);
        return true;
    });
    answer(answers);
}

bool ClientKeys::settle(const Station& station)
{
    std::vector<std::pair<Done, ClientAnswer>> answers;
    bool ended = false;
    // A release is settled once the station no longer keys for this client:
    // at once while the schedule or another client holds it.
    const bool othersHold = station.scheduleHolds || wanted();
    std::erase_if(pending_, [&](Pending& pending) {
        // Confirmation is tested first, so it wins if keyFailed is set too.
        if (pending.keyed && station.keyConfirmed) {
            answers.emplace_back(std::move(pending.done), ClientAnswer::Confirmed);
        } else if (pending.keyed && station.keyFailed) {
            // othersHold was read before this removal, so releases in this pass still count the
            // failed client.
            holders_.removeAll(pending.client);
            ended = true;
            answers.emplace_back(std::move(pending.done), ClientAnswer::Failed);
        } else if (!pending.keyed && (station.releaseConfirmed || othersHold)) {
            answers.emplace_back(std::move(pending.done), ClientAnswer::Confirmed);
        } else if (!pending.keyed && station.releaseFailed) {
            answers.emplace_back(std::move(pending.done), ClientAnswer::Failed);
        } else {
            // Stays queued, callback intact, for a later call.
            return false;
        }
        return true;
    });
    answer(answers);
    return ended;
}

void ClientKeys::answer(std::vector<std::pair<Done, ClientAnswer>>& answers)
{
    for (auto& [done, given] : answers) {
        if (done)
            done(given);
    }
}

} // namespace zarvo
