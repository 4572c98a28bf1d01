// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a TX inhibit input's watch reported, in order, from its own thread,
// and the check of a serial input's watch that both systems' tests run.

#include "InhibitInput.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::test {

// What a watch reported, in order.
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

// A serial input's watch made by `watch` reports its line's level at the
// start and each change after it, in the input's polarity. `setInput` gives
// the device's CTS, DSR and DCD from then on ("CTS=1 DSR=0 DCD=0"; a line
// not named is off).
inline void expectEachChangeOfASerialInputReported(
    const std::function<std::unique_ptr<InhibitWatch>(const InhibitSource&, InhibitWatch::Report)>& watch,
    const std::function<void(const char* levels)>& setInput)
{
    const struct {
        const char* text;
        bool activeLow;
        const char* asserting;
        const char* clearing;
    } cases[] = {
        {"COM3:CTS", false, "CTS=1 DSR=0 DCD=0", "CTS=0 DSR=1 DCD=1"},
        {"COM3:DSR", true, "CTS=1 DSR=0 DCD=1", "CTS=0 DSR=1 DCD=0"},
        {"COM3:DCD", false, "DCD=1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setInput(c.clearing);
        Reports reports;
        const auto watching = watch(*parseInhibitInput(QString::fromLatin1(c.text), c.activeLow), reports.sink());
        ASSERT_TRUE(watching);
        ASSERT_TRUE(reports.waitFor(1));
        EXPECT_FALSE(reports.at(0).asserted) << reports.at(0).error;
        setInput(c.asserting);
        ASSERT_TRUE(reports.waitFor(2));
        EXPECT_TRUE(reports.at(1).asserted);
        EXPECT_TRUE(reports.at(1).error.empty()) << reports.at(1).error;
        setInput(c.clearing);
        ASSERT_TRUE(reports.waitFor(3));
        EXPECT_FALSE(reports.at(2).asserted);
    }
}

} // namespace zarvo::test
