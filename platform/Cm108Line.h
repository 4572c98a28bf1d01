// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The CM108 output: one GPIO pin of a C-Media USB sound interface (CM108,
// CM108B, CM109, CM119, CM119A/B and the compatible SSS1621/1623), driven
// through the interface's hidraw device (/dev/hidrawN, or a link to it).
//
// Each level is one HID output report to the chip: the pin is made an output
// and set high while keyed, low while released; the other pins are left as
// the chip has them. open() already sets the pin to its released level, so
// from open() on the pin is driven and never floats.
//
// The reports are written here and not through Hamlib's CM108 keying:
// Hamlib 4.5 puts its own GPIO3 in place of the configured bit at rig_open,
// so only pin 3 could be keyed through it, and its rig_open drives GPIO3
// whatever pin is chosen.

#include "OutputSetup.h"
#include "PttLine.h"

#include <QString>

#include <cstdint>

namespace zarvo {

class Cm108Line final : public PttLine {
public:
    static constexpr int kFirstPin = 1;
    static constexpr int kLastPin = 8; // CM119; a CM108 has GPIO1-4 only

    // Whether a USB HID device of these ids is one of the C-Media chips
    // (and compatibles) whose GPIO pins the output report drives: the ids
    // Hamlib's CM108 keying takes.
    static bool isSupportedDevice(std::uint16_t vendor, std::uint16_t product);

    // The output report that sets `pin` (1-8) to `keyed`: report number 0,
    // then the chip's four bytes (command 0 = write GPIO, pin levels, pin
    // directions with 1 = output, SPDIF 0).
    struct Report {
        std::uint8_t bytes[5];
    };
    static Report report(int pin, bool keyed);

    explicit Cm108Line(Cm108Settings settings);
    ~Cm108Line() override; // close()

    Cm108Line(const Cm108Line&) = delete;
    Cm108Line& operator=(const Cm108Line&) = delete;

    // Opens the device, checks that it is a supported chip and writes the
    // released level. Opening an open line does nothing. Errors name the
    // device and the cause:
    //   "CM108 pin 9 does not exist: the pin is 1 to 8"
    //   "Cannot open the CM108 interface /dev/hidraw0: no such file or directory"
    //   "Cannot open the CM108 interface /dev/hidraw0: permission denied (...)"
    //   "/dev/hidraw0 is not a C-Media CM108-family interface (USB id 046d:c52b)"
    // The device is opened without waiting: a FIFO without a reader fails
    // at once ("no such device or address"), and a report the device cannot
    // take at once fails like any other ("resource temporarily unavailable").
    void open() override;
    // One output report. Errors, when the report does not reach the chip
    // (an unplugged interface): "CM108 interface /dev/hidraw0 did not take
    // the key command: no such device". A line that is not open raises Error.
    void setKeyed(bool keyed) override;
    // Writes the keyed level again: an interface unplugged fails the write.
    void check() override { setKeyed(true); }
    // Writes the released level (best effort) and closes the device.
    void close() noexcept override;

    bool isOpen() const { return fd_ >= 0; }
    const Cm108Settings& settings() const { return settings_; }

private:
    // Raises Error for a pin the chips do not have.
    void checkPin() const;
    // The system's operations (Cm108Line_linux.cpp, Cm108Line_win.cpp).
    // Writes one report; returns 0 or the system's error code.
    int write(bool keyed) const;
    // The text of such an error code, as it reads after a colon.
    static QString errorText(int error);
    // Closes the open device.
    void closeDevice() const;

    Cm108Settings settings_;
    int fd_ = -1;
};

} // namespace zarvo
