// SPDX-License-Identifier: GPL-3.0-or-later
// The watches of a TX inhibit input on Windows, each on a thread of its own:
//   - a COM entry's CTS, DSR or DCD: its level read with GetCommModemStatus
//     every kInputPoll (in practice at the system's timer tick, 16 ms at
//     most, unless a program has asked for a finer one). Read in turns
//     rather than awaited with WaitCommEvent: a pending wait holds the port
//     and writes into the watch's memory until it completes, and ending it
//     relies on a cancellation that a serial driver may not honour, so a
//     watch could not be ended within its bound.
//   - a GPIO line: Windows has none; the watch reports that it cannot be
//     read, so nothing is inhibited silently.

#include "InhibitWatches.h"

#include "InhibitWatches_p.h"
#include "SerialPortName.h"
#include "WindowsError.h"

#include <optional>

#include <windows.h>

namespace zarvo::inhibit {

namespace {

DWORD statusBit(ModemInput line)
{
    switch (line) {
    case ModemInput::Cts:
        return MS_CTS_ON;
    case ModemInput::Dsr:
        return MS_DSR_ON;
    case ModemInput::Dcd:
        return MS_RLSD_ON;
    }
    return MS_CTS_ON;
}

} // namespace

WatchStop::WatchStop() : waitable_(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, TRUE, FALSE, nullptr)))
{
}

WatchStop::~WatchStop()
{
    ::CloseHandle(reinterpret_cast<HANDLE>(waitable_));
}

void WatchStop::raise()
{
    raised_ = true;
    ::SetEvent(reinterpret_cast<HANDLE>(waitable_));
}

bool WatchStop::waitFor(std::chrono::milliseconds span) const
{
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(waitable_), DWORD(span.count()));
    return raised_;
}

// Every wait of a watch's thread is on the stop's event.
void prepareWatchThreads()
{
}

void interruptWatchThread(std::thread&)
{
}

void watchSerial(Shared& shared, const InhibitSource& source, const QString& named,
                 const InhibitWatch::Report& report)
{
    const QString device = windowsSerialPortName(named);
    const HANDLE port = ::CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        report(false, QStringLiteral("Cannot open %1 (%2) for the TX inhibit input: %3")
                          .arg(source.name(), device, windowsReason(::GetLastError()))
                          .toStdString());
        return;
    }
    std::optional<bool> last;
    do {
        DWORD status = 0;
        if (!::GetCommModemStatus(port, &status)) {
            report(false, QStringLiteral("Cannot read %1 (%2): %3")
                              .arg(source.name(), device, windowsReason(::GetLastError()))
                              .toStdString());
            break;
        }
        const bool asserted = ((status & statusBit(source.modemLine)) != 0) != source.activeLow;
        if (asserted != last) {
            last = asserted;
            report(asserted, {});
        }
    } while (!shared.stop.waitFor(kInputPoll));
    ::CloseHandle(port);
}

void watchGpio(Shared&, const InhibitSource& source, const InhibitWatch::Report& report)
{
    report(false, QStringLiteral("Cannot open %1 for the TX inhibit input: GPIO lines are not "
                                 "available on Windows")
                      .arg(source.name())
                      .toStdString());
}

} // namespace zarvo::inhibit
