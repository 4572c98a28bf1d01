# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for the Windows build, compiled from Debian's googletest source
# package (ZARVO_GOOGLETEST_SOURCE, fetched by `scripts/windows-qt-kit
# googletest`), as Debian packages no MinGW build of it. Gives the targets
# GTest::gtest and GTest::gmock that the tests link, and GTest_FOUND.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZARVO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own CMake files name them GTest::gtest and GTest::gmock already.
set(GTest_FOUND TRUE)
