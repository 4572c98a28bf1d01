# SPDX-License-Identifier: GPL-3.0-or-later
# What the cross builds for Debian's ARM architectures share
# (cmake/arm64.cmake, cmake/armhf.cmake), on a Debian 12 or 13 machine of
# another architecture. The including file sets ZARVO_DEB_ARCH (the Debian
# architecture), CMAKE_SYSTEM_PROCESSOR, zarvo_cross_triplet (the GNU triplet,
# also the multiarch folder) and zarvo_cross_emulator (qemu-user's program).
#
# Relies on what `scripts/install-deps <arch>` installs: the cross compiler
# (crossbuild-essential-<arch>), that architecture's libraries and their
# development files beside the machine's own (dpkg's multiarch, so no
# separate system root), the machine's own Qt code generators (moc, rcc), and
# qemu-user, which runs the programs the build runs itself (the icon
# renderer, listing each test program's tests) and, through binfmt_misc, the
# tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${zarvo_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${zarvo_cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${zarvo_cross_triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR ${zarvo_cross_emulator})

# pkg-config (Hamlib, libgpiod) reads that architecture's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${zarvo_cross_triplet}/pkgconfig:/usr/share/pkgconfig)

# Qt's tools run on the building machine: its own Qt packages provide them
# and their CMake files.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)
