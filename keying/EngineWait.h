// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the keying engine's thread waits on, all at once: the wall clock
// reaching the next instant something is due (a whole second), a steady-clock
// timeout (a command's bound, a retry, a limit), work handed in by other
// threads, and the signals that end the program. A step of the wall clock
// ends the wait at once, so a step never leaves the line in the wrong state
// until the next second.

#include <chrono>
#include <optional>

namespace zarvo {

class EngineWait {
public:
    struct Woken {
        bool due = false; // the wall clock reached `due`, or was set
        int signal = 0;   // an ending signal that arrived, or 0
    };

    virtual ~EngineWait() = default;

    // Blocks until the wall clock reaches `due`, `timeout` has passed (none:
    // no timeout), wake() was called, or an ending signal arrived.
    virtual Woken wait(std::chrono::system_clock::time_point due,
                       std::optional<std::chrono::milliseconds> timeout) = 0;
    // Ends the current or the next wait. Any thread may call it.
    virtual void wake() = 0;
};

} // namespace zarvo
