// SPDX-License-Identifier: GPL-3.0-or-later
// GpioLine on Windows: Windows has no GPIO character devices, so a GPIO
// output cannot be opened; its error says so.

#include "GpioLine.h"

#include "Error.h"

#include <utility>

namespace zarvo {

// No chip is ever opened here; the line's handle to one stays empty.
class GpioChip {};

GpioLine::GpioLine(GpioSettings settings) : settings_(std::move(settings)) {}

std::unique_ptr<PttLine> GpioKind::systemLine(const OutputSetup& setup)
{
    return std::make_unique<GpioLine>(setup.gpio);
}

GpioLine::~GpioLine() = default;

void GpioLine::open()
{
    throw Error("GPIO lines are not available on Windows");
}

void GpioLine::setKeyed(bool keyed)
{
    throw Error(keyed ? "GPIO line cannot take the key command: GPIO lines are not available on Windows"
                      : "GPIO line cannot take the release command: GPIO lines are not available on Windows");
}

void GpioLine::close() noexcept {}

} // namespace zarvo
