// SPDX-License-Identifier: GPL-3.0-or-later
// SessionEnd on Windows. The ends that come from outside are
//   - a console's control events (SetConsoleCtrlHandler): Ctrl+C as SIGINT;
//     Ctrl+Break, a closed console, a logoff and a shutdown as SIGTERM;
//   - the end of the user's session, which a program with windows learns
//     from WM_ENDSESSION (seen by a native event filter on the application).
// Each sets the ending event that the keying engine's wait watches
// (SessionEndEvent.h). Windows ends the process once the handler of a closed
// console or the window procedure of WM_ENDSESSION returns, so both hold on
// until the engine, which has released the line by then, ends the process
// itself (KeyingEngine's signal path ends it within its grace time).

#include "SessionEnd.h"
#include "SessionEndEvent.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <memory>

#include <windows.h>

namespace zarvo {
namespace {

// Longer than the engine's bound on the release plus its grace time.
constexpr DWORD kHoldForEngineMs = 10'000;

HANDLE endingEvent = nullptr;
std::atomic<int> pendingEnding = 0;

void deliver(int number)
{
    pendingEnding = number;
    if (endingEvent != nullptr)
        ::SetEvent(endingEvent);
}

BOOL WINAPI onConsoleControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
        deliver(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        deliver(SIGTERM);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        deliver(SIGTERM);
        ::Sleep(kHoldForEngineMs);
        return TRUE;
    default:
        return FALSE;
    }
}

class EndSessionFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE)
            return false;
        deliver(SIGTERM);
        ::Sleep(kHoldForEngineMs);
        *result = 0;
        return true;
    }
};

std::unique_ptr<EndSessionFilter> endSessionFilter;

} // namespace

void* sessionEndingEvent()
{
    return endingEvent;
}

int takeSessionEnding()
{
    return pendingEnding.exchange(0);
}

SessionEnd::SessionEnd()
{
    if (endingEvent == nullptr)
        endingEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        endSessionFilter = std::make_unique<EndSessionFilter>();
        application->installNativeEventFilter(endSessionFilter.get());
    }
}

SessionEnd::~SessionEnd()
{
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (endSessionFilter) {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(endSessionFilter.get());
        endSessionFilter.reset();
    }
    disarmExitHook();
}

// No pipe on Windows: the wait watches sessionEndingEvent() instead.
int SessionEnd::signalFd() const
{
    return -1;
}

} // namespace zarvo
