// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name a Windows serial port is opened by, the same for the output, the
// TX inhibit input and Setup's list of devices. CreateFile finds COM1 to
// COM9 by their bare names only for a historical reason: "COM12" fails as a
// file that does not exist, and USB adapters usually get numbers above 9.
// Every COM port is therefore opened as "\\.\COMn", the name of the device
// itself, which holds for every number.
//
// Plain text work, the same on every system, so that it is tested with the
// rest; no regular expression, as it runs on the output's and the inhibit
// input's threads.

#include <QString>

namespace zarvo {

// "COM12", "com12", "COM12:" and "\\.\COM12" (blanks around it ignored)
// give "\\.\COM12"; any other name (a device interface path, a file, a
// Linux device) is given back as it is.
QString windowsSerialPortName(const QString& name);

// The COM number such a name holds ("\\.\COM12", "COM12" -> 12), or 0 when
// it names no COM port.
int windowsComNumber(const QString& name);

} // namespace zarvo
