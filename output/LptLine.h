// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The line of a parallel-port entry (LPT1 to LPT3): the port's control
// register, written a whole byte at a time through PortIo, 0x0F keyed and
// 0x0A released. Every command writes the register, also when it holds that
// value already; nothing needs opening, and without port access the writes
// do nothing and report nothing.

#include "PttLine.h"
#include "PttOutput.h"

#include <cstdint>

namespace zarvo {

class LptLine final : public PttLine {
public:
    LptLine(PortIo& io, std::uint32_t controlRegister) : io_(io), address_(controlRegister) {}

    void open() override {}
    void setKeyed(bool keyed) override
    {
        io_.PortWriteByte(address_, keyed ? kControlKeyed : kControlReleased);
    }
    void close() noexcept override {}

private:
    PortIo& io_;
    std::uint32_t address_;
};

} // namespace zarvo
