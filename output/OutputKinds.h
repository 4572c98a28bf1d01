// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kinds of output, one row each, in the order of the output list: LPT1
// to LPT3, COM1 to COM8, CAT, CM108, GPIO. The place of an entry in the list
// is its index, which the settings file stores, so a kind is only ever added
// at the end of OutputKindList.
//
// A kind's row is one struct here, with its settings beside it. It says
// everything the program knows of the kind: its entries' name and number,
// its member of OutputSetup (settings()), the settings file's section that
// keeps it, and how its back-end is made. What the layers above give it the
// row declares, and the kind's own files there define:
//   - systemLine(), a back-end that is system code as a whole: the kind's
//     back-end file in platform/ (one per system where the systems differ);
//   - load() and save(), its keys in the settings file, and makePage(), its
//     page of the setup dialog: the kind's page file in app/.
// Each layer makes its table from OutputKindList as it is compiled
// (kOutputKinds below, makePttLine in platform/PttLines.cpp, kAppOutputKinds
// in app/AppOutputKinds.cpp), so no table can leave a kind out or take one
// for another, and a function that a row declares and no file defines fails
// the program's link. This layer only names the window's types; it never
// uses them.
//
// A new kind is its settings and its row here, its back-end file and its
// page file (README, "For developers").

#include "PttLine.h"

#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>

namespace zarvo {

struct LineParts;     // what main makes the back-ends over (PttOutput.h)
struct OutputChoices; // what the setup dialog offers (OutputSetup.h)
struct OutputSetup;
class IniFile;        // the settings file (app/IniFile.h)
struct IniValue;
class OutputPage;     // a page of the setup dialog (app/OutputPage.h)

// The back-ends this layer makes itself, over LineParts (OutputKinds.cpp):
// a parallel port's register and a serial component's lines. `entry` is the
// entry's place among its kind's (COM3: 2).
std::unique_ptr<PttLine> makeLptLine(const LineParts& parts, int entry, const OutputSetup& setup);
std::unique_ptr<PttLine> makeSerialLine(const LineParts& parts, int entry, const OutputSetup& setup);

// The functions a row declares for the window's layer, for a kind with
// settings. load() reads the keys of entry `entry` (0 for the first) from
// `section` into `setup`, which holds the defaults: a key that is missing,
// unreadable or out of range keeps its default, and no other key is lost
// with it. save() adds every key of entry `entry` to `values`.
//   static void load(const IniFile& ini, const QString& section, int entry, OutputSetup& setup);
//   static void save(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values);
// Every kind has a page: makePage() makes it, for its caller to own.
//   static OutputPage* makePage(const OutputChoices& choices);

// LPT1 to LPT3: a parallel port's control register (LptLine.h). No
// settings beyond the entry's index, so no section.
struct LptKind {
    static constexpr std::string_view name = "LPT";
    static constexpr int entries = 3;
    static constexpr auto makeLine = makeLptLine;
    static OutputPage* makePage(const OutputChoices& choices); // app/ParallelPage.cpp
};

// COM1 to COM8: the modem lines of a serial port (SerialLine.h), in the
// sections [COM1] to [COM8], their devices in [Devices].
//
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

struct ComKind {
    static constexpr std::string_view name = "COM";
    static constexpr int entries = 8;
    static constexpr const char* section = "COM";
    static constexpr auto makeLine = makeSerialLine;
    using Settings = std::array<SerialLineOptions, entries>; // one element per entry
    static auto& settings(auto& setup) { return setup.com; }
    // app/SerialPage.cpp
    static void load(const IniFile& ini, const QString& section, int entry, OutputSetup& setup);
    static void save(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values);
    static OutputPage* makePage(const OutputChoices& choices);
};

// CAT: a rig's CAT PTT command through Hamlib, in [CAT].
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

struct CatKind {
    static constexpr std::string_view name = "CAT";
    static constexpr int entries = 1;
    static constexpr const char* section = "CAT";
    using Settings = CatSettings;
    static auto& settings(auto& setup) { return setup.cat; }
    // platform/HamlibCatKeying.cpp
    static std::unique_ptr<PttLine> systemLine(const OutputSetup& setup);
    // app/CatPage.cpp
    static void load(const IniFile& ini, const QString& section, int entry, OutputSetup& setup);
    static void save(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values);
    static OutputPage* makePage(const OutputChoices& choices);
};

// CM108: a C-Media USB sound interface's GPIO pin, in [CM108].
struct Cm108Settings {
    QString device = QStringLiteral("/dev/hidraw0");
    int pin = 3; // 1-8

