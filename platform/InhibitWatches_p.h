// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the watches of a TX inhibit input share on every system
// (InhibitWatches.cpp: the watch's thread, its stop and its bound, the
// factory) and what each system gives them (InhibitWatches_linux.cpp,
// InhibitWatches_win.cpp): the stop the watch's waits end on, and the
// watches of a serial line and of a GPIO line.

#include "InhibitInput.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zarvo::inhibit {

// The watch's stop: a flag, and what the system's waits of the watch's
// thread end on (an eventfd on Linux, an event on Windows).
class WatchStop {
public:
    WatchStop();
    ~WatchStop();
    WatchStop(const WatchStop&) = delete;
    WatchStop& operator=(const WatchStop&) = delete;

    // Sets the flag and ends the thread's waits, from any thread.
    void raise();
    bool raised() const { return raised_; }
    // Waits `span` for the stop; true when it came.
    bool waitFor(std::chrono::milliseconds span) const;
    // The descriptor (Linux) or the HANDLE (Windows) to wait on beside a
    // device.
    std::intptr_t waitable() const { return waitable_; }

private:
    std::atomic<bool> raised_ = false;
    std::intptr_t waitable_;
};

// What the watch's thread shares with the watch: it outlives a watch whose
// thread is still in a device call when the watch goes.
struct Shared {
    WatchStop stop;
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;

    void end()
    {
        const std::lock_guard lock(mutex);
        ended = true;
        endedChanged.notify_all();
    }
};

// The system's part in starting and stopping a watch's thread: made ready
// before the first thread starts, and woken from a device call that the
// stop's waitable does not end (a signal on Linux; nothing on Windows).
void prepareWatchThreads();
void interruptWatchThread(std::thread& thread);

// The watches, each run on the watch's thread until the stop is raised or
// the line can no longer be read (reported, as every change of the line).
void watchSerial(Shared& shared, const InhibitSource& source, const QString& device,
                 const InhibitWatch::Report& report);
void watchGpio(Shared& shared, const InhibitSource& source, const InhibitWatch::Report& report);

} // namespace zarvo::inhibit
