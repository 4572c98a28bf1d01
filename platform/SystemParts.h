// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's own half of the program's platform interfaces, made once at
// start by the executable's main: each system's file (SystemParts_linux.cpp,
// SystemParts_win.cpp) makes its real back-ends, so that main names no
// system-specific class.

#include "ClockSyncView.h"
#include "EngineWait.h"
#include "OutputSetup.h"
#include "PttOutput.h"

#include <QString>

#include <memory>

namespace zarvo {

class SessionEnd;

// Parallel-port access for the whole run: made before the window exists,
// destroyed after it is gone.
std::unique_ptr<PortIo> makePortIo();

// The keying engine's wait, woken also by the program's ends that
// `sessionEnd` watches.
std::unique_ptr<EngineWait> makeEngineWait(const SessionEnd& sessionEnd);

// The system's view of the clock's synchronisation.
std::unique_ptr<ClockSyncSource> makeClockSync();

// What the output setup offers now (OutputChoices.h), with the parallel
// ports as `io`, made by makePortIo(), reaches them.
OutputChoices findSystemOutputChoices(const PortIo& io);

// The version of Hamlib as this process has loaded it ("Hamlib 4.5.4"), for
// About; empty while it has not (Hamlib is loaded at the first CAT use), and
// where the program does not load Hamlib.
QString loadedHamlibVersion();

// Gives standard output and standard error to the console the program was
// started from where the system starts a windowed program without them
// (Windows), so that what the command line prints (--help, --version, --log,
// an error) is seen there. Streams already redirected stay as they are.
void useParentConsole();

} // namespace zarvo
