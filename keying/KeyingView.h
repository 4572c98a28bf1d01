#pragma once

// What the keying engine tells the window, in one value: everything the
// clock field and the controls show, worked out by the engine that keys the
// line, sent at every change and at every tick. The window renders it as it
// is: it formats no time, parses no text and decides nothing, so what the
// field says is what the station does.

#include <QMetaType>
#include <QString>
#include <QTime>

#include <vector>

namespace zarvo {

// The window's controls as the keying engine holds them. List indices are
// -1 while the list has no selected entry.
struct KeyingInputs {
    bool autoPTT = false;
    bool first = false;
    int outputIndex = 0;
    int periodIndex = 1;

    friend bool operator==(const KeyingInputs&, const KeyingInputs&) = default;
};

// The line as its output confirmed it.
enum class ConfirmedLine {
    Released,
    Keyed,
    // The output is being set up, is not set up or is not following: nobody
    // knows the line's level for sure.
    NotKnown,
};

// One output, or the station, in trouble, and why.
struct KeyingTrouble {
    QString output; // "COM1"; empty for none chosen or for the station as a whole
    QString reason; // the hint's line: "COM1 is not set up: ..."
    // While it lasts the station keys nothing, whatever the schedule wants
    // (no output chosen, a step that cannot be keyed or did not follow); an
    // output that is merely not set up is tried again when it is needed.
    bool keysNothing = false;

    friend bool operator==(const KeyingTrouble&, const KeyingTrouble&) = default;
};

struct KeyingView {
    // The time of day of the engine's reading, to the whole second, and its
    // text in the user's long time format (ClockText).
    QTime time;
    QString timeText;

    // The field's colours, white on red when set: the output's confirmed
    // state; while it is in trouble, the state the engine wants.
    bool keyed = false;
    ConfirmedLine line = ConfirmedLine::Released;
    // Each output (or the station) not set up or not following; the field
    // carries its tile while there is one.
    std::vector<KeyingTrouble> troubles;
    // While the TX inhibit input holds the station down: why (the mark's
    // hint line); empty otherwise.
    QString inhibit;
    // When the TX watchdog stopped automatic keying (local time), and the
    // hint's line that says so, its time in the clock text's format; null
    // and empty when it did not, or the operator has acted since.
    QTime watchdogStop;
    QString watchdogHint;
    // Whom the station is keyed for through the rigctl front end ("Keyed
    // for 127.0.0.1:52344"); empty when for no client.
    QString clients;
    KeyingInputs controls;

    // How much of the schedule's current period has passed (the band, 0 to
    // below 1), and what the station does, in words: "Transmitting, 0:12
    // left", "Receiving, next transmission at 12:01:00 (in 0:23)", "TX
    // inhibited: COM3 CTS is asserted", "Auto PTT off".
    double fraction = 0;
    QString words;

    bool trouble() const { return !troubles.empty(); }
    // The troubles' lines, one a line.
    QString troubleHint() const;

    friend bool operator==(const KeyingView&, const KeyingView&) = default;
};

} // namespace zarvo

Q_DECLARE_METATYPE(zarvo::KeyingInputs)
Q_DECLARE_METATYPE(zarvo::KeyingView)
