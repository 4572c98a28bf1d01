// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying side of one run of the program, for window and engine tests:
// fake outputs that log what reaches the lines, and the keying engine on its
// own thread, ticking only when the test says so.

#include "KeyingEngine.h"
#include "support/Fakes.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zarvo::test {

struct Station {
    Station(fake::CallLog& log, const fake::Clock& clock, const std::string& openError = {})
        : outputs(log), engine(outputs.factory(), clock, [this] {
              auto made = std::make_unique<fake::Wait>();
              wait = made.get();
              return made;
          }(),
                            [this](const InhibitSource&, InhibitWatch::Report report) {
                                // Made and dropped on the engine's thread.
                                const std::lock_guard lock(inhibitMutex);
                                inhibitReport = std::move(report);
                                return std::make_unique<InhibitWatch>();
                            })
    {
        outputs.serial.setOpenError(openError);
    }

    // Waits until the engine has done what it was told and every output
    // command has been answered (or passed its bound). False after 5 s.
    bool settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            bool settled = false;
            if (!engine.call([&] { settled = engine.controller().outputSettled(); },
                             std::chrono::seconds(5)))
                return false;
            if (settled)
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    void tick() { wait->tick(); }
    // Reports the TX inhibit input of "[Inhibit]" asserted or cleared, as its
    // watch would from a thread of its own. False while no watch was made.
    bool reportInhibit(bool asserted)
    {
        const std::lock_guard lock(inhibitMutex);
        if (!inhibitReport)
            return false;
        inhibitReport(asserted, {});
        return true;
    }

    std::mutex inhibitMutex;
    InhibitWatch::Report inhibitReport;
    fake::Outputs outputs;
    fake::Wait* wait = nullptr;
    KeyingEngine engine;
};

} // namespace zarvo::test
