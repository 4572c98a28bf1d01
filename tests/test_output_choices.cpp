// SPDX-License-Identifier: GPL-3.0-or-later
// What the output setup offers: device sources read against fixture trees
// (a /dev and a /sys of their own in a temporary folder), the rig models
// from the real Hamlib, loaded at run time.
#include "OutputChoices.h"

#include "Error.h"
#include "HamlibAccess.h"
#include "HamlibLibrary.h"
#include "support/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/Printers.h"

namespace zarvo {
namespace {

class DeviceTree : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    QString path(const QString& relative) const { return root_.filePath(relative); }

    // A plain file stands in for a device node or a sysfs attribute.
    void file(const QString& relative, const QByteArray& content = {}) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile out(path(relative));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

    void link(const QString& relative, const QString& target) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        ASSERT_TRUE(QFile::link(target, path(relative)));
    }

    void hidraw(const QString& name, const char* hidId, bool node = true) const
    {
        file(QStringLiteral("sys/class/hidraw/%1/device/uevent").arg(name),
             QByteArray("DRIVER=hid-generic\nHID_ID=") + hidId
                 + "\nHID_NAME=C-Media Electronics Inc. USB Audio Device\n");
        if (node)
            file(QStringLiteral("dev/") + name);
    }

    QTemporaryDir root_;
};

TEST_F(DeviceTree, SerialPortsByIdThenUnlinkedAdaptersThenPortsWithAUart)
{
    file(QStringLiteral("dev/ttyUSB0"));
    file(QStringLiteral("dev/ttyUSB1"));
    file(QStringLiteral("dev/ttyACM0"));
    link(QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0"),
         QStringLiteral("../../ttyUSB0"));
    link(QStringLiteral("dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0"),
         QStringLiteral("../../ttyACM0"));
    link(QStringLiteral("dev/serial/by-id/usb-gone-if00-port0"), QStringLiteral("../../ttyUSB7"));
    file(QStringLiteral("dev/ttyS0"));
    file(QStringLiteral("dev/ttyS1"));
    file(QStringLiteral("dev/ttyS10"));
    file(QStringLiteral("dev/ttyS2"));
    file(QStringLiteral("sys/class/tty/ttyS0/type"), "4\n");
    file(QStringLiteral("sys/class/tty/ttyS1/type"), "0\n"); // no UART behind it
    file(QStringLiteral("sys/class/tty/ttyS2/type"), "4\n");
    file(QStringLiteral("dev/tty0"));

    EXPECT_EQ(findSerialPorts(root_.path()),
              (QStringList{path(QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0")),
                           path(QStringLiteral("dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0")),
                           path(QStringLiteral("dev/ttyUSB1")), path(QStringLiteral("dev/ttyS0")),
                           path(QStringLiteral("dev/ttyS2")), path(QStringLiteral("dev/ttyS10"))}));
}

TEST_F(DeviceTree, SerialPortsWithoutByIdLinks)
{
    file(QStringLiteral("dev/ttyUSB0"));
    file(QStringLiteral("dev/ttyS0"));

    EXPECT_EQ(findSerialPorts(root_.path()),
              (QStringList{path(QStringLiteral("dev/ttyUSB0")), path(QStringLiteral("dev/ttyS0"))}));
}

TEST_F(DeviceTree, CMediaHidrawDevicesByStableLinkElseByNode)
{
    hidraw(QStringLiteral("hidraw0"), "0003:00000D8C:0000013C");            // CM108B, no link
    hidraw(QStringLiteral("hidraw1"), "0003:0000046D:0000C52B");            // a Logitech receiver
    hidraw(QStringLiteral("hidraw2"), "0003:00000D8C:00000012");            // CM108AH, linked
    hidraw(QStringLiteral("hidraw3"), "0003:00000D8C:0000013A", false);     // CM119, node not there yet
    hidraw(QStringLiteral("hidraw4"), "0003:00000C76:00001605");            // SSS1621
    hidraw(QStringLiteral("hidraw5"), "0003:00000D8C:00000014");            // C-Media, outside the family
    link(QStringLiteral("dev/cm108/by-path/pci-0000:00:14.0-usb-0:2:1.3"), QStringLiteral("../../hidraw2"));

    EXPECT_EQ(findCm108Devices(root_.path()),
              (QStringList{path(QStringLiteral("dev/hidraw0")),
                           path(QStringLiteral("dev/cm108/by-path/pci-0000:00:14.0-usb-0:2:1.3")),
                           path(QStringLiteral("dev/hidraw4"))}));
}

TEST_F(DeviceTree, GpioChipsByName)
{
    for (const char* name : {"gpiochip10", "gpiochip0", "gpiochip1", "gpiomem"})
        file(QStringLiteral("dev/") + QLatin1String(name));

    EXPECT_EQ(findGpioChips(root_.path()),
              (QStringList{QStringLiteral("gpiochip0"), QStringLiteral("gpiochip1"), QStringLiteral("gpiochip10")}));
}

// The chips as Setup lists them, read from the emulated chip (preloaded):
// its label before its name, its lines' names, and who holds a line now.
TEST_F(DeviceTree, GpioChipsDescribedByLabelLineNamesAndConsumers)
{
    qputenv("ZARVO_GPIO_CHIP", "zarvo-listed-chip");
    qputenv("ZARVO_GPIO_LABEL", "pinctrl-rp1");
    file(QStringLiteral("dev/gpiochip0"));
    file(QStringLiteral("dev/gpiochip4"));
    const std::unique_ptr<GpioChip> other = GpioChip::open(QStringLiteral("zarvo-listed-chip"));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->requestOutput(22, false, "other-program"));

    const QList<GpioChipChoice> chips = describeGpioChips(root_.path(), [this](const QString& chip) {
        return chip == path(QStringLiteral("dev/gpiochip4")) ? GpioChip::open(QStringLiteral("zarvo-listed-chip"))
                                                            : nullptr;
    });

    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].device.path, path(QStringLiteral("dev/gpiochip0")));
    EXPECT_EQ(chips[0].device.label, QStringLiteral("gpiochip0")); // not opened: no label, no lines
    EXPECT_TRUE(chips[0].lines.isEmpty());
    EXPECT_EQ(chips[1].device.path, path(QStringLiteral("dev/gpiochip4")));
    EXPECT_EQ(chips[1].device.label, QStringLiteral("pinctrl-rp1 (gpiochip4)"));
    EXPECT_EQ(chips[1].label, QStringLiteral("pinctrl-rp1"));
    ASSERT_EQ(chips[1].lines.size(), 64);
    EXPECT_EQ(chips[1].lines[17].name, QStringLiteral("GPIO17"));
    EXPECT_EQ(chips[1].lines[17].consumer, QString());
    EXPECT_EQ(chips[1].lines[22].consumer, QStringLiteral("other-program"));
    qunsetenv("ZARVO_GPIO_LABEL");
    qunsetenv("ZARVO_GPIO_CHIP");
}

