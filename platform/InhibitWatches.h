// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The watches of a TX inhibit input (InhibitInput.h), each on a thread of
// its own (InhibitWatches.cpp); on Linux (InhibitWatches_linux.cpp; Windows'
// are described in InhibitWatches_win.cpp):
//   - a COM entry's CTS, DSR or DCD: the device is opened without waiting
//     for carrier, its level read with TIOCMGET, and its changes awaited with
//     TIOCMIWAIT, which a signal to the thread ends when the watch stops.
//     A device without modem-line events (a pseudo-terminal) is read every
//     kInputPoll instead.
//   - a GPIO line: requested from libgpiod for both edges, its events
//     awaited in poll() together with the watch's stop.

#include "InhibitInput.h"

#include <QString>

#include <chrono>
#include <functional>

namespace zarvo {

inline constexpr std::chrono::milliseconds kInputPoll{2};

// `serialDevice` names the device behind a COM number, as the serial
// outputs do; it is called on the watch's thread.
InhibitWatch::Factory inhibitWatchFactory(std::function<QString(int comNumber)> serialDevice);

} // namespace zarvo