    friend bool operator==(const Cm108Settings&, const Cm108Settings&) = default;
};

struct Cm108Kind {
    static constexpr std::string_view name = "CM108";
    static constexpr int entries = 1;
    static constexpr const char* section = "CM108";
    using Settings = Cm108Settings;
    static auto& settings(auto& setup) { return setup.cm108; }
    // platform/Cm108Report.cpp
    static std::unique_ptr<PttLine> systemLine(const OutputSetup& setup);
    // app/Cm108Page.cpp
    static void load(const IniFile& ini, const QString& section, int entry, OutputSetup& setup);
    static void save(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values);
    static OutputPage* makePage(const OutputChoices& choices);
};

// GPIO: one Linux GPIO line through libgpiod, in [GPIO].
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

struct GpioKind {
    static constexpr std::string_view name = "GPIO";
    static constexpr int entries = 1;
    static constexpr const char* section = "GPIO";
    using Settings = GpioSettings;
    static auto& settings(auto& setup) { return setup.gpio; }
    // platform/GpioLine.cpp, GpioLine_win.cpp
    static std::unique_ptr<PttLine> systemLine(const OutputSetup& setup);
    // app/GpioPage.cpp
    static void load(const IniFile& ini, const QString& section, int entry, OutputSetup& setup);
    static void save(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values);
    static OutputPage* makePage(const OutputChoices& choices);
};

// What each entry of the output list keys, as the settings file and the
// setup dialog describe it: one member per kind with settings, which its
// row's settings() names.
struct OutputSetup {
    ComKind::Settings com{}; // COM1-COM8
    CatSettings cat;
    Cm108Settings cm108;
    GpioSettings gpio;

