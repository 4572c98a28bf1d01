#pragma once

// What a TX inhibit input's watch reported, in order, from its own thread.

#include "InhibitInput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::test {

struct Reports {
    struct Report {
        bool asserted = false;
        std::string error;
    };
    InhibitWatch::Report sink()
    {
        return [this](bool asserted, const std::string& error) {
            const std::lock_guard lock(mutex);
            reports.push_back({asserted, error});
            changed.notify_all();
        };
    }
    // Waits for the `count`th report; false after 5 s.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return reports.size() >= count; });
    }
    Report at(std::size_t index)
    {
        const std::lock_guard lock(mutex);
        return reports.at(index);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
};

} // namespace zarvo::test
