// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A station for the rigctl server's tests: records every request in the
// order the server made it ("key 127.0.0.1:52344", "release
// 127.0.0.1:52344 disconnected") and answers as the test says: at once, or
// held until the test confirms, as a transmitter that has not confirmed yet;
// refused while its inhibit holds. Safe from the server's thread and the
// test's at once.

#include "ClientStation.h"

#include <QSet>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zarvo {

class FakeClientStation : public ClientStation {
public:
    void requestClientKey(const QString& client, bool keyed, ClientKeyCause cause, Done done) override
    {
        std::unique_lock lock(mutex_);
        QString call = (keyed ? QStringLiteral("key ") : QStringLiteral("release ")) + client;
        if (cause != ClientKeyCause::Request)
            call += QLatin1Char(' ') + causeName(cause);
        calls_.append(call);
        pending_.push_back({client, keyed, std::move(done)});
        changed_.notify_all();
        if (holding_ && keyed && !inhibited_)
            return;
        // In order: a release answers the keys held before it first.
        while (!pending_.empty())
            answerOldest(lock);
    }

    bool confirmedKeyed() const override
    {
        const std::lock_guard lock(mutex_);
        return !keyed_.isEmpty();
    }

    // Has no rig: the server answers from its own state.
    void requestRig(const QByteArray&, const QList<QByteArray>&, RigDone done) override { done(RigAnswer{}); }

    void watchEndedKeys(Ended ended) override
    {
        const std::lock_guard lock(mutex_);
        ended_ = std::move(ended);
    }

    // Ends every client's key, as Esc does: keys held unanswered fail, then
    // the server hears which clients' keys ended.
    void endKeys(const QString& why)
    {
        std::unique_lock lock(mutex_);
        QStringList clients(keyed_.cbegin(), keyed_.cend());
        keyed_.clear();
        std::deque<Request> failed;
        std::erase_if(pending_, [&](Request& request) {
            if (!request.keyed)
                return false;
            clients.append(request.client);
            failed.push_back(std::move(request));
            return true;
        });
        const Ended ended = ended_;
        lock.unlock();
        for (Request& request : failed)
            request.done(ClientKeyAnswer::Failed);
        if (ended)
            ended(clients, why);
    }

    // Keys are held until confirmOne(); a release is answered at once, after
    // the keys held before it.
    void holdKeys(bool hold)
    {
        const std::lock_guard lock(mutex_);
        holding_ = hold;
    }
    void setInhibited(bool inhibited)
    {
        const std::lock_guard lock(mutex_);
        inhibited_ = inhibited;
    }

    // Confirms the oldest request not answered yet.
    void confirmOne()
    {
        std::unique_lock lock(mutex_);
        answerOldest(lock);
    }

    QStringList calls() const
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    // Waits until `count` requests were made, up to `bound`.
    bool waitForCalls(qsizetype count, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return calls_.size() >= count; });
    }

private:
    struct Request {
        QString client;
        bool keyed;
        Done done;
    };

    static QString causeName(ClientKeyCause cause)
    {
        switch (cause) {
        case ClientKeyCause::Request: return QStringLiteral("request");
        case ClientKeyCause::Disconnected: return QStringLiteral("disconnected");
        case ClientKeyCause::Silent: return QStringLiteral("silent");
        case ClientKeyCause::MaxKeyed: return QStringLiteral("max-keyed");
        case ClientKeyCause::ServerStopped: return QStringLiteral("server-stopped");
        }
        return {};
    }

    // Answers outside the lock, as a station would from its own thread.
    void answerOldest(std::unique_lock<std::mutex>& lock)
    {
        if (pending_.empty())
            return;
        Request request = std::move(pending_.front());
        pending_.pop_front();
        ClientKeyAnswer answer = ClientKeyAnswer::Confirmed;
        if (request.keyed && inhibited_)
            answer = ClientKeyAnswer::Inhibited;
        else if (request.keyed)
            keyed_.insert(request.client);
        else
            keyed_.remove(request.client);
        lock.unlock();
        request.done(answer);
        lock.lock();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QStringList calls_;
    std::deque<Request> pending_;
    QSet<QString> keyed_;
    bool holding_ = false;
    bool inhibited_ = false;
    Ended ended_;
};

} // namespace zarvo
