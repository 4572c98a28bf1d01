// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recording fakes for the platform behind the keying core. Every fake appends
// its calls to one shared log, so a test can state the order that matters
// ("line released before the port is closed"). The keying engine may run on
// a thread of its own while a test reads the log, so the log and the clock
// are safe to share between threads.

#include "Clock.h"
#include "Error.h"
#include "OutputSetup.h"
#include "PttLine.h"
#include "PttOutput.h"
#include "EngineWait.h"
#include "support/Printers.h"

#include <QTime>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <utility>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::fake {

using Lines = std::vector<std::string>;

class CallLog {
public:
    void push(std::string line)
    {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    Lines lines() const
    {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear()
    {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    Lines lines_;
};

inline Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

class PortIo final : public zarvo::PortIo {
public:
    explicit PortIo(CallLog& log) : log_(log) {}
    void PortWriteByte(std::uint32_t address, std::uint8_t value) override
    {
        log_.push("write " + hex(address) + " " + hex(value));
    }
    std::string accessProblem(std::uint32_t address) const override
    {
        return address == noAccessAt ? "no port access here" : std::string();
    }
    // The one control register without port access; none by default.
    std::uint32_t noAccessAt = 0;

private:
    CallLog& log_;
};

// What the fake serial components of one test share, as the components made
// for one device would: the error the next openings raise, and whether the
// device has gone away.
struct SerialDevice {
    void setOpenError(std::string message)
    {
        const std::lock_guard lock(mutex);
        openError = std::move(message);
    }
    std::string takeOpenError()
    {
        const std::lock_guard lock(mutex);
        return openError;
    }
    std::mutex mutex;
    std::string openError;
    std::atomic<bool> lost = false;
    std::atomic<bool> refusing = false; // the device refuses line changes
};

// A serial component that logs the changes of its lines, as the real one
// makes them: a level it has already is not set again. RTS is on and DTR
// off until told otherwise.
class Serial final : public zarvo::SerialComponent {
public:
    Serial(CallLog& log, SerialDevice& device) : log_(log), device_(device) {}
    void SetComNumber(std::uint16_t comNumber) override
    {
        log_.push("com " + std::to_string(comNumber));
    }
    void SetOpen(bool open) override
    {
        if (open == open_)
            return;
        if (open) {
            if (const std::string error = device_.takeOpenError(); !error.empty())
                throw Error(error);
        }
        log_.push(open ? "open" : "close");
        open_ = open;
    }
    bool SetRTS(bool on) override
    {
        if (std::exchange(rts_, on) == on)
            return true;
        log_.push(on ? "rts 1" : "rts 0");
        return !(open_ && device_.refusing);
    }
    bool SetDTR(bool on) override
    {
        if (std::exchange(dtr_, on) == on)
            return true;
        log_.push(on ? "dtr 1" : "dtr 0");
        return !(open_ && device_.refusing);
    }
    void SetHangUpOnClose(bool hangUp) override { log_.push(hangUp ? "hupcl 1" : "hupcl 0"); }
    bool isOpen() const override { return open_ && !device_.lost; }

private:
    CallLog& log_;
    SerialDevice& device_;
    bool open_ = false;
    bool rts_ = true;
    bool dtr_ = false;
};

// Holds the device calls of fake outputs while closed, as a device that
// does not answer does.
class Gate {
public:
    void close()
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --held_;
    }
    // Waits until `count` calls are held at the gate; false after 5 s.
    bool holds(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int held_ = 0;
};

// An output of the newer kinds (CAT, CM108, GPIO); `failing` makes every
// call raise, as a rig that stopped answering does, and a closed `gate`
// holds every call, as a device that does not answer does.
class Line final : public zarvo::PttLine {
public:
    Line(CallLog& log, std::string name, std::atomic<bool>& failing, std::shared_ptr<Gate> gate)
        : log_(log), name_(std::move(name)), failing_(failing), gate_(std::move(gate))
    {
    }
    void open() override
    {
        gate_->pass();
        if (failing_)
            throw Error(name_ + ": cannot open: connection refused");
        log_.push(name_ + " open");
    }
    void setKeyed(bool keyed) override
    {
        gate_->pass();
        if (failing_)
            throw Error(name_ + ": no answer");
        log_.push(name_ + (keyed ? " keyed" : " released"));
    }
    void check() override
    {
        if (failing_)
            throw Error(name_ + ": no answer");
    }
    void close() noexcept override
    {
        gate_->pass();
        log_.push(name_ + " close");
    }
    // A rig behind it that answers every command with one value.
    RigAnswer rigCommand(const RigCommand& command) override
    {
        gate_->pass();
        log_.push(name_ + " rig " + command.name);
        return {true, 0, {"14074000"}};
    }

private:
    CallLog& log_;
    std::string name_;
    std::atomic<bool>& failing_;
    std::shared_ptr<Gate> gate_;
};

// The outputs of one test: LPT entries write to `io`, COM entries get a
// fake serial component on `serial`, the newer kinds a fake Line.
struct Outputs {
    explicit Outputs(CallLog& callLog) : log(callLog), io(callLog) {}

    PttOutput::LineFactory factory()
    {
        return outputLineFactory(
            io, [this](const SerialLineOptions&) { return std::make_unique<Serial>(log, serial); },
            [this](int index, const OutputSetup&) -> std::unique_ptr<zarvo::PttLine> {
                return std::make_unique<Line>(log, outputName(index), lineFailing, gate);
            });
    }

    CallLog& log;
    PortIo io;
    SerialDevice serial;
    std::atomic<bool> lineFailing = false;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

class Clock final : public zarvo::Clock {
public:
    QTime localTime() const override { return QTime::fromMSecsSinceStartOfDay(msecs_); }
    std::chrono::steady_clock::time_point steadyTime() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steadyMs_));
    }
    void set(QTime time) { msecs_ = time.msecsSinceStartOfDay(); }
    // Moves both clocks on by `span`, as time passing does.
    void advance(std::chrono::milliseconds span)
    {
        msecs_ = (msecs_ + int(span.count() % 86'400'000)) % 86'400'000;
        steadyMs_ += span.count();
    }

private:
    std::atomic<int> msecs_ = QTime(12, 0, 0).msecsSinceStartOfDay();
    std::atomic<long long> steadyMs_ = 1'000'000;
};

// The engine's wait, driven by the test: tick() makes the next wait return
// due, wake() and a posted operation end it, signal() delivers an ending
// signal. Timeouts are on the test's fake clock, so only one that has passed
// already ends a wait; a test that moves the clock on calls wake().
class Wait final : public zarvo::EngineWait {
public:
    Woken wait(std::chrono::system_clock::time_point, std::optional<std::chrono::milliseconds> timeout) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return due_ || woken_ || signal_ != 0 || (timeout && timeout->count() == 0);
        });
        Woken woken{std::exchange(due_, false), std::exchange(signal_, 0)};
        woken_ = false;
        return woken;
    }
    void wake() override { set([this] { woken_ = true; }); }
    void tick() { set([this] { due_ = true; }); }
    void signal(int number) { set([this, number] { signal_ = number; }); }

private:
    template <class Change>
    void set(Change change)
    {
        const std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool due_ = false;
    bool woken_ = false;
    int signal_ = 0;
};

} // namespace zarvo::fake
