// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// CAT keying through a real rigctld, timed at the rig's end: a rigctld of
// Hamlib's dummy rig (PTT by command) on a free port of the loopback
// interface, and a watcher that notes when that rigctld reports PTT on.

#include "KeyingLatency.h"

#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::bench {

// `rigctld -m 1 -P RIG -T 127.0.0.1 -t <port>`, started at construction and
// ended at destruction.
class Rigctld {
public:
    // Waits until it takes connections; failure() says why it does not.
    Rigctld();
    ~Rigctld();
    Rigctld(const Rigctld&) = delete;
    Rigctld& operator=(const Rigctld&) = delete;

    int port() const { return port_; }
    const std::string& failure() const { return failure_; }

private:
    QProcess process_;
    int port_ = 0;
    std::string failure_;
};

// On a thread of its own, over one persistent connection to a rigctld: from
// 20 ms before each period boundary in `span` it asks `t` (PTT state) once a
// millisecond, from the boundary on back to back. Where the rig reported PTT
// off before the boundary, it notes the moment the first reply saying on
// arrived (at most 1 s after the boundary), and as that note's resolution
// the time from sending the poll before it to that reply: the rig turned on
// within that stretch. Boundaries where it was on already are releases and
// are skipped.
class PttWatcher {
public:
    PttWatcher(int port, WallSpan span, seconds period);
    ~PttWatcher(); // stops at once
    PttWatcher(const PttWatcher&) = delete;
    PttWatcher& operator=(const PttWatcher&) = delete;

    // What it has noted so far.
    std::vector<OutputEvent> events() const;
    std::vector<nanoseconds> resolution() const;
    // The boundaries where the rig reported PTT off before: those of a key.
    std::vector<seconds> keyBoundaries() const;
    std::string failure() const;

private:
    void run(int port, WallSpan span, seconds period);

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<OutputEvent> events_;
    std::vector<nanoseconds> resolution_;
    std::vector<seconds> keyBoundaries_;
    std::string failure_;
    std::thread thread_; // last: starts once the rest exists
};

} // namespace zarvo::bench
