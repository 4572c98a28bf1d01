// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// PTT output: turns "key" or "release" for one entry of the output list into
// the level of a physical line, and sets up and takes down the output behind
// the entry.
//
// The entries are those of the kinds of output (OutputKinds.h): LPT1 to
// LPT3 are the control registers of the parallel ports, written through
// PortIo; COM1 to COM8 the modem lines of a serial component: RTS by default,
// or DTR or both, with either polarity (OutputSetup.h); CAT, CM108 and GPIO
// back-ends that are system code as a whole. Each is one PttLine, made by its
// kind's row for the settings of the moment when the entry is set up, and
// driven by a LineWorker of its own: nothing here waits on a device.
//
// The object lives on the keying engine's thread. It keeps, for the output
// set up now, what the device last confirmed (LineState), and gives every
// command a bound: an opening kOpenBound, a key or release the back-end's
// commandBound(). A command past its bound leaves the output NotFollowing
// until the device answers. While an output in trouble may be keyed or is
// wanted keyed, the last command is sent again every kRetryInterval, which
// sets it up again; every new command does so too.

#include "LineWorker.h"
#include "OutputKinds.h"
#include "OutputSetup.h"
#include "PttLine.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvo {

// Raw I/O port access, set up once for the whole run by whoever owns it.
// Safe to call from any thread.
class PortIo {
public:
    virtual ~PortIo() = default;
    // Writes one byte to one I/O port. Never fails: without port access the
    // call does nothing and reports nothing.
    virtual void PortWriteByte(std::uint32_t address, std::uint8_t value) = 0;
    // Why writes to `address` cannot reach the port, and the usual fix;
    // empty when they can.
    virtual std::string accessProblem(std::uint32_t address) const
    {
        (void)address;
        return {};
    }
};

// The serial component behind a COM entry. It remembers the last RTS and
// DTR levels, also while closed (RTS on and DTR off at start), and applies
// them at every opening. Used from one thread at a time.
class SerialComponent {
public:
    virtual ~SerialComponent() = default;
    // Only stored while closed; used by the next opening.
    virtual void SetComNumber(std::uint16_t comNumber) = 0;
    // true opens COM ComNumber, raising Error when it cannot and staying
    // closed; false closes it and does nothing when already closed.
    virtual void SetOpen(bool open) = 0;
    // Change the line at once while open; always remember the level.
    // Setting the level a line already has does nothing. False when the
    // open port refused the change. Never raise: a device that has gone away
    // closes the port instead (IsOpen turns false).
    virtual bool SetRTS(bool on) = 0;
    virtual bool SetDTR(bool on) = 0;
    // Whether closing the port (or the end of the program) drops both lines,
    // as Linux does by default; used from the next opening on.
    virtual void SetHangUpOnClose(bool hangUp) = 0;
    virtual bool isOpen() const = 0;
    // Reads the open port's modem lines: false when the device has gone away
    // (the port is then closed, isOpen() false). Never raises.
    virtual bool checkDevice() { return isOpen(); }
};

// The control registers of LPT1 to LPT3.
constexpr std::array<std::uint32_t, 3> kControlRegister = {0x37A, 0x27A, 0x3BE};
constexpr std::uint8_t kControlKeyed = 0x0F;
constexpr std::uint8_t kControlReleased = 0x0A;

// The levels of RTS and DTR for a COM entry's options.
struct SerialLevels {
    bool rts = false;
    bool dtr = false;
};
SerialLevels serialLevels(const SerialLineOptions& options, bool keyed);

class PttOutput {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Makes the back-end of an entry for the given settings; null for an
    // entry it has none for.
    using LineFactory = std::function<std::unique_ptr<PttLine>(int index, const OutputSetup&)>;
    // Runs an operation on the owner's thread, later (the keying engine's
    // inbox); a worker's reports come back through it.
    using Post = std::function<void(std::function<void()>)>;

    static constexpr std::chrono::seconds kRetryInterval{5};

    PttOutput(LineFactory makeLine, Post post, std::function<TimePoint()> now);
    // Closes what is set up; waits a bounded time for the workers.
    ~PttOutput();
    PttOutput(const PttOutput&) = delete;
    PttOutput& operator=(const PttOutput&) = delete;

