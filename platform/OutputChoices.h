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
//   - GPIO chips by their names (gpiochipN), as GpioLine looks them up.

#include "OutputSetup.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zarvo {

// Every model in Hamlib's list, sorted by maker, then name, then number.
// Takes a HamlibAccess, which loads Hamlib and reads the list the first time
// in the process: it may wait for a rig call of another thread. Raises Error
// when Hamlib cannot be loaded.
QList<RigModel> findRigModels();

QStringList findSerialPorts(const QString& root = QStringLiteral("/"));
QStringList findCm108Devices(const QString& root = QStringLiteral("/"));
QStringList findGpioChips(const QString& root = QStringLiteral("/"));

// All of the above, without waiting for Hamlib: the rig models when this
// process has read them, else findRigModels as the choices' loadRigModels.
// Neither loads Hamlib nor takes a HamlibAccess.
OutputChoices findOutputChoices(const QString& root = QStringLiteral("/"));

} // namespace zarvo
