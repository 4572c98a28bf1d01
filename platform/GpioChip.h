// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the GPIO output (GpioLine_linux.cpp) and the GPIO inhibit input
// (InhibitWatches_linux.cpp) ask of libgpiod: a chip opened by the name the user
// gave, and one of its lines requested as an output or for its edges. One
// file per API of libgpiod implements it, GpioLine_gpiod1.cpp (1.6) and
// GpioLine_gpiod2.cpp (2.x); CMake builds the one for the version that
// pkg-config reports. The texts of errors, and the checks made before a chip
// is opened, are the callers' and the same for both.
//
// Values are logical: 1 is the line's active level (high, or low for a line
// requested active low). A call that fails leaves the cause in errno.

#include <QString>

#include <memory>
#include <optional>

namespace zarvo {

// The device file that a chip named as the user names it is opened from: a
// number is /dev/gpiochipN, a path below /dev/ is itself, anything else is
// /dev/<chip>. A chip that is none of these may still be found by its label.
QString gpioChipPath(const QString& chip);

// Why the file at `path` is not a GPIO chip ("a FIFO", "another device"), or
// nothing when it is one or does not exist (the chip is then looked up by
// its label, or reported missing). libgpiod opens the file for reading and
// writing, blocking, and only then checks it: a terminal without carrier
// would hold that opening, another program's terminal would be opened, and
// a FIFO or a plain file would give only "inappropriate ioctl for device".
// Checked first, with stat and the chip's entry in sysfs as libgpiod checks
// it, by every user of a chip.
std::optional<QString> notAGpioChip(const QString& path);

class GpioChip {
public:
    // Opens the chip `chip`: a name ("gpiochip0"), a path ("/dev/gpiochip0"),
    // a number ("0") or a chip's label. Null, with errno set, when there is
    // no such chip or it cannot be opened (ENOENT when none has that name).
    static std::unique_ptr<GpioChip> open(const QString& chip);
    ~GpioChip(); // releases the requested line and closes the chip

    GpioChip(const GpioChip&) = delete;
    GpioChip& operator=(const GpioChip&) = delete;

    unsigned int lineCount() const;

    // What a list of chips shows: the chip's label ("pinctrl-rp1"), and the
    // name the kernel gives line `offset` ("GPIO17"); empty texts when the
    // chip gives none.
    QString label() const;
    QString lineName(unsigned int offset) const;

    // Requests line `offset` under the name `consumer`, as an output already
    // at value 0 (the kernel sets the level as it grants the line), or as an
    // input that reports both its edges. One line per chip object; false,
    // with errno set, when the line cannot be had.
    bool requestOutput(unsigned int offset, bool activeLow, const char* consumer);
    bool requestBothEdges(unsigned int offset, bool activeLow, const char* consumer);

    // Who holds line `offset` (another program's consumer name, "sysfs"), or
    // an empty text when no one does or the chip cannot say.
    QString consumer(unsigned int offset) const;

    // On the requested line: sets its value (false, with errno, when the
    // chip did not take it), reads it (0 or 1, or -1 with errno), the file
    // that polls readable when an edge has come, and reading the edges that
    // came, which are only a sign to read the value again.
    bool setValue(int value);
    int value();
    int eventFd() const;
    void discardEvents();

    struct Handles; // the API's own objects, in its implementation

private:
    explicit GpioChip(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> handles_;
};

} // namespace zarvo