// The serial ports as the user reads them: maker and product from udev's
// record of the device (run/udev/data/c<major>:<minor>, "_ENC" values
// decoded), else from its plain values, else the kernel's name; a live
// process's lock file marks the device in use, a stale one does not.
TEST_F(DeviceTree, SerialPortsAreNamedByMakerAndProductAndTheirUseIsTold)
{
    file(QStringLiteral("dev/ttyUSB0"));
    file(QStringLiteral("dev/ttyUSB1"));
    file(QStringLiteral("dev/ttyACM0"));
    file(QStringLiteral("dev/ttyS0"));
    file(QStringLiteral("sys/class/tty/ttyS0/type"), "4\n");
    const QString ftdi = QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0");
    link(ftdi, QStringLiteral("../../ttyUSB0"));
    file(QStringLiteral("sys/class/tty/ttyUSB0/dev"), "188:0\n");
    file(QStringLiteral("run/udev/data/c188:0"),
         "S:serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0\nE:ID_VENDOR=FTDI\n"
         "E:ID_VENDOR_ENC=FTDI\nE:ID_MODEL=FT232R_USB_UART\nE:ID_MODEL_ENC=FT232R\\x20USB\\x20UART\n"
         "E:ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd\n");
    file(QStringLiteral("sys/class/tty/ttyUSB1/dev"), "188:1\n");
    file(QStringLiteral("run/udev/data/c188:1"), "E:ID_VENDOR=Prolific_Technology_Inc.\nE:ID_MODEL=USB-Serial_Controller\n");
    // ttyUSB1 is held by this process; ttyACM0's lock is left by one long gone.
    file(QStringLiteral("run/lock/LCK..ttyUSB1"), QByteArray::number(qint64(::getpid())).rightJustified(10) + "\n");
    file(QStringLiteral("run/lock/LCK..ttyACM0"), "2147483646\n");

    const QList<DeviceChoice> ports = describeSerialPorts(root_.path());
    ASSERT_EQ(ports.size(), 4);
    EXPECT_EQ(ports[0].path, path(ftdi));
    EXPECT_EQ(ports[0].label, "FTDI FT232R USB UART (ttyUSB0)");
    EXPECT_EQ(ports[0].problem, QString());
    EXPECT_EQ(ports[1].path, path(QStringLiteral("dev/ttyACM0")));
    EXPECT_EQ(ports[1].label, "ttyACM0") << "no udev record";
    EXPECT_EQ(ports[1].problem, QString()) << "a stale lock is no use";
    EXPECT_EQ(ports[2].label, "Prolific Technology Inc. USB-Serial Controller (ttyUSB1)");
    EXPECT_EQ(ports[2].problem, QStringLiteral("in use by process %1").arg(::getpid()));
    EXPECT_EQ(ports[3].label, "Serial port (ttyS0)");
    EXPECT_EQ(findOutputChoices(root_.path()).serialDevices.size(), 4);
}

