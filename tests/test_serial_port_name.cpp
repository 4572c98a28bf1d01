// SPDX-License-Identifier: GPL-3.0-or-later
// The name a Windows COM port is opened by, for every way a COM port is
// written in the settings, Setup's list or by hand.

#include "SerialPortName.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(SerialPortNameTest, EveryComPortIsOpenedByItsDeviceNameAndOtherNamesAreLeftAlone)
{
    const struct {
        const char* name;
        const char* opened;
        int number;
    } cases[] = {
        // Above COM9 the bare name fails on Windows; below, both work.
        {"COM12", "\\\\.\\COM12", 12},
        {"COM1", "\\\\.\\COM1", 1},
        {"COM256", "\\\\.\\COM256", 256},
        {"com12", "\\\\.\\COM12", 12},
        {"  COM12 ", "\\\\.\\COM12", 12},
        {"COM12:", "\\\\.\\COM12", 12},
        {"\\\\.\\COM12", "\\\\.\\COM12", 12},
        {"\\\\.\\com3", "\\\\.\\COM3", 3},
        // Not COM ports: given back as they stand.
        {"COM", "COM", 0},
        {"COM0", "COM0", 0},
        {"COM012", "COM012", 0},
        {"COM1x", "COM1x", 0},
        {"COM12345", "COM12345", 0},
        {"COM-1", "COM-1", 0},
        {"XCOM1", "XCOM1", 0},
        {"\\\\?\\usb#vid_0d8c&pid_013c#5&1234#{a5dcbf10}", "\\\\?\\usb#vid_0d8c&pid_013c#5&1234#{a5dcbf10}", 0},
        {"\\\\.\\ZARVO-NO-SUCH-PORT", "\\\\.\\ZARVO-NO-SUCH-PORT", 0},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsSerialPortName(QString::fromLatin1(c.name)), QString::fromLatin1(c.opened));
        EXPECT_EQ(windowsComNumber(QString::fromLatin1(c.name)), c.number);
    }
}

} // namespace
} // namespace zarvo