    // The settings the next set-up uses; one that is set up keeps its own.
    void setSetup(const OutputSetup& setup) { setup_ = setup; }
    const OutputSetup& setup() const { return setup_; }
    // Told after every change of state(), on the owner's thread.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Sets up entry `index` with a worker of its own and asks for its line
    // released. An index outside the list sets nothing up. The opening's
    // outcome arrives later; an opening that fails leaves it NotSetUp.
    void OpenSerial(int index);
    // Asks the output set up for `index` for its line keyed or released.
    // An index outside the list has no line: nothing happens. Raises Error
    // ("COM1 is not set up") for an entry that is not the one set up.
    void KeyLine(int index, bool keyed);
    // Releases and closes the output set up now; its worker ends by itself.
    // Never raises.
    void CloseSerial();

    // Hands a client's rig command to the output set up now (LineWorker::ask);
    // with none, answers at once that nothing served it.
    void askRig(RigCommand command, LineWorker::RigDone done);

    // The entry set up now, -1 when none.
    int setUpIndex() const;
    // What the device of the output set up now last confirmed (NotSetUp
    // when none is); while a command is on its way, the state before it.
    LineState state() const;
    // Why the output is NotSetUp or NotFollowing.
    std::string reason() const;
    // The output cannot work on this machine as it stands (UnavailableError):
    // its trouble is shown, never put in an error box.
    bool unavailable() const;
    // A command is on its way and within its bound.
    bool awaiting() const;

    // The next moment at which checkDeadlines() has something to do.
    std::optional<TimePoint> nextDeadline() const;
    // Marks a command past its bound NotFollowing and sends again what an
    // output in trouble was asked last, every kRetryInterval.
    void checkDeadlines();

    // Every output taken down has confirmed its release and closing, or has
    // passed its bound for that.
    bool closingDone() const;
    // An output taken down may still hold its line keyed: a key was sent
    // to it and its release is not confirmed yet.
    bool closingMayBeKeyed() const;
    // Nothing is on its way: every command answered or past its bound.
    bool settled() const { return !awaiting() && closingDone(); }

    // The failures of outputs taken down that were not passed on yet: a
    // release that failed, or that passed its bound unanswered. Each once.
    std::vector<std::string> takeFailedReleases();
    // The outputs taken down whose release was not confirmed, by name.
    std::vector<std::string> unconfirmedReleases() const;
    // Those of them whose release failed or passed its bound. While the
    // program runs, one that failed is set up, released and closed again
    // every kRetryInterval (unless its entry is set up anew, which releases
    // it itself) until its device confirms the release.
    std::vector<std::string> releaseFailures() const;

private:
    struct Output;
    void send(Output& output, LineWorker::Wish wish);
    std::unique_ptr<LineWorker> makeWorker(std::unique_ptr<PttLine> line, std::uint64_t id,
                                           const LineWorker* previous);
    bool retriable(const Output& closing) const;
    void retryRelease(Output& closing);
    void reported(std::uint64_t id, const LineReport& report);
    std::chrono::milliseconds bound(const Output& output) const;

    LineFactory makeLine_;
    Post post_;
    std::function<TimePoint()> now_;
    std::function<void()> onChange_;
    OutputSetup setup_;
    std::uint64_t lastId_ = 0;
    std::unique_ptr<Output> current_;
    std::vector<std::unique_ptr<Output>> closing_;
};

// What the back-ends of the output list are made over, as main gives it
// (tests give fakes): the parallel ports' registers, a new serial component
// for each set-up of a COM entry, made for that entry's options (the device
// among them, so that a Test PTT keys the device Setup shows), and the back-ends that are system code as a
// whole (platform/PttLines.h).
struct LineParts {
    PortIo& io;
    using SerialMaker = std::function<std::unique_ptr<SerialComponent>(const SerialLineOptions&)>;
    SerialMaker makeSerial;
    PttOutput::LineFactory systemLines;
};

// The back-ends of the list in one factory: each entry's made by its kind's
// row (OutputKinds.h) over these parts.
PttOutput::LineFactory outputLineFactory(PortIo& io, LineParts::SerialMaker makeSerial,
                                         PttOutput::LineFactory systemLines);

} // namespace zarvo