// Lock files come from a folder anyone may write: a FIFO there, a huge
// sparse file and a process number that does not fit neither hold the list
// nor fill memory nor name another process (4294967297 is 1 in 32 bits).
// The advice for a device this user may not open follows the device's own
// group and mode: its group where that may read and write it, else the owner.
TEST(PermissionAdvice, NamesTheDevicesOwnGroupOrItsOwner)
{
    const struct {
        const char* owner;
        const char* group;
        unsigned mode;
        const char* advice;
    } cases[] = {
        {"root", "dialout", 0660,
         "not permitted: join the group dialout (sudo usermod -aG dialout $USER, then log in again)"},
        {"root", "uucp", 0660, "not permitted: join the group uucp (sudo usermod -aG uucp $USER, then log in again)"},
        {"root", "root", 0600,
         "not permitted: /dev/ttyS0 is root:root, mode 0600, so only root may open it; a udev rule can give it a group"},
        {"root", "dialout", 0640,
         "not permitted: /dev/ttyS0 is root:dialout, mode 0640, so only root may open it; a udev rule can give it a "
         "group"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advice);
        EXPECT_EQ(permissionAdvice(QStringLiteral("/dev/ttyS0"), QLatin1String(c.owner), QLatin1String(c.group), c.mode),
                  QLatin1String(c.advice));
    }
}

TEST_F(DeviceTree, LockFilesOfAnyKindNeitherHoldTheListNorNameAnotherProcess)
{
    file(QStringLiteral("dev/ttyUSB0"));
    file(QStringLiteral("dev/ttyUSB1"));
    file(QStringLiteral("dev/ttyUSB2"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("run/lock"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("run/lock/LCK..ttyUSB0"))).constData(), 0600), 0);
    file(QStringLiteral("run/lock/LCK..ttyUSB1"));
    ASSERT_EQ(::truncate(QFile::encodeName(path(QStringLiteral("run/lock/LCK..ttyUSB1"))).constData(),
                         3LL * 1024 * 1024 * 1024),
              0);
    file(QStringLiteral("run/lock/LCK..ttyUSB2"), "4294967297\n");

    // Read on a thread of its own: a list held by the FIFO would hold the test.
    auto described = std::make_shared<std::promise<QList<DeviceChoice>>>();
    std::future<QList<DeviceChoice>> ports = described->get_future();
    std::thread([described, root = root_.path()] { described->set_value(describeSerialPorts(root)); }).detach();
    ASSERT_EQ(ports.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the list is held";
    const QList<DeviceChoice> list = ports.get();
    ASSERT_EQ(list.size(), 3);
    for (const DeviceChoice& port : list)
        EXPECT_EQ(port.problem, QString()) << port.label.toStdString();
}

// CM108 interfaces are named by their USB product, found or not at all.
TEST_F(DeviceTree, Cm108InterfacesAreNamedByTheirUsbProduct)
{
    hidraw(QStringLiteral("hidraw0"), "0003:0000046D:0000C52B"); // a mouse receiver
    hidraw(QStringLiteral("hidraw1"), "0003:00000D8C:0000000C");
    link(QStringLiteral("dev/cm108/by-path/pci-0000:00:14.0-usb-0:2:1.3"), QStringLiteral("../../hidraw1"));
    const QList<DeviceChoice> devices = describeCm108Devices(root_.path());
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].path, path(QStringLiteral("dev/cm108/by-path/pci-0000:00:14.0-usb-0:2:1.3")));
    EXPECT_EQ(devices[0].label, "C-Media Electronics Inc. USB Audio Device (hidraw1)");
    EXPECT_TRUE(describeCm108Devices(path(QStringLiteral("nothing"))).isEmpty());
}

