// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The line of a parallel-port entry (LPT1 to LPT3): the port's control
// register, written a whole byte at a time through PortIo, 0x0F keyed and
// 0x0A released. Every command writes the register, also when it holds that
// value already. Setting it up checks only that the register can be reached:
// without port access the output is not set up (UnavailableError, with the
// access's own reason), so that it is never shown keyed while nothing
// reaches the connector.

#include "Error.h"
#include "PttLine.h"
#include "PttOutput.h"

#include <cstdint>
#include <string>

namespace zarvo {

class LptLine final : public PttLine {
public:
    LptLine(PortIo& io, std::uint32_t controlRegister) : io_(io), address_(controlRegister) {}

    void open() override
    {
        if (const std::string problem = io_.accessProblem(address_); !problem.empty())
            throw UnavailableError(problem);
    }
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
