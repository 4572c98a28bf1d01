// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A TX inhibit input: a line that forbids transmitting while it is asserted
// (an amplifier's fault or not-ready line, a footswitch, a sequencer's
// interlock). It is a COM entry's CTS, DSR or DCD, or one Linux GPIO line.
//
// An InhibitWatch reads the input on a thread of its own, waiting on the
// device's events where the kernel offers them, and reports every change of
// the asserted state, and an input that cannot be read, through the function
// it was made with. Nothing it does waits on the thread that keys.

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarvo {

enum class ModemInput { Cts, Dsr, Dcd };

struct InhibitSource {
    enum class Kind { None, Serial, Gpio };
    Kind kind = Kind::None;
    int comNumber = 0;                     // Serial: 1 to ComKind::entries (COM8)
    ModemInput modemLine = ModemInput::Cts; // Serial
    QString chip;                          // Gpio
    int line = 0;                          // Gpio: the line's offset
    bool activeLow = false;                // asserted while the line is low
    // Serial: the levels the watch holds RTS and DTR at while it reads the
    // port ([Inhibit] RTS, DTR): off unless the fault contact is fed from one.
    bool rtsOn = false;
    bool dtrOn = false;

    bool none() const { return kind == Kind::None; }
    // For hints and messages: "COM3 CTS", "GPIO gpiochip0 line 17".
    QString name() const;

    friend bool operator==(const InhibitSource&, const InhibitSource&) = default;
};

// The settings file's form, "COM3:CTS", "COM1:DCD" or "GPIO:gpiochip0:17"
// (names in any letter case); the empty text is none. Nothing for a text
// that names no input.
std::optional<InhibitSource> parseInhibitInput(QStringView text, bool activeLow);
// The settings file's form of `source`; empty for none.
QString inhibitInputText(const InhibitSource& source);

class InhibitWatch {
public:
    // Called on the watch's own thread: asserted or not, or with a non-empty
    // error when the input cannot be opened or read (the watch then ends).
    using Report = std::function<void(bool asserted, const std::string& error)>;
    using Factory = std::function<std::unique_ptr<InhibitWatch>(const InhibitSource&, Report)>;

    // Stops reading. Bounded: a thread still held in a device call is left to
    // the end of the process, and its late reports go nowhere.
    virtual ~InhibitWatch() = default;
};

} // namespace zarvo
