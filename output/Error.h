// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace zarvo {

// The one error type of the program. It is raised where an operation cannot do
// what it was asked (a serial port that will not open, a settings file that
// cannot be written) and caught only by the main window's handler dispatch,
// which shows its message in the error box.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace zarvo
