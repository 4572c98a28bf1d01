# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for Debian's armhf (32-bit ARMv7 with hardware floating point:
# a Raspberry Pi 2 v1.1, 3, 4 or 5 on Raspberry Pi OS 32-bit, or Debian 12 or
# 13): `make deb ARCH=armhf`, `make test ARCH=armhf`. Debian's armhf does not
# run on ARMv6 (Raspberry Pi 1 and Zero). The rest is cmake/DebianCross.cmake.

# The Debian architecture of what this build makes (the package's
# Architecture field, the libraries dpkg-shlibdeps looks up).
set(ZARVO_DEB_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(zarvo_cross_triplet arm-linux-gnueabihf)
set(zarvo_cross_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
