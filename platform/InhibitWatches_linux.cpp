// SPDX-License-Identifier: GPL-3.0-or-later
// The watches of a TX inhibit input on Linux (InhibitWatches.h): a serial
// line's awaited with TIOCMIWAIT, a GPIO line's edges in poll().
#include "InhibitWatches.h"

#include "InhibitWatches_p.h"

#include "GpioChip.h"
#include "SystemError.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <linux/serial.h>
#include <termios.h>
#include <unistd.h>

namespace zarvo::inhibit {
namespace {

// Ends a TIOCMIWAIT: a signal with a handler that does nothing, installed
// without SA_RESTART, so the wait returns EINTR.
int wakeSignal()
{
    static const int number = [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGRTMIN + 4, &action, nullptr);
        return SIGRTMIN + 4;
    }();
    return number;
}

int modemBit(ModemInput line)
{
    switch (line) {
    case ModemInput::Cts:
        return TIOCM_CTS;
    case ModemInput::Dsr:
        return TIOCM_DSR;
    case ModemInput::Dcd:
        return TIOCM_CD;
    }
    return TIOCM_CTS;
}

} // namespace

WatchStop::WatchStop() : waitable_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WatchStop::~WatchStop()
{
    if (waitable_ >= 0)
        ::close(int(waitable_));
}

void WatchStop::raise()
{
    raised_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(int(waitable_), &one, sizeof one);
}

bool WatchStop::waitFor(std::chrono::milliseconds span) const
{
    pollfd stopPoll{int(waitable_), POLLIN, 0};
    ::poll(&stopPoll, 1, int(span.count()));
    return raised_;
}

void prepareWatchThreads()
{
    wakeSignal();
}

void interruptWatchThread(std::thread& thread)
{
    ::pthread_kill(thread.native_handle(), wakeSignal());
}

void watchSerial(Shared& shared, const InhibitSource& source, const QString& device,
                 const InhibitWatch::Report& report)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report(false, QStringLiteral("Cannot open %1 (%2) for the TX inhibit input: %3")
                          .arg(source.name(), device, systemReason(errno))
                          .toStdString());
        return;
    }
    // The port's own outputs are held as the user set them (off by
    // default), not as the kernel raised them when it opened the port.
    const int raised = (source.rtsOn ? TIOCM_RTS : 0) | (source.dtrOn ? TIOCM_DTR : 0);
    const int lowered = (TIOCM_RTS | TIOCM_DTR) & ~raised;
    ::ioctl(fd, TIOCMBIC, &lowered);
    if (raised != 0)
        ::ioctl(fd, TIOCMBIS, &raised);

    const int bit = modemBit(source.modemLine);
    // The line's interrupt counter, where the port keeps one: an edge that
    // comes between a reading and the wait for the next edge is seen by the
    // counter, and the line read again, instead of waiting past it.
    const auto edges = [fd, line = source.modemLine]() -> std::optional<int> {
        serial_icounter_struct counts {};
        if (::ioctl(fd, TIOCGICOUNT, &counts) != 0)
            return std::nullopt;
        switch (line) {
        case ModemInput::Cts:
            return counts.cts;
        case ModemInput::Dsr:
            return counts.dsr;
        case ModemInput::Dcd:
            return counts.dcd;
        }
        return std::nullopt;
    };
    bool events = true;
    int last = -1;
    while (!shared.stop.raised()) {
        const std::optional<int> before = edges();
        int bits = 0;
        if (::ioctl(fd, TIOCMGET, &bits) != 0) {
            report(false, QStringLiteral("Cannot read %1 (%2): %3")
                              .arg(source.name(), device, systemReason(errno))
                              .toStdString());
            break;
        }
        const bool asserted = ((bits & bit) != 0) != source.activeLow;
        if (int(asserted) != last) {
            last = asserted;
            report(asserted, {});
        }
        if (events) {
            if (before && edges() != before)
                continue; // it changed again since the reading
            if (::ioctl(fd, TIOCMIWAIT, bit) == 0 || errno == EINTR)
                continue;
            events = false; // no modem-line events here: read it in turns
        }
        shared.stop.waitFor(kInputPoll);
    }
    ::close(fd);
}

void watchGpio(Shared& shared, const InhibitSource& source, const InhibitWatch::Report& report)
{
    auto fail = [&](const QString& what) {
        report(false, QStringLiteral("Cannot %1 %2 for the TX inhibit input: %3")
                          .arg(what, source.name(), systemReason(errno))
                          .toStdString());
    };
    const QString path = gpioChipPath(source.chip);
    if (const std::optional<QString> kind = notAGpioChip(path)) {
        report(false, QStringLiteral("Cannot open %1 for the TX inhibit input: %2 is %3, not a GPIO chip")
                          .arg(source.name(), path, *kind)
                          .toStdString());
        return;
    }
    std::unique_ptr<GpioChip> chip = GpioChip::open(source.chip);
    if (chip == nullptr) {
        fail(QStringLiteral("open"));
        return;
    }
    if (!chip->requestBothEdges(static_cast<unsigned int>(source.line), source.activeLow, "zarvo-inhibit")) {
        fail(QStringLiteral("request"));
        return;
    }
    int last = -1;
    while (!shared.stop.raised()) {
        const int value = chip->value();
        if (value < 0) {
            fail(QStringLiteral("read"));
            break;
        }
        if (value != last) {
            last = value;
            report(value == 1, {});
        }
        pollfd polls[2] = {{chip->eventFd(), POLLIN, 0}, {int(shared.stop.waitable()), POLLIN, 0}};
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) {
            fail(QStringLiteral("wait on"));
            break;
        }
        if (polls[0].revents & POLLIN)
            chip->discardEvents();
    }
}

} // namespace zarvo::inhibit
