// SPDX-License-Identifier: GPL-3.0-or-later
// The CM108 output against a plain file that passes for a C-Media interface's
// hidraw device: the test program runs with support/cm108_hid.c preloaded,
// which answers HIDIOCGRAWINFO on plain files with a C-Media id (or the ids
// in ZARVO_HID_ID) and logs each output report written to them as
// "<path> <hex bytes>" to the file named by ZARVO_HID_LOG.
#include "Cm108Line.h"

#include "Error.h"
#include "support/Fifo.h"
#include "support/Outcomes.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::errorOf;

class Cm108LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::setenv("ZARVO_HID_LOG", QFile::encodeName(logPath()).constData(), 1), 0);
        ASSERT_EQ(::unsetenv("ZARVO_HID_ID"), 0);
        QFile device(devicePath());
        ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    }

    QString devicePath() const { return dir_.filePath(QStringLiteral("hidraw0")); }
    QString logPath() const { return dir_.filePath(QStringLiteral("hid.log")); }

    std::vector<std::string> reports() const { return test::logLines(logPath()); }

    // The log line of a report that drives the pin of `mask` to `level`.
    std::string report(const char* level, const char* mask) const
    {
        return devicePath().toStdString() + " 00 00 " + level + " " + mask + " 00";
    }

    QTemporaryDir dir_;
};

TEST_F(Cm108LineTest, ReleasedAtOpenKeyedAndReleasedByCommandReleasedAtClose)
{
    struct Case {
        int pin;
        const char* mask;
    };
    const Case cases[] = {{3, "04"}, {1, "01"}, {4, "08"}, {8, "80"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        QFile::remove(logPath());
        Cm108Line line(Cm108Settings{devicePath(), c.pin});

        line.open();
        EXPECT_TRUE(line.isOpen());
        line.setKeyed(true);
        line.setKeyed(false);
        line.setKeyed(true);
        line.close();
        EXPECT_FALSE(line.isOpen());

        const std::string released = report("00", c.mask);
        const std::string keyed = report(c.mask, c.mask);
        EXPECT_EQ(reports(), (std::vector<std::string>{released, keyed, released, keyed, released}));
    }
}

TEST_F(Cm108LineTest, DestroyingAnOpenLineReleasesThePin)
{
    {
        Cm108Line line(Cm108Settings{devicePath(), 3});
        line.open();
        line.setKeyed(true);
    }
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back(), report("00", "04"));
}

TEST_F(Cm108LineTest, TheSupportedChipsOpen)
{
    for (const char* id : {"0d8c:000c", "0d8c:0008", "0d8c:000f", "0d8c:0012", "0d8c:0013",
                           "0d8c:013a", "0d8c:013c", "0c76:1605", "0c76:1607", "0c76:160b"}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(::setenv("ZARVO_HID_ID", id, 1), 0);
        Cm108Line line(Cm108Settings{devicePath(), 3});
        EXPECT_NO_THROW(line.open());
        EXPECT_TRUE(line.isOpen());
    }
}

TEST_F(Cm108LineTest, OpeningErrorsNameTheDeviceAndWriteNothing)
{
    struct Case {
        const char* name;
        const char* hidId; // nullptr: the shim's C-Media default
        Cm108Settings settings;
        std::string error;
    };
    const QString missing = dir_.filePath(QStringLiteral("hidraw9"));
    const Case cases[] = {
        {"another maker's device", "046d:c52b", {devicePath(), 3},
         devicePath().toStdString() + " is not a C-Media CM108-family interface (USB id 046d:c52b)"},
        {"a C-Media id outside the family", "0d8c:0014", {devicePath(), 3},
         devicePath().toStdString() + " is not a C-Media CM108-family interface (USB id 0d8c:0014)"},
        {"missing device", nullptr, {missing, 3},
         "Cannot open the CM108 interface " + missing.toStdString() + ": no such file or directory"},
        {"not a hidraw device", nullptr, {QStringLiteral("/dev/null"), 3},
         "/dev/null is not a hidraw device (inappropriate ioctl for device)"},
        {"pin 0", nullptr, {devicePath(), 0}, "CM108 pin 0 does not exist: the pin is 1 to 8"},
        {"pin 9", nullptr, {devicePath(), 9}, "CM108 pin 9 does not exist: the pin is 1 to 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hidId != nullptr)
            ASSERT_EQ(::setenv("ZARVO_HID_ID", c.hidId, 1), 0);
        else
            ASSERT_EQ(::unsetenv("ZARVO_HID_ID"), 0);
        Cm108Line line(c.settings);
        EXPECT_EQ(errorOf([&] { line.open(); }), c.error);
        EXPECT_FALSE(line.isOpen());
        EXPECT_EQ(errorOf([&] { line.setKeyed(false); }),
                  "CM108 interface " + c.settings.device.toStdString()
                      + " cannot take the release command: it is not open");
    }
    EXPECT_TRUE(reports().empty());
}

// A FIFO at the device's path cannot hold the opening: without a reader it
// fails at once, with one it is no hidraw device. Each opening runs under a
// watchdog, so one that waits fails the test instead of hanging it.
TEST_F(Cm108LineTest, AFifoAsTheDeviceFailsTheOpeningAtOnce)
{
    test::Fifo fifo(dir_.filePath(QStringLiteral("fifo")));
    ASSERT_TRUE(fifo.isValid());
    const std::string path = fifo.path().toStdString();
    struct Case {
        const char* name;
        bool reader;
        std::string error;
    };
    const Case cases[] = {
        {"no reader", false, "Cannot open the CM108 interface " + path + ": no such device or address"},
        {"a reader", true, path + " is not a hidraw device (inappropriate ioctl for device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reader)
            fifo.openReader();
        Cm108Line line(Cm108Settings{fifo.path(), 3});
        EXPECT_EQ(test::errorWithin(5s, [&] { line.open(); }, [&] { fifo.openReader(); }), c.error);
        EXPECT_FALSE(line.isOpen());
    }
}

// A hidraw device whose interface is unplugged fails every write with
// ENODEV; the shim does the same once the file is removed.
TEST_F(Cm108LineTest, UnpluggedInterfaceFailsTheNextCommandAndCloseStillEnds)
{
    Cm108Line line(Cm108Settings{devicePath(), 3});
    line.open();
    line.setKeyed(true);
    ASSERT_TRUE(QFile::remove(devicePath()));

    EXPECT_EQ(errorOf([&] { line.setKeyed(false); }),
              "CM108 interface " + devicePath().toStdString()
                  + " did not take the release command: no such device");
    EXPECT_NO_THROW(line.close());
    EXPECT_FALSE(line.isOpen());

    QFile device(devicePath());
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    line.open();
    EXPECT_NO_THROW(line.setKeyed(true));
}

} // namespace
} // namespace zarvo
