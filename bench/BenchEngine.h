// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying engine as the benchmark programs build it: the real
// KeyingEngine with the real PollWait and the real back-ends of the output
// list (LPT entries through the PortIo the program gives, CAT, CM108 and GPIO
// through makePttLine), as zarvo.cpp wires them, with two differences:
//   - the wait notes each moment the wall clock woke the engine (NotedWait),
//     which is what the engine's own timer used to report;
//   - COM entries have no serial port behind them (NoSerial): the benchmark
//     keys LPT1 and CAT only, and a COM entry chosen by mistake shows as not
//     set up rather than touching a real port.

#include "Error.h"
#include "EngineWait.h"
#include "PollWait.h"
#include "PttLines.h"
#include "PttOutput.h"

#include <functional>
#include <memory>
#include <utility>

namespace zarvo::bench {

// The engine's PollWait, calling `onDue` on the engine's thread right after
// every wait that the wall clock ended, before the engine's tick runs.
class NotedWait final : public EngineWait {
public:
    explicit NotedWait(std::function<void()> onDue) : onDue_(std::move(onDue)) {}

    Woken wait(std::chrono::system_clock::time_point due,
               std::optional<std::chrono::milliseconds> timeout) override
    {
        const Woken woken = wait_.wait(due, timeout);
        if (woken.due)
            onDue_();
        return woken;
    }
    void wake() override { wait_.wake(); }

    bool usesTimerFd() const { return wait_.usesTimerFd(); }

private:
    PollWait wait_;
    std::function<void()> onDue_;
};

// A serial component with no port: every opening fails.
class NoSerial final : public SerialComponent {
public:
    void SetComNumber(std::uint16_t) override {}
    void SetOpen(bool open) override
    {
        if (open)
            throw Error("the benchmark has no serial ports");
    }
    bool SetRTS(bool) override { return true; }
    bool SetDTR(bool) override { return true; }
    void SetHangUpOnClose(bool) override {}
    bool isOpen() const override { return false; }
};

// The output list's back-ends: LPT entries write through `io`, which the
// LPT line's worker thread calls.
inline PttOutput::LineFactory BenchLineFactory(PortIo& io)
{
    return outputLineFactory(io, [](const SerialLineOptions&) { return std::make_unique<NoSerial>(); }, &makePttLine);
}

} // namespace zarvo::bench
