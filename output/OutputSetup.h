// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What each entry of the output list keys, as the settings file and the
// setup dialog describe it: one member per kind of output that has settings
// (OutputKinds.h). LPT1-LPT3 need nothing beyond their index.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace zarvo {

// The serial lines of one COM entry. The defaults key RTS with keyed = line
// on and hold DTR off.
enum class SerialKeyLine { Rts, Dtr, Both };

struct SerialLineOptions {
    SerialKeyLine line = SerialKeyLine::Rts;
    bool keyedLevel = true;   // the level of a keying line while keyed
    bool otherLineOn = false; // the level held on a line that does not key
    // The device, as [Devices] COM<n> names it; empty: /dev/ttyS<n-1>. The
    // serial component reads it from the settings file at each opening.
    QString device = {};

    friend bool operator==(const SerialLineOptions&, const SerialLineOptions&) = default;
};

struct CatSettings {
    int model = 2;                                  // Hamlib rig model; 2 = rigctld over the network
    QString port = QStringLiteral("localhost:4532"); // a device path, or host:port for a network model
    int speed = 0;                                  // serial speed; 0 = the model's default
    // A rig on a serial port: its line format and control lines; 0 or empty
    // is the model's own. Handshake "None", "XONXOFF" or "Hardware"; DTR and
    // RTS "ON" or "OFF" (Hamlib's data_bits, stop_bits, serial_handshake,
    // dtr_state, rts_state).
    int dataBits = 0; // 7 or 8
    int stopBits = 0; // 1 or 2
    QString handshake = {};
    QString dtrState = {};
    QString rtsState = {};

    friend bool operator==(const CatSettings&, const CatSettings&) = default;
};

struct Cm108Settings {
    QString device = QStringLiteral("/dev/hidraw0");
    int pin = 3; // 1-8

    friend bool operator==(const Cm108Settings&, const Cm108Settings&) = default;
};

struct GpioSettings {
    QString chip = QStringLiteral("gpiochip0");
    int line = 17; // line offset on the chip
    bool activeLow = false;
    // The label of the chip chosen from Setup's list ("pinctrl-rp1"); empty
    // for a chip typed by hand. A chip with this label is opened before the
    // one `chip` names, so a kernel that numbers the chips otherwise keeps
    // the user's choice.
    QString chipLabel = {};

    friend bool operator==(const GpioSettings&, const GpioSettings&) = default;
};

struct OutputSetup {
    std::array<SerialLineOptions, 8> com{}; // COM1-COM8
    CatSettings cat;
    Cm108Settings cm108;
    GpioSettings gpio;

    friend bool operator==(const OutputSetup&, const OutputSetup&) = default;
};

// One rig model as Hamlib lists it.
struct RigModel {
    int model = 0;
    QString maker;
    QString name;
};

// A device as the setup dialog offers it: its path, what the user reads of it
// ("FTDI FT232R USB UART (ttyUSB0)"), and why it may not work now (in use,
// not permitted), with the usual fix; empty when nothing is known against it.
struct DeviceChoice {
    QString path;
    QString label;
    QString problem;
};

// A GPIO chip as the setup dialog offers it: `device` as above (the path
// /dev/gpiochipN, the label "pinctrl-rp1 (gpiochip4)", what keeps the user
// from opening it), the chip's own label, and its lines by offset, each with
// the kernel's name for it ("GPIO17") and who holds it now (its consumer,
// empty when no one does).
struct GpioLineChoice {
    QString name;
    QString consumer;
};
struct GpioChipChoice {
    DeviceChoice device;
    QString label;
    QList<GpioLineChoice> lines = {};
};

// What the setup dialog offers: the rig models Hamlib knows and the devices
// present now, each by its stable name (by-id links for serial adapters).
struct OutputChoices {
    QList<RigModel> rigModels;
    // Set when the rig models are not known yet (rigModels is then empty):
    // reads them. It may wait (Hamlib is loaded first, and another thread
    // may be in a rig call), so it is never called on the window's thread.
    // Raises Error when Hamlib cannot be loaded.
    std::function<QList<RigModel>()> loadRigModels;
    QStringList serialPorts;
    QStringList cm108Devices;
    QStringList gpioChips;
    // The serial ports and CM108 interfaces above, described.
    QList<DeviceChoice> serialDevices = {};
    QList<DeviceChoice> cm108Choices = {};
    QList<GpioChipChoice> gpioChipChoices = {};
    // LPT1 to LPT3: path the register's address ("0x378"), label how it is
    // reached here, problem why it is not and how to mend that.
    QList<DeviceChoice> parallelPorts = {};
    // Setup's Test CAT: reads the rig's frequency and PTT state with the
    // settings given, as the user reads them, keying nothing; raises Error.
    // It may wait (a rig that does not answer), so it is never called on the
    // window's thread.
    std::function<QString(const CatSettings&)> readCat = {};
    // What the CAT page says first about CAT on this system; empty: nothing.
    QString catNote = {};
};

} // namespace zarvo
