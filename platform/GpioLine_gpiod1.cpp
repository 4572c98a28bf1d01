// SPDX-License-Identifier: GPL-3.0-or-later
// GpioChip through libgpiod 1.6 (Debian 12): the library looks the chip up
// by name, number, path or label itself, and a requested line belongs to the
// open chip.

#include "GpioChip.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <gpiod.h>

namespace zarvo {

// Wraps an open libgpiod 1.6 chip and at most one requested line of it, kept as raw handles that
// the GpioChip owns. open() creates the object only after the library has found the chip. A
// request method then stores the line once the kernel has granted it, and the value and event
// methods work on that stored line, so a successful request must come first. Failures come back as
// null or false with the cause in errno, and the destructor undoes everything.
struct GpioChip::Handles {
    gpiod_chip* chip = nullptr;
    gpiod_line* line = nullptr; // requested; belongs to chip
};

std::unique_ptr<GpioChip> GpioChip::open(const QString& chip)
{
    // Cleared first, so that a lookup that fails without setting errno can be told apart and
    // reported as ENOENT.
    errno = 0;
    gpiod_chip* opened = gpiod_chip_open_lookup(QFile::encodeName(chip).constData());
    if (opened == nullptr) {
        if (errno == 0)
            errno = ENOENT;
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->chip = opened;
    return std::unique_ptr<GpioChip>(new GpioChip(std::move(handles)));
}

GpioChip::GpioChip(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

GpioChip::~GpioChip()
{
    // Still null when no request succeeded. The line goes before the chip, because closing the
    // chip frees the line object.
    if (handles_->line != nullptr)
        gpiod_line_release(handles_->line);
    gpiod_chip_close(handles_->chip);
}

unsigned int GpioChip::lineCount() const
{
    return gpiod_chip_num_lines(handles_->chip);
}

QString GpioChip::label() const
{
    const char* label = gpiod_chip_label(handles_->chip);
    return label != nullptr ? QString::fromLocal8Bit(label) : QString();
}

QString GpioChip::lineName(unsigned int offset) const
{
    gpiod_line* line = gpiod_chip_get_line(handles_->chip, offset);
    // A line without a name gives null here and so an empty string, the same result as an offset
    // the chip does not have.
    const char* name = line != nullptr ? gpiod_line_name(line) : nullptr;
    return name != nullptr ? QString::fromLocal8Bit(name) : QString();
}

bool GpioChip::requestOutput(unsigned int offset, bool activeLow, const char* consumer)
{
    gpiod_line* line = gpiod_chip_get_line(handles_->chip, offset);
    const int flags = activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    // The final 0 is the logical value at the moment of the grant: with activeLow set the pin
    // starts high, without it low.
    if (line == nullptr || gpiod_line_request_output_flags(line, consumer, flags, 0) != 0)
        return false;
    // Stored only after the grant, so the destructor never releases a line that was refused.
    handles_->line = line;
    return true;
}

bool GpioChip::requestBothEdges(unsigned int offset, bool activeLow, const char* consumer)
{
    gpiod_line* line = gpiod_chip_get_line(handles_->chip, offset);
    const int flags = activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    if (line == nullptr || gpiod_line_request_both_edges_events_flags(line, consumer, flags) != 0)
        return false;
    handles_->line = line;
    return true;
}

QString GpioChip::consumer(unsigned int offset) const
{
    gpiod_line* line = gpiod_chip_get_line(handles_->chip, offset);
    const char* name = line != nullptr ? gpiod_line_consumer(line) : nullptr;
    return name != nullptr ? QString::fromLocal8Bit(name) : QString();
}

bool GpioChip::setValue(int value)
{
    return gpiod_line_set_value(handles_->line, value) == 0;
}

int GpioChip::value()
{
    return gpiod_line_get_value(handles_->line);
}

int GpioChip::eventFd() const
{
    return gpiod_line_event_get_fd(handles_->line);
}

void GpioChip::discardEvents()
{
    gpiod_line_event event {};
    // Takes one event from the queue and drops it. The read blocks while none is pending, so call
    // it once eventFd() is readable.
    gpiod_line_event_read(handles_->line, &event);
}

} // namespace zarvo
