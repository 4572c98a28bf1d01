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

// An output that cannot work on this machine as it stands (a parallel port
// without port access). It is a standing condition, not an event: the
// output is "not set up" and its tile and hint say why and how to mend it,
// but no error box comes, for it would come at every start until the user
// chooses another output or gives the access.
class UnavailableError : public Error {
public:
    using Error::Error;
};

} // namespace zarvo
