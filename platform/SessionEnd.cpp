#include "SessionEnd.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zarvo {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};

// The release still to run at exit, and the code to end with.
std::mutex hookMutex;
std::optional<std::function<void()>> hookRelease;
int hookExitCode = 1;

extern "C" void onSignalNumber(int signal)
{
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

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

SessionEnd::SessionEnd()
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

SessionEnd::~SessionEnd()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    disarmExitHook();
}

int SessionEnd::signalFd() const
{
    return signalPipe[0];
}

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
