// SPDX-License-Identifier: GPL-3.0-or-later
// The exit hook of SessionEnd and its end at once, the same on every system.

#include "SessionEnd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvo {
namespace {

// The release still to run at exit, and the code to end with.
std::mutex hookMutex;
std::optional<std::function<void()>> hookRelease;
int hookExitCode = 1;

extern "C" void releaseAtExit()
{
    std::optional<std::function<void()>> release;
    int code = 1;
    {
        const std::lock_guard lock(hookMutex);
        release = std::exchange(hookRelease, std::nullopt);
        code = hookExitCode;
    }
    if (!release)
        return;
    try {
        (*release)();
    } catch (...) {
        // Ending all the same.
    }
    SessionEnd::endNow(code);
}

} // namespace

void SessionEnd::armExitHook(std::function<void()> release, int exitCode)
{
    {
        const std::lock_guard lock(hookMutex);
        hookRelease = std::move(release);
        hookExitCode = exitCode;
    }
    // Registered at arming, as late as possible: exit() runs the handlers
    // and destroys the static objects in the reverse order of their
    // registration, so everything made before now is still there when the
    // release runs. A second registration finds nothing left to run.
    std::atexit(releaseAtExit);
}

void SessionEnd::disarmExitHook()
{
    const std::lock_guard lock(hookMutex);
    hookRelease.reset();
}

void SessionEnd::endNow(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

} // namespace zarvo
