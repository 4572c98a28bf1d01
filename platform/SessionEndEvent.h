// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What SessionEnd gives the keying engine's wait on Windows, where there are
// no signals to write into a pipe: an auto-reset event set at each ending
// that reaches the program, and the ending's number.

namespace zarvo {

// The event (a HANDLE) while a SessionEnd exists, else null.
void* sessionEndingEvent();

// The number of the ending that set the event (SIGINT for Ctrl+C, SIGTERM
// for the end of the session, a closed console or Ctrl+Break), or 0; taking
// it clears it.
int takeSessionEnding();

} // namespace zarvo