TEST_F(DeviceTree, EmptyTreeOffersNoDevices)
{
    const OutputChoices choices = findOutputChoices(root_.path());
    EXPECT_TRUE(choices.serialPorts.isEmpty());
    EXPECT_TRUE(choices.cm108Devices.isEmpty());
    EXPECT_TRUE(choices.gpioChips.isEmpty());
}

bool hamlibMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libhamlib.so");
}

// Runs in a process of its own, where nothing has loaded Hamlib yet, and
// ends it: exit status 0, or 1 with what went wrong on standard error.
[[noreturn]] void checkRigModelsReadOnceHamlibIsNeeded(const QString& root)
{
    QStringList wrong;
    const OutputChoices before = findOutputChoices(root);
    if (!before.rigModels.isEmpty() || !before.loadRigModels)
        wrong << QStringLiteral("the choices knew the rig models before Hamlib was loaded");
    if (hamlibMapped())
        wrong << QStringLiteral("Hamlib was mapped before anything needed it");

    const QList<RigModel> models = before.loadRigModels ? before.loadRigModels() : QList<RigModel>{};
    if (models.size() < 100)
        wrong << QStringLiteral("loadRigModels gave %1 models").arg(models.size());
    if (!hamlibMapped())
        wrong << QStringLiteral("Hamlib is not mapped after the models were read");

    // Another thread in Hamlib (as a rig call that hangs) holds up nobody
    // who asks for the choices now. The asking runs on a thread of its own,
    // so that a wrong answer is a failure here and not a hang.
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&held, done = release.get_future()] {
        const HamlibAccess access;
        held.set_value();
        done.wait();
    });
    held.get_future().wait();
    auto asked = std::make_shared<std::promise<OutputChoices>>();
    std::future<OutputChoices> answer = asked->get_future();
    std::thread([asked, root] { asked->set_value(findOutputChoices(root)); }).detach();
    if (answer.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        wrong << QStringLiteral("findOutputChoices waited for the thread in Hamlib");
    } else {
        const OutputChoices after = answer.get();
        if (after.loadRigModels || after.rigModels.size() != models.size())
            wrong << QStringLiteral("the second choices did not list the models read once");
    }
    release.set_value();
    holder.join();

    std::fputs(qPrintable(wrong.join(u'\n')), stderr);
    std::_Exit(wrong.isEmpty() ? 0 : 1);
}

// Neither the device lists nor the start of the program load Hamlib; the
// first look at the rig models does, and reads them for the whole process.
TEST_F(DeviceTree, RigModelsAreReadOnceHamlibIsNeededAndThenWithoutWaiting)
{
    // A process of its own (the death test's), whatever ran before here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkRigModelsReadOnceHamlibIsNeeded(root_.path()), ::testing::ExitedWithCode(0), "");
}

TEST(HamlibLibrary, ALibraryThatCannotServeIsAnErrorNamingIt)
{
    struct Case {
        const char* fileName;
        const char* error;
    };
    const Case cases[] = {
        {"libzarvo-no-such-hamlib.so.4",
         "Cannot load Hamlib (libzarvo-no-such-hamlib.so.4): libzarvo-no-such-hamlib.so.4: cannot open "
         "shared object file: No such file or directory"},
        {"libz.so.1", "Cannot load Hamlib (libz.so.1): it has no function rig_get_caps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string error = test::errorOf([&] { HamlibLibrary::open(c.fileName); });
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
    }
}

TEST(RigModels, HamlibsListSortedByMakerThenNameWithDummyAndNetRigctl)
{
    const QList<RigModel> models = findRigModels();
    ASSERT_GT(models.size(), 100);

    const auto has = [&](int model, const char* maker, const char* name) {
        return std::any_of(models.begin(), models.end(), [&](const RigModel& m) {
            return m.model == model && m.maker == QLatin1String(maker) && m.name == QLatin1String(name);
        });
    };
    EXPECT_TRUE(has(1, "Hamlib", "Dummy"));
    EXPECT_TRUE(has(2, "Hamlib", "NET rigctl"));

    EXPECT_TRUE(std::is_sorted(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) {
        const int maker = a.maker.compare(b.maker, Qt::CaseInsensitive);
        return maker != 0 ? maker < 0 : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    }));
    // A second look-up (the dialog opened again) lists each model once.
    QList<int> numbers;
    for (const RigModel& m : findRigModels())
        numbers << m.model;
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(numbers.size(), models.size());
}

} // namespace
} // namespace zarvo
