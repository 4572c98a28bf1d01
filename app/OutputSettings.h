// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The output settings in the settings file: one section per COM entry
// ([COM1] to [COM8]: Line, KeyedLevel, OtherLine) and its device in
// [Devices] (COM1 to COM8; empty for /dev/ttyS<n-1>), [CAT] (Model, Port,
// Speed, and for a rig on a serial port DataBits 7 or 8, StopBits 1 or 2,
// Handshake None, XONXOFF or Hardware, DTR and RTS ON or OFF; 0 or empty:
// the model's own), [CM108] (Device, Pin), [GPIO] (Chip, Line, ActiveLow), and the TX
// watchdog's minutes in [ZARVO] (TxWatchdog).
//
// Reading never fails and never loses one value to another: every key is
// optional, and a missing, unreadable or out-of-range value gives that key's
// default alone (the defaults of OutputSetup.h). Integers follow the file's
// integer rules (StrToIntDef), so "$3" is 3; KeyedLevel, OtherLine and
// ActiveLow follow its boolean rule (any integer but 0 is on). Line reads
// "RTS", "DTR" or "Both" in any letter case. Out of range: Pin outside 1-8,
// Model 0 or below, Speed or a GPIO line offset below 0, an empty Port,
// Device or Chip, and a TX watchdog outside 0 to 1440 minutes (which reads as
// off, as TxWatchdog::limitFrom takes it).
//
// Each kind's keys are read and written by its row of AppOutputKinds.h.
//
// Saving writes every key of every section, so the file lists all of them,
// in one update of the file (IniFile::writeStrings): a crash or a write error
// leaves all the old values or all the new ones. Every other line of the file
// stays as it was.

#include "IniFile.h"
#include "OutputSetup.h"

namespace zarvo {

OutputSetup loadOutputSetup(const IniFile& ini);
void saveOutputSetup(IniFile& ini, const OutputSetup& setup);

// The TX watchdog's minutes ([ZARVO] TxWatchdog): 0 (off) to 1440.
int loadTxWatchdogMinutes(const IniFile& ini);
// The setup and the TX watchdog's minutes in one update of the file; minutes
// are stored as given (a value outside 0 to 1440 reads back as off).
void saveOutputSetup(IniFile& ini, const OutputSetup& setup, int txWatchdogMinutes);

// The settings file's words for the keying line of a COM entry.
QString serialKeyLineName(SerialKeyLine line);

// A COM entry's device as [Devices] or Setup gives it: blanks around it go,
// and "default" (any letter case) is the empty text, /dev/ttyS<n-1>.
QString serialDeviceFrom(const QString& text);

} // namespace zarvo