    friend bool operator==(const OutputSetup&, const OutputSetup&) = default;
};

template <class... Kinds>
struct KindList {};

// The output list, kind by kind.
using OutputKindList = KindList<LptKind, ComKind, CatKind, Cm108Kind, GpioKind>;

// A table of one row per kind, in the list's order: `rowOf` is a lambda
// template that makes a kind's row of that table, []<class Kind>() {...}.
template <class Row, class RowOf>
constexpr auto kindTable(RowOf rowOf)
{
    return [&]<class... Kinds>(KindList<Kinds...>) {
        return std::array<Row, sizeof...(Kinds)>{rowOf.template operator()<Kinds>()...};
    }(OutputKindList{});
}

// Whether `Kind` has settings, and whether it has a back-end of the system's.
template <class Kind>
constexpr bool kHasSettings = requires(const OutputSetup& setup) { Kind::settings(setup); };
template <class Kind>
constexpr bool kMadeBySystem = requires(const OutputSetup& setup) { Kind::systemLine(setup); };

// This layer's table of the kinds.
struct OutputKind {
    // The entries' name: "COM" names COM1 to COM8; the one entry of a kind
    // of one is named by it alone ("CAT").
    std::string_view name;
    int entries = 1;
    // Whether entry `entry` (0 for the first) is set up with settings that
    // differ between `a` and `b`: only such a change sets it up again.
    bool (*settingsDiffer)(int entry, const OutputSetup& a, const OutputSetup& b) = nullptr;
    // The back-end of entry `entry`, the list's entry `index`, for `setup`.
    std::unique_ptr<PttLine> (*makeLine)(const LineParts& parts, int index, int entry,
                                         const OutputSetup& setup) = nullptr;
};

// The factory of a back-end that is system code as a whole, which
// LineParts::systemLines makes (OutputKinds.cpp).
std::unique_ptr<PttLine> makeSystemLine(const LineParts& parts, int index, int entry, const OutputSetup& setup);

template <class Kind>
bool kindSettingsDiffer(int entry, const OutputSetup& a, const OutputSetup& b)
{
    if constexpr (!kHasSettings<Kind>)
        return false;
    else if constexpr (Kind::entries > 1)
        return Kind::settings(a)[std::size_t(entry)] != Kind::settings(b)[std::size_t(entry)];
    else
        return Kind::settings(a) != Kind::settings(b);
}

template <class Kind>
std::unique_ptr<PttLine> makeKindLine(const LineParts& parts, int, int entry, const OutputSetup& setup)
{
    return Kind::makeLine(parts, entry, setup);
}

inline constexpr auto kOutputKinds = kindTable<OutputKind>([]<class Kind>() {
    static_assert(kMadeBySystem<Kind> != requires { Kind::makeLine; },
                  "a kind's back-end is made either here or by the system");
    static_assert(Kind::entries >= 1 && Kind::entries <= 99, "a kind has one to 99 entries");
    if constexpr (kMadeBySystem<Kind>)
        return OutputKind{Kind::name, Kind::entries, kindSettingsDiffer<Kind>, makeSystemLine};
    else
        return OutputKind{Kind::name, Kind::entries, kindSettingsDiffer<Kind>, makeKindLine<Kind>};
});

// The place of `Kind` in the list, and its row of kOutputKinds.
template <class Kind>
constexpr std::size_t kindPosition()
{
    return []<class... Kinds>(KindList<Kinds...>) {
        std::size_t position = 0;
        const bool found = ((std::is_same_v<Kind, Kinds> || (++position, false)) || ...);
        return found ? position : sizeof...(Kinds);
    }(OutputKindList{});
}
template <class Kind>
constexpr const OutputKind& outputKindRow()
{
    return kOutputKinds[kindPosition<Kind>()];
}

constexpr int kPortCount = [] {
    int count = 0;
    for (const OutputKind& kind : kOutputKinds)
        count += kind.entries;
    return count;
}();

constexpr bool isOutputIndex(int index) { return index >= 0 && index < kPortCount; }

// The row named `name`; null when there is none.
constexpr const OutputKind* findOutputKind(std::string_view name)
{
    for (const OutputKind& kind : kOutputKinds) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

// The index of the first entry of the kind in row `row` of kOutputKinds.
constexpr int firstIndexOfRow(std::size_t row)
{
    int first = 0;
    for (std::size_t before = 0; before < row && before < kOutputKinds.size(); ++before)
        first += kOutputKinds[before].entries;
    return first;
}
template <class Kind>
constexpr int firstIndexOf()
{
    return firstIndexOfRow(kindPosition<Kind>());
}
// `kind` is a row of kOutputKinds.
inline int firstIndexOf(const OutputKind& kind)
{
    return firstIndexOfRow(std::size_t(&kind - kOutputKinds.data()));
}

// The index of the first entry of the kind named `name`; -1 when there is
// none.
constexpr int firstIndexOf(std::string_view name)
{
    int first = 0;
    for (const OutputKind& kind : kOutputKinds) {
        if (kind.name == name)
            return first;
        first += kind.entries;
    }
    return -1;
}

// Where the list's entry `index` is: its kind's row, null for an index
// outside the list, and its place among that kind's entries (COM3: 2).
struct OutputPlace {
    const OutputKind* kind = nullptr;
    int entry = 0;
};
constexpr OutputPlace outputPlace(int index)
{
    if (index < 0)
        return {};
    for (const OutputKind& kind : kOutputKinds) {
        if (index < kind.entries)
            return {&kind, index};
        index -= kind.entries;
    }
    return {};
}

// The entry's name in the output list: "LPT1", "COM3", "CAT", ...; "" for an
// index outside the list.
const char* outputName(int index);

// The whole list for a message, kind by kind: "LPT1-LPT3, COM1-COM8, CAT,
// CM108 or GPIO".
QString outputListText();

// Whether the settings that entry `index` is set up with differ between `a`
// and `b`: only such a change needs the entry set up again.
bool outputSettingsDiffer(int index, const OutputSetup& a, const OutputSetup& b);

} // namespace zarvo
