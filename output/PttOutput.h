#pragma once

// PTT output: turns "key" or "release" for one entry of the output port list
// into the level of a physical line, and opens and closes the serial port
// behind a COM entry.
//
// Entries 0 to 2 (LPT1 to LPT3) are the control registers of the parallel
// ports, written a whole byte at a time through PortIo. Entries 3 to 10 (COM1
// to COM8) are the RTS line of the serial component. The platform sits behind
// the two small interfaces below, so the logic here runs against recording
// fakes in tests and against the real back-ends in the program.

#include <array>
#include <cstdint>

namespace zarvo {

// Raw I/O port access, set up once for the whole run by whoever owns it.
class PortIo {
public:
    virtual ~PortIo() = default;
    // Writes one byte to one I/O port. Never fails: without port access the
    // call does nothing and reports nothing.
    virtual void PortWriteByte(std::uint32_t address, std::uint8_t value) = 0;
};

// The serial component behind the COM entries. It remembers the last RTS
// level, also while closed, and applies it with DTR off at every opening.
class SerialComponent {
public:
    virtual ~SerialComponent() = default;
    // Only stored while closed; used by the next opening.
    virtual void SetComNumber(std::uint16_t comNumber) = 0;
    // true opens COM ComNumber, raising Error when it cannot and staying
    // closed; false closes it and does nothing when already closed.
    virtual void SetOpen(bool open) = 0;
    // Changes the line at once while open; always remembers the level.
    // Setting the level it already has does nothing. Never raises.
    virtual void SetRTS(bool on) = 0;
};

constexpr int kPortCount = 11;     // "LPT1".."LPT3", "COM1".."COM8"
constexpr int kFirstComIndex = 3;  // COM number = index - 2

constexpr std::array<std::uint32_t, 3> kControlRegister = {0x37A, 0x27A, 0x3BE};
constexpr std::uint8_t kControlKeyed = 0x0F;
constexpr std::uint8_t kControlReleased = 0x0A;

constexpr bool IsParallelIndex(int index) { return index >= 0 && index < kFirstComIndex; }
constexpr bool IsSerialIndex(int index) { return index >= kFirstComIndex && index < kPortCount; }

class PttOutput {
public:
    PttOutput(PortIo& portIo, SerialComponent& serial) : io_(portIo), serial_(serial) {}

    // Keys or releases the line of one entry. An index outside 0..10 (the
    // list's -1 while the user types) has no line: nothing is written.
    void KeyLine(int index, bool keyed);
    // Opens the serial port of a COM entry (index 3..10); raises Error and
    // leaves the port closed when it cannot be opened.
    void OpenSerial(int index);
    void CloseSerial();

private:
    PortIo& io_;
    SerialComponent& serial_;
};

} // namespace zarvo
