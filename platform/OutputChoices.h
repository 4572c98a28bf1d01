// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the output setup offers: the rig models Hamlib knows and the devices
// present now. Each device source reads the file system below a root folder
// ("/" for the real system), so that a test can point it at a tree of its
// own; the paths it returns are below that root.
//
// Devices are listed by the most stable name there is:
//   - serial ports by their /dev/serial/by-id links (they name the adapter
//     and survive replugging); then the ttyUSB/ttyACM devices no such link
//     names, and the ttyS ports that have a UART behind them
//     (/sys/class/tty/ttySN/type other than 0; every PC has ttyS0-3 nodes);
//   - C-Media hidraw devices (found by their HID_ID in
//     /sys/class/hidraw/hidrawN/device/uevent) by the /dev/cm108/by-path links
//     that packaging/60-zarvo-cm108.rules makes (the USB port they are
//     plugged into), else by /dev/hidrawN, whose number changes with the
//     order devices come up in;
//   - GPIO chips by their names (gpiochipN), as GpioLine looks them up, and
//     described by their labels, which survive a renumbering.

#include "GpioChip.h"
#include "LinuxPortIo.h"
#include "OutputSetup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zarvo {

// Sorts `models` by maker, then name, then number, letter case aside: the
// order Setup's list shows them in, whoever gave them.
void sortRigModels(QList<RigModel>& models);

// Every model in Hamlib's list, sorted by maker, then name, then number.
// Takes a HamlibAccess, which loads Hamlib and reads the list the first time
// in the process: it may wait for a rig call of another thread. Raises Error
// when Hamlib cannot be loaded.
QList<RigModel> findRigModels();

QStringList findSerialPorts(const QString& root = QStringLiteral("/"));
QStringList findCm108Devices(const QString& root = QStringLiteral("/"));
QStringList findGpioChips(const QString& root = QStringLiteral("/"));

// The serial ports of findSerialPorts, described: the maker and product that
// udev recorded for the device (run/udev/data/c<major>:<minor>, the numbers
// from sys/class/tty/<name>/dev), then the kernel's name: "FTDI FT232R USB
// UART (ttyUSB0)"; "Serial port (ttyS0)" for a UART of the machine. A device
// is in use while a live process holds its lock file (run/lock/LCK..<name>,
// as Qt's serial port makes it), and not permitted when this process may
// not open it for writing.
QList<DeviceChoice> describeSerialPorts(const QString& root = QStringLiteral("/"));

// What to do about a device this user may not open, from the device's owner,
// group and permission bits: join its group where the group may read and
// write it ("not permitted: join the group dialout (sudo usermod -aG dialout
// $USER, then log in again)"); else it is its owner's alone ("not permitted:
// /dev/ttyS0 is root:root, mode 0600, so only root may open it; a udev rule
// can give it a group").
QString permissionAdvice(const QString& path, const QString& owner, const QString& group, unsigned mode);
// The CM108 interfaces of findCm108Devices, named by their USB product
// (HID_NAME in sys/class/hidraw/<name>/device/uevent): "C-Media Electronics
// Inc. USB Audio Device (hidraw1)"; not permitted as above.
QList<DeviceChoice> describeCm108Devices(const QString& root = QStringLiteral("/"));
// The GPIO chips of findGpioChips (dev/gpiochipN below root), each with its
// label and lines as `open` reads them from the chip: "pinctrl-rp1
// (gpiochip4)", "GPIO17", "in use by" its consumer. A chip this user may not
// open is listed with its group's advice (the group of a Raspberry Pi's
// chips is gpio) and without lines. `open` is given the device's path; the
// default checks it is a GPIO chip (notAGpioChip) before GpioChip::open.
QList<GpioChipChoice> describeGpioChips(
    const QString& root = QStringLiteral("/"),
    const std::function<std::unique_ptr<GpioChip>(const QString& path)>& open = {});
// LPT1 to LPT3 as `io` set them up.
QList<DeviceChoice> describeParallelPorts(const LinuxPortIo& io);

// Test CAT's reading (OutputChoices::readCat): "14.074000 MHz, PTT off", or
// "14.074000 MHz; it cannot tell its PTT state (feature not available)".
// Loads Hamlib, opens the rig and may wait as HamlibCatLine::readState does.
QString readCatState(const CatSettings& settings);

// All of the above, without waiting for Hamlib: the rig models when this
// process has read them, else findRigModels as the choices' loadRigModels.
// Neither loads Hamlib nor takes a HamlibAccess.
OutputChoices findOutputChoices(const QString& root = QStringLiteral("/"));

} // namespace zarvo
