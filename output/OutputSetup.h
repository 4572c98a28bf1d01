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

    friend bool operator==(const SerialLineOptions&, const SerialLineOptions&) = default;
};

struct CatSettings {
    int model = 2;                                  // Hamlib rig model; 2 = rigctld over the network
    QString port = QStringLiteral("localhost:4532"); // a device path, or host:port for a network model
    int speed = 0;                                  // serial speed; 0 = the model's default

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
};

} // namespace zarvo
