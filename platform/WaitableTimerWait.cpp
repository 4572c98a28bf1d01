// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaitableTimerWait.h"

#include "WindowsError.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zarvo {

using namespace std::chrono;

namespace {

// 100 ns intervals between 1601-01-01 (FILETIME's epoch) and 1970-01-01
// (system_clock's).
constexpr long long kFileTimeOfUnixEpoch = 116'444'736'000'000'000LL;

using FileTimeTicks = duration<long long, std::ratio<1, 10'000'000>>;

constexpr wchar_t kWindowClass[] = L"ZarvoClockWatch";

// The window's one duty: WM_TIMECHANGE sets the flag its user data points
// to (none once the wait is gone).
LRESULT CALLBACK clockWatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMECHANGE) {
        if (auto* changed = reinterpret_cast<bool*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            *changed = true;
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void registerWindowClass()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = clockWatchProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        ::RegisterClassExW(&windowClass);
    });
}

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

WaitableTimerWait::WaitableTimerWait(void* ending, std::function<int()> takeEnding)
    : ending_(ending), takeEnding_(std::move(takeEnding))
{
    // An auto-reset timer: a wait that it ends takes its signal.
    timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    highResolution_ = timer_ != nullptr;
    if (timer_ == nullptr)
        timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

WaitableTimerWait::~WaitableTimerWait()
{
    if (window_ != nullptr) {
        const HWND window = static_cast<HWND>(window_);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // A window can only be destroyed by its own thread; one whose thread
        // has ended is gone with it.
        if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId())
            ::DestroyWindow(window);
    }
    if (timer_ != nullptr) {
        ::CancelWaitableTimer(timer_);
        ::CloseHandle(timer_);
    }
    if (event_ != nullptr)
        ::CloseHandle(event_);
}

void WaitableTimerWait::wake()
{
    ::SetEvent(event_);
}

void WaitableTimerWait::makeWindow()
{
    registerWindowClass();
    // A top-level window that is never shown: the system sends
    // WM_TIMECHANGE to top-level windows only.
    const HWND window = ::CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return; // the clocks' drift still shows a step
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&timeChanged_));
    window_ = window;
}

bool WaitableTimerWait::takeMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    return std::exchange(timeChanged_, false);
}

bool WaitableTimerWait::arm(system_clock::time_point due)
{
    LARGE_INTEGER dueTime;
    dueTime.QuadPart = duration_cast<FileTimeTicks>(due.time_since_epoch()).count() + kFileTimeOfUnixEpoch;
    // A positive due time is absolute; one already past signals at once.
    if (timer_ != nullptr && ::SetWaitableTimer(timer_, &dueTime, 0, nullptr, nullptr, FALSE))
        return true;
    if (timer_ != nullptr && highResolution_) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(timer_);
        highResolution_ = false;
        timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        say(QStringLiteral("ZARVO: the high-resolution waitable timer cannot be set (%1); the keying engine "
                           "uses a plain waitable timer instead")
                .arg(windowsReason(error)));
        if (timer_ != nullptr && ::SetWaitableTimer(timer_, &dueTime, 0, nullptr, nullptr, FALSE))
            return true;
    }
    if (timer_ != nullptr) {
        say(QStringLiteral("ZARVO: no waitable timer can be set (%1); the keying engine wakes at the "
                           "system's timer tick instead")
                .arg(windowsReason(::GetLastError())));
        ::CloseHandle(timer_);
        timer_ = nullptr;
    }
    return false;
}

EngineWait::Woken WaitableTimerWait::wait(system_clock::time_point due, std::optional<milliseconds> timeout)
{
    if (window_ == nullptr)
        makeWindow();
    const auto until = timeout ? steady_clock::now() + *timeout : steady_clock::time_point::max();
    Woken woken;
    bool endingCame = false;
    for (;;) {
        if (due != armed_) {
            armed_ = arm(due) ? due : system_clock::time_point{};
        }
        const auto wallBefore = system_clock::now();
        const auto steadyBefore = steady_clock::now();
        milliseconds bound = kRearmBound;
        if (until != steady_clock::time_point::max())
            bound = std::min(bound, std::max(milliseconds(0), ceil<milliseconds>(until - steadyBefore)));
        if (timer_ == nullptr)
            bound = std::min(bound, std::max(milliseconds(0), ceil<milliseconds>(due - wallBefore)));

        HANDLE handles[3] = {timer_, event_, ending_};
        HANDLE* const first = timer_ != nullptr ? handles : handles + 1;
        const DWORD count = DWORD((ending_ != nullptr ? 3 : 2) - (first - handles));
        const DWORD result = ::MsgWaitForMultipleObjectsEx(count, first, DWORD(bound.count()),
                                                           QS_SENDMESSAGE | QS_POSTMESSAGE,
                                                           MWMO_INPUTAVAILABLE);
        const HANDLE signalled = result < WAIT_OBJECT_0 + count ? first[result - WAIT_OBJECT_0] : nullptr;

        const auto wallAfter = system_clock::now();
        const auto steadyAfter = steady_clock::now();
        // The wall clock moved otherwise than time passed: it was set.
        const auto drift = (wallAfter - wallBefore) - (steadyAfter - steadyBefore);
        const bool stepped = drift > kStepTolerance || drift < -kStepTolerance;
        const bool told = window_ != nullptr && result == WAIT_OBJECT_0 + count && takeMessages();

        if ((signalled != nullptr && signalled == timer_) || stepped || told || wallAfter >= due) {
            woken.due = true;
            armed_ = {}; // the timer is set afresh for the next instant
        }
        endingCame = signalled != nullptr && signalled == ending_;
        if (woken.due || endingCame || (signalled != nullptr && signalled == event_) || steadyAfter >= until)
            break;
        // Only the bound passed, or a message that was no clock's: the
        // timer is set again for the same instant, and the wait goes on.
        armed_ = {};
    }
    // The ending is checked whichever handle ended the wait, as the event
    // of wake() may come with it; one ending per wait, as on Linux.
    if (ending_ != nullptr && (endingCame || ::WaitForSingleObject(ending_, 0) == WAIT_OBJECT_0) && takeEnding_)
        woken.signal = takeEnding_();
    return woken;
}

} // namespace zarvo
