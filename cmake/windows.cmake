# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with MinGW-w64 on a Debian 12 machine:
# `make windows`, `make test-windows`. The same file configures the Qt kit
# that scripts/windows-qt-kit builds from Debian's qt6-base source, and ZARVO
# against that kit.
#
# Relies on what `scripts/install-deps windows` installs: the MinGW-w64
# compiler with POSIX threads (std::thread, std::mutex), the machine's own Qt
# code generators (moc, rcc, uic from qt6-base-dev-tools), and wine64, which
# runs the Windows programs the build runs itself (the icon renderer, listing
# each test program's tests) and the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZARVO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVO_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW root and from the Qt kit
# (CMAKE_PREFIX_PATH, given by the caller); programs from the machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Qt's tools run on the building machine: its own Qt packages provide them
# and their CMake files.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Programs the build runs itself (the icon renderer) and the tests run under
# wine64, with the Qt kit's and MinGW's libraries found.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
