// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kinds of output, one row each, in the order of the output list: LPT1
// to LPT3, COM1 to COM8, CAT, CM108, GPIO. The place of an entry in the list
// is its index, which the settings file stores, so rows are only ever added
// at the end.
//
// A row says what the keying engine knows of a kind: its entries' names,
// which part of OutputSetup an entry is set up with, and how its back-end is
// made. The layers above add a row of their own: platform/PttLines.cpp one
// for each kind whose back-end is system code as a whole (makeSystemLine),
// app/AppOutputKinds.cpp one for every kind, in the same order, with its
// settings file section and its setup page. Each table is checked against
// this one when it is compiled. A new kind is its back-end, its settings in
// OutputSetup, one row in each table that concerns it, and its page.

#include "OutputSetup.h"
#include "PttLine.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <tuple>

namespace zarvo {

struct LineParts; // what main makes the back-ends over (PttOutput.h)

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

// The settings column: all entries of a kind set up with one member of
// OutputSetup, each with its own element of an array member, or none.
template <auto member>
bool settingsIn(int, const OutputSetup& a, const OutputSetup& b)
{
    return a.*member != b.*member;
}
template <auto member>
bool entrySettingsIn(int entry, const OutputSetup& a, const OutputSetup& b)
{
    return (a.*member)[std::size_t(entry)] != (b.*member)[std::size_t(entry)];
}
inline bool noSettings(int, const OutputSetup&, const OutputSetup&)
{
    return false;
}

// The factory column (PttOutput.cpp): a parallel port's register, a serial
// component's lines, or a back-end that is system code as a whole, which
// LineParts::systemLines makes.
std::unique_ptr<PttLine> makeLptLine(const LineParts& parts, int index, int entry, const OutputSetup& setup);
std::unique_ptr<PttLine> makeSerialLine(const LineParts& parts, int index, int entry, const OutputSetup& setup);
std::unique_ptr<PttLine> makeSystemLine(const LineParts& parts, int index, int entry, const OutputSetup& setup);

inline constexpr OutputKind kOutputKinds[] = {
    // A parallel port's control register.
    {"LPT", 3, noSettings, makeLptLine},
    // The modem lines of a serial port.
    {"COM", int(std::tuple_size_v<decltype(OutputSetup::com)>), entrySettingsIn<&OutputSetup::com>,
     makeSerialLine},
    // A rig's CAT PTT command through Hamlib.
    {"CAT", 1, settingsIn<&OutputSetup::cat>, makeSystemLine},
    // A C-Media USB sound interface's GPIO pin.
    {"CM108", 1, settingsIn<&OutputSetup::cm108>, makeSystemLine},
    // One Linux GPIO line through libgpiod.
    {"GPIO", 1, settingsIn<&OutputSetup::gpio>, makeSystemLine},
};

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

// Whether the settings that entry `index` is set up with differ between `a`
// and `b`: only such a change needs the entry set up again.
bool outputSettingsDiffer(int index, const OutputSetup& a, const OutputSetup& b);

} // namespace zarvo
