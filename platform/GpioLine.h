// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The GPIO output: one line of a Linux GPIO chip, through libgpiod (1.6 or
// 2.x, GpioChip.h) and the kernel's GPIO character device.
//
// The line is requested as an output under the consumer name "zarvo",
// already at its released level: the kernel sets the level as it grants the
// line, so requesting it never keys, not even for an instant. Keyed is the
// line's active level: high, or low for an active-low line. While the line
// is held no other program can request it. close() sets the released level
// before it gives the line up; what the line does after that is up to the
// chip's driver (most keep the level).

#include "OutputSetup.h"
#include "PttLine.h"

#include <QString>

#include <memory>

namespace zarvo {

class GpioChip;

class GpioLine final : public PttLine {
public:
    static constexpr const char* kConsumer = "zarvo";

    explicit GpioLine(GpioSettings settings);
    ~GpioLine() override; // close()

    GpioLine(const GpioLine&) = delete;
    GpioLine& operator=(const GpioLine&) = delete;

    // The chip is named as GpioChip::open() looks it up: a name ("gpiochip0"), a
    // path ("/dev/gpiochip0"), a number ("0") or a label. Opening an open
    // line does nothing. Errors name the chip, the line and the cause:
    //   "Cannot open GPIO chip gpiochip9: no such file or directory"
    //   "Cannot open GPIO chip ttyS0: /dev/ttyS0 is another device, not a GPIO chip"
    //   "GPIO chip gpiochip0 has no line 99 (it has 54)"
    //   "Cannot request line 17 of GPIO chip gpiochip0: device or resource busy (used by sysfs)"
    // A file that is not a GPIO chip is refused before it is opened, so a
    // terminal without carrier cannot hold the opening.
    void open() override;
    // Sets the line's level. A line that is not open raises Error, and so
    // does a chip that is gone: "GPIO line 17 of gpiochip0 did not take
    // the key command: no such device".
    void setKeyed(bool keyed) override;
    // Sets the keyed level again: a chip that has gone fails the request.
    void check() override { setKeyed(true); }
    // Sets the released level (best effort) and gives the line and the chip up.
    void close() noexcept override;

    bool isOpen() const { return chip_ != nullptr; }
    const GpioSettings& settings() const { return settings_; }

private:
    GpioSettings settings_;
    std::unique_ptr<GpioChip> chip_; // its line requested, while open
};

} // namespace zarvo
