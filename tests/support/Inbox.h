// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The test's stand-in for the keying engine's inbox: the work that output
// workers hand back, run on the test's own thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zarvo::test {

// The work the outputs' workers hand back, run on the test's thread when the
// test settles, as the engine's thread runs it in the program.
class Inbox {
public:
    void post(std::function<void()> operation)
    {
        const std::lock_guard lock(mutex_);
        operations_.push_back(std::move(operation));
        arrived_.notify_all();
    }
    // Runs what the workers hand back until `settled` holds and nothing is
    // left; false after 5 s.
    bool runUntil(const std::function<bool()>& settled)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::deque<std::function<void()>> operations;
            {
                std::unique_lock lock(mutex_);
                operations.swap(operations_);
            }
            for (const auto& operation : operations)
                operation();
            std::unique_lock lock(mutex_);
            if (operations_.empty() && settled())
                return true;
            if (!arrived_.wait_until(lock, deadline, [this] { return !operations_.empty(); }))
                return false;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> operations_;
};

} // namespace zarvo::test
