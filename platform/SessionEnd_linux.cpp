// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionEnd.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace zarvo {
namespace {

// Every signal whose default action ends the process: each ends it through
// the release instead. SIGKILL and SIGSTOP cannot be caught.
constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};

int signalPipe[2] = {-1, -1};

extern "C" void onSignalNumber(int signal)
{
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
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
    // A write to a pipe or socket whose reader has gone (a keying log on a
    // FIFO, a rig link) fails with EPIPE instead of ending the process
    // with the line keyed.
    std::signal(SIGPIPE, SIG_IGN);
}

SessionEnd::~SessionEnd()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    disarmExitHook();
}

int SessionEnd::signalFd() const
{
    return signalPipe[0];
}

} // namespace zarvo
