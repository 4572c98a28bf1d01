// The watches of a TX inhibit input on Windows, each on a thread of its own:
//   - a COM entry's CTS, DSR or DCD: the port is opened for overlapped I/O,
//     its level read with GetCommModemStatus and its changes awaited with
//     WaitCommEvent, which the watch's stop event cancels. A port that
//     offers no such events is read every kInputPoll instead.
//   - a GPIO line: Windows has none; the watch reports that it cannot be
//     read, so nothing is inhibited silently.

#include "InhibitWatches.h"

#include "WindowsError.h"

#include <atomic>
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
    std::atomic<bool> stop = false;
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
        shared_->stop = true;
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

DWORD eventBit(ModemInput line)
{
    switch (line) {
    case ModemInput::Cts:
        return EV_CTS;
    case ModemInput::Dsr:
        return EV_DSR;
    case ModemInput::Dcd:
        return EV_RLSD;
    }
    return EV_CTS;
}

void watchSerial(Shared& shared, const InhibitSource& source, const QString& device,
                 const InhibitWatch::Report& report)
{
    const HANDLE port = ::CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        report(false, QStringLiteral("Cannot open %1 (%2) for the TX inhibit input: %3")
                          .arg(source.name(), device, windowsReason(::GetLastError()))
                          .toStdString());
        return;
    }
    const HANDLE waitDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool events = ::SetCommMask(port, eventBit(source.modemLine)) != 0;
    // The input's level; nothing when the port cannot be read.
    const auto asserted = [&]() -> std::optional<bool> {
        DWORD status = 0;
        if (!::GetCommModemStatus(port, &status))
            return std::nullopt;
        return ((status & statusBit(source.modemLine)) != 0) != source.activeLow;
    };
    std::optional<bool> last;
    while (!shared.stop) {
        const std::optional<bool> now = asserted();
        if (!now) {
            report(false, QStringLiteral("Cannot read %1 (%2): %3")
                              .arg(source.name(), device, windowsReason(::GetLastError()))
                              .toStdString());
            break;
        }
        if (now != last) {
            last = now;
            report(*now, {});
        }
        if (!events) {
            ::WaitForSingleObject(shared.stopEvent, DWORD(kInputPoll.count()));
            continue;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = waitDone;
        ::ResetEvent(waitDone);
        DWORD mask = 0;
        if (::WaitCommEvent(port, &mask, &overlapped))
            continue;
        if (::GetLastError() != ERROR_IO_PENDING) {
            events = false; // no modem-line events here: read it in turns
            continue;
        }
        // A change just before the wait began is no event of it: the level
        // is read once more before waiting.
        if (asserted() == last) {
            const HANDLE woken[] = {waitDone, shared.stopEvent};
            ::WaitForMultipleObjects(2, woken, FALSE, INFINITE);
        }
        ::CancelIoEx(port, &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(port, &overlapped, &ignored, TRUE);
    }
    ::CloseHandle(waitDone);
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
                watchSerial(shared, source, serialDevice(source.comNumber), report);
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
