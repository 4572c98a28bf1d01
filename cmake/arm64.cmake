# Cross build for Debian's arm64 (64-bit ARM: a Raspberry Pi 3, 4 or 5 on
# Raspberry Pi OS 64-bit or Debian 12) on a Debian 12 machine of another
# architecture: `make deb ARCH=arm64`, `make test ARCH=arm64`.
#
# Relies on what `scripts/install-deps arm64` installs: the cross compiler
# (crossbuild-essential-arm64), the arm64 libraries and their development
# files beside the machine's own (dpkg's multiarch, so no separate system
# root), the machine's own Qt code generators (moc, rcc), and qemu-user, which
# runs the arm64 programs the build runs itself (the icon renderer, listing
# each test program's tests) and, through binfmt_misc, the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# The Debian architecture of what this build makes (the package's
# Architecture field, the libraries dpkg-shlibdeps looks up).
set(ZARVO_DEB_ARCH arm64)

# pkg-config (Hamlib, libgpiod) reads the arm64 libraries' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Qt's tools run on the building machine: its own Qt packages provide them
# and their CMake files.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)
