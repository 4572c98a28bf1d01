#pragma once

// The program's command line, read before anything needs a display.
//
//   zarvo              starts the program
//   zarvo -h|--help    prints the version, the options, the settings file this
//                      user's start would use, the keying log's path and
//                      where the driver file is looked for (the working
//                      directory), and ends with 0
//   zarvo -v|--version prints the version and ends with 0
//   zarvo --log        prints the keying log's path (KeyingLog.h) and ends
//                      with 0
//
// Anything else (an unknown option, an argument) is one line on the error
// stream and the exit code 2. Reading the command line needs no display and
// writes nothing to disk.

#include <optional>
#include <ostream>

namespace zarvo {

// The exit code when the command line is all the program has to do (help,
// version, an error), or nothing when the program starts. Call it before the
// application object exists: while it runs it may create and destroy a
// QCoreApplication of its own.
std::optional<int> handleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace zarvo
