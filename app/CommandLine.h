// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's command line, read before anything needs a display.
//
//   zarvo              starts the program
//   zarvo -h|--help    prints the version, the options, the settings file this
//                      user's start would use, the keying log's path and
//                      where the driver file is looked for (beside the
//                      executable), and ends with 0
//   zarvo -v|--version prints the version and ends with 0
//   zarvo --log        prints the keying log's path (KeyingLog.h) and ends
//                      with 0
//   zarvo --scale P    starts the program with its window at P percent of
//                      its laid-out size (100, 125, 150, 200 or 300) for this
//                      run, whatever [ZARVO] Scale says (WindowScale.h)
//
// Anything else (an unknown option, an argument) is one line on the error
// stream and the exit code 2. Reading the command line needs no display and
// writes nothing to disk.

#include <array>
#include <optional>
#include <ostream>

namespace zarvo {

// The program's options, the one list that --help prints and that the
// manual page and the README are checked against.
struct CommandLineOption {
    const char* shortName;
    const char* longName;
    const char* description;
    const char* valueName = nullptr; // an option that takes a value
};
inline constexpr std::array<CommandLineOption, 4> kCommandLineOptions{{
    {"h", "help", "Shows this help and ends."},
    {"v", "version", "Shows the version and ends."},
    {"", "log", "Prints the keying log's path and ends."},
    {"", "scale", "Starts with the window at 100, 125, 150, 200 or 300 %.", "percent"},
}};

// What the command line says about a start of the program.
struct StartOptions {
    std::optional<int> windowScale; // --scale's percent
};

// The exit code when the command line is all the program has to do (help,
// version, an error), or nothing when the program starts. Call it before the
// application object exists: while it runs it may create and destroy a
// QCoreApplication of its own.
// `start`, when given, receives the options of a start.
std::optional<int> handleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err,
                                     StartOptions* start = nullptr);

} // namespace zarvo
