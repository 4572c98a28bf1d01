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

#include "SerialPortName.h"
#include "WindowsError.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <windows.h>

namespace zarvo {

namespace {

// How long stopping a watch waits for its thread, on the engine's thread.
constexpr auto kStopBound = std::chrono::milliseconds(20);

// What the watch's thread shares with the watch: it outlives a watch whose
// thread is still in a device call when the watch goes.
struct Shared {
    HANDLE stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;

    ~Shared() { ::CloseHandle(stopEvent); }
    void end()
    {
        const std::lock_guard lock(mutex);
        ended = true;
        endedChanged.notify_all();
    }
};

class ThreadWatch final : public InhibitWatch {
public:
    explicit ThreadWatch(std::function<void(Shared&)> body)
        : shared_(std::make_shared<Shared>())
    {
        thread_ = std::thread([shared = shared_, body = std::move(body)] {
            body(*shared);
            shared->end();
        });
    }
    ~ThreadWatch() override
    {
        ::SetEvent(shared_->stopEvent);
        std::unique_lock lock(shared_->mutex);
        if (shared_->endedChanged.wait_for(lock, kStopBound, [this] { return shared_->ended; }))
            thread_.join();
        else
            thread_.detach(); // left to the end of the process, with what it shares
    }

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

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

void watchSerial(Shared& shared, const InhibitSource& source, const QString& device,
                 const InhibitWatch::Report& report)
{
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
    } while (::WaitForSingleObject(shared.stopEvent, DWORD(kInputPoll.count())) == WAIT_TIMEOUT);
    ::CloseHandle(port);
}

} // namespace

InhibitWatch::Factory inhibitWatchFactory(std::function<QString(int comNumber)> serialDevice)
{
    return [serialDevice](const InhibitSource& source, InhibitWatch::Report report) -> std::unique_ptr<InhibitWatch> {
        switch (source.kind) {
        case InhibitSource::Kind::None:
            return nullptr;
        case InhibitSource::Kind::Serial:
            return std::make_unique<ThreadWatch>([source, serialDevice, report](Shared& shared) {
                watchSerial(shared, source, windowsSerialPortName(serialDevice(source.comNumber)), report);
            });
        case InhibitSource::Kind::Gpio:
            return std::make_unique<ThreadWatch>([source, report](Shared&) {
                report(false, QStringLiteral("Cannot open %1 for the TX inhibit input: GPIO lines are not "
                                             "available on Windows")
                                  .arg(source.name())
                                  .toStdString());
            });
        }
        return nullptr;
    };
}

} // namespace zarvo
