// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ends of the program that come from outside: an ending signal (SIGTERM,
// SIGINT, SIGHUP: a session end, a kill, a closed terminal; SIGQUIT, SIGUSR1
// and every other signal whose default action ends the process) and a lost
// display (Qt ends the process with exit() from inside its event loop).
// SIGPIPE is ignored: a write to a reader that has gone fails instead.
//
// A signal only writes its number into a pipe; the keying engine's wait
// watches the pipe's reading end (signalFd()), so a signal is acted on even
// while the window's thread waits for a stalled display, and the engine
// releases the line before anything else happens.
//
// While the exit hook is armed, an exit() runs the release it was given and
// then ends the process at once (_Exit), before the static objects that the
// keying threads may still use are destroyed. Neither path writes the
// settings file: only closing the window saves.

#include <functional>

namespace zarvo {

class SessionEnd final {
public:
    // Installs the signal handlers. Only one instance may exist at a time.
    SessionEnd();
    // Puts the default handlers back and disarms the exit hook.
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Readable when a signal arrived; one byte per signal, its number.
    int signalFd() const;

    // Runs `release` at an exit() of the process, then ends it with the
    // code `exitCode`.
    void armExitHook(std::function<void()> release, int exitCode = 1);
    void disarmExitHook();

    // Ends the process at once, without running exit handlers or
    // destructors: for when a device call still holds a worker thread.
    [[noreturn]] static void endNow(int exitCode);
};

} // namespace zarvo
