// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinuxPortIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Without a parallel-port device and without raw port access (no capability,
// or a kernel without port I/O, as on CI machines), every write is a silent
// no-op. Where this machine does grant access, the test writes nothing: a
// test never drives real hardware.
TEST(LinuxPortIoTest, WithoutAccessWritesDoNothingAndReportNothing)
{
    // A kernel parallel port at LPT1's base whose device cannot be claimed
    // (a plain file stands for /dev/parport0): it is closed again and the
    // register falls back to raw access.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("proc/parport0")));
    QFile base(root.filePath(QStringLiteral("proc/parport0/base-addr")));
    ASSERT_TRUE(base.open(QIODevice::WriteOnly));
    base.write("888\t1912\n");
    base.close();
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("dev")));
    QFile(root.filePath(QStringLiteral("dev/parport0"))).open(QIODevice::WriteOnly);

    const int before = openDescriptors();
    {
        LinuxPortIo io({root.filePath(QStringLiteral("proc")), root.filePath(QStringLiteral("dev"))});
        EXPECT_EQ(openDescriptors(), before) << "an unclaimable device is not kept open";
        for (std::uint32_t address : kControlRegister) {
            if (io.accessFor(address) != LinuxPortIo::Access::None)
                GTEST_SKIP() << "this machine grants raw port access; no write to real hardware";
            EXPECT_NE(io.accessFor(address), LinuxPortIo::Access::Ppdev);
            io.PortWriteByte(address, kControlKeyed);
            io.PortWriteByte(address, kControlReleased);
        }
        // Addresses other than the three control registers are never written.
        EXPECT_EQ(io.accessFor(0x378), LinuxPortIo::Access::None);
        io.PortWriteByte(0x378, 0xFF);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Why a register has no access, and how to get it: the kernel has no port at
// its base, its device is missing, or it cannot be claimed. Where raw port
// access is granted, the register has it and no problem is told.
TEST(LinuxPortIoTest, DetailsSayWhyARegisterHasNoAccessAndHowToMendIt)
{
    QTemporaryDir root;
    const auto put = [&root](const QString& relative, const QByteArray& content) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(root.filePath(relative)).path()));
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    put(QStringLiteral("proc/parport0/base-addr"), "888\t1912\n"); // LPT1, no /dev/parport0
    put(QStringLiteral("proc/parport1/base-addr"), "632\t1656\n"); // LPT2, a plain file as device
    put(QStringLiteral("dev/parport1"), {});
    const QString dev = root.filePath(QStringLiteral("dev"));
    const LinuxPortIo io({root.filePath(QStringLiteral("proc")), dev});

    const struct {
        std::uint32_t address;
        QString problem;
    } cases[] = {
        {0x37A, dev + "/parport0 does not exist: load the ppdev module (sudo modprobe ppdev)"},
        {0x27A, dev + "/parport1 cannot be claimed: "},
        {0x3BE, "the kernel has no parallel port at 0x3bc: load its driver (sudo modprobe parport_pc ppdev)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const LinuxPortIo::Details details = io.detailsFor(c.address);
        EXPECT_EQ(details.access, io.accessFor(c.address));
        // The output's own reason for not being set up is the same text.
        EXPECT_EQ(io.accessProblem(c.address), details.problem.toStdString());
        EXPECT_TRUE(details.device.isEmpty());
        if (details.access == LinuxPortIo::Access::RawPort) {
            EXPECT_TRUE(details.problem.isEmpty()) << details.problem.toStdString();
        } else {
            ASSERT_EQ(details.access, LinuxPortIo::Access::None);
            EXPECT_TRUE(details.problem.startsWith(c.problem)) << details.problem.toStdString();
            EXPECT_TRUE(details.problem.contains(QStringLiteral("raw port access")))
                << details.problem.toStdString();
        }
    }
    EXPECT_EQ(io.detailsFor(0x378).problem, QString()) << "no control register";
    EXPECT_FALSE(io.accessProblem(0x378).empty()) << "an address that is no control register is never written";
}

} // namespace
} // namespace zarvo
