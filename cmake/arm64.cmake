# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for Debian's arm64 (64-bit ARM: a Raspberry Pi 3, 4 or 5 on
# Raspberry Pi OS 64-bit, or Debian 12 or 13): `make deb ARCH=arm64`,
# `make test ARCH=arm64`. The rest is cmake/DebianCross.cmake.

# The Debian architecture of what this build makes (the package's
# Architecture field, the libraries dpkg-shlibdeps looks up).
set(ZARVO_DEB_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zarvo_cross_triplet aarch64-linux-gnu)
set(zarvo_cross_emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
