// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaitableTimerWait.h"

#include <algorithm>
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

EngineWait::Woken WaitableTimerWait::wait(system_clock::time_point due, std::optional<milliseconds> timeout)
{
    Woken woken;
    if (due != armed_) {
        LARGE_INTEGER dueTime;
        dueTime.QuadPart = duration_cast<FileTimeTicks>(due.time_since_epoch()).count() + kFileTimeOfUnixEpoch;
        // A positive due time is absolute; one already past signals at once.
        ::SetWaitableTimer(timer_, &dueTime, 0, nullptr, nullptr, FALSE);
        armed_ = due;
    }

    const DWORD waitTimeout = timeout ? DWORD(std::clamp<milliseconds::rep>(timeout->count(), 0, 60'000))
                                      : INFINITE;
    HANDLE handles[3] = {timer_, event_, ending_};
    const DWORD count = ending_ != nullptr ? 3 : 2;
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, waitTimeout);
    if (result == WAIT_OBJECT_0) {
        woken.due = true;
        armed_ = {};
    }
    // The ending is checked whichever handle ended the wait, as the event
    // of wake() may come with it; one ending per wait, as on Linux.
    if (ending_ != nullptr && (result == WAIT_OBJECT_0 + 2 || ::WaitForSingleObject(ending_, 0) == WAIT_OBJECT_0)
        && takeEnding_)
        woken.signal = takeEnding_();
    return woken;
}

} // namespace zarvo
