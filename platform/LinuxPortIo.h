// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Real parallel-port access on Linux. Set up once when the program starts and
// given up when it ends (construction and destruction).
//
// For each of the three control registers the port whose base address is
// that register's base (0x378, 0x278, 0x3BC) is looked up among the kernel's
// parallel ports; when found, its /dev/parport<n> is opened and claimed and
// the register is written with the ppdev control-write request (a member of
// the device's group, typically lp, needs no root). Otherwise raw port access
// is asked for that one address (needs CAP_SYS_RAWIO and an x86 processor).
// Without either, writes to that register do nothing, and accessProblem()
// says why. No address other than the three control registers is ever
// written.

#include "PttOutput.h"

#include <QString>

namespace zarvo {

class LinuxPortIo final : public PortIo {
public:
    enum class Access { None, Ppdev, RawPort };

    struct Paths {
        QString parportProc = QStringLiteral("/proc/sys/dev/parport");
        QString devDir = QStringLiteral("/dev");
    };

    LinuxPortIo() : LinuxPortIo(Paths{}) {}
    explicit LinuxPortIo(const Paths& paths);
    ~LinuxPortIo() override;
    LinuxPortIo(const LinuxPortIo&) = delete;
    LinuxPortIo& operator=(const LinuxPortIo&) = delete;

    void PortWriteByte(std::uint32_t address, std::uint8_t value) override;
    std::string accessProblem(std::uint32_t address) const override;

    // How writes to one control register reach the hardware.
    Access accessFor(std::uint32_t address) const;

    // What the setup found for one control register, for the user: the
    // device it writes through (Ppdev), or why there is no access and how to
    // get it (None). Empty for an address that is no control register.
    struct Details {
        Access access = Access::None;
        QString device;  // "/dev/parport0" with Ppdev
        QString problem; // with None: why, and the usual fix
    };
    Details detailsFor(std::uint32_t address) const;

private:
    struct Register {
        Access access = Access::None;
        int fd = -1; // the claimed /dev/parport<n> for Access::Ppdev
        QString device;
        QString problem;
    };
    const Register* find(std::uint32_t address) const;

    std::array<Register, kControlRegister.size()> registers_{};
};

} // namespace zarvo
