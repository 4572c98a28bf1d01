# SPDX-License-Identifier: GPL-3.0-or-later
# The program's version header, its icon (drawn at build time and embedded),
# the driver companion file beside the executable, the install rules and the
# Debian package.
# Included from the top-level CMakeLists.txt once the zarvo target exists.

include(GNUInstallDirs)

# Version: from project(), for every program built on the app library.
configure_file(${PROJECT_SOURCE_DIR}/app/Version.h.in
    ${CMAKE_BINARY_DIR}/generated/Version.h @ONLY)
target_include_directories(zarvo_app PUBLIC ${CMAKE_BINARY_DIR}/generated)

# Icon: tools/render-icon draws MAINICON once per size. The executable carries
# the sizes a window manager asks for; the desktop gets every size, and so
# does the Windows executable's icon resource.
set(ZARVO_ICON_SIZES 32 48 64 128 256)
set(ZARVO_EMBEDDED_ICON_SIZES 32 48 64)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
add_executable(zarvo_render_icon ${PROJECT_SOURCE_DIR}/tools/render-icon.cpp)
target_link_libraries(zarvo_render_icon PRIVATE zarvo_icon)
zarvo_target_warnings(zarvo_render_icon)

set(icon_files ${ZARVO_ICON_SIZES})
list(TRANSFORM icon_files REPLACE "(.+)" "${icon_dir}/zarvo-\\1.png")
set(icon_ico ${icon_dir}/zarvo.ico) # every size, for the Windows executable
# A cross build runs it through its emulator (cmake/arm64.cmake).
add_custom_command(OUTPUT ${icon_files} ${icon_ico}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:zarvo_render_icon> ${icon_dir} ${ZARVO_ICON_SIZES}
    DEPENDS zarvo_render_icon
    COMMENT "Drawing the program icon")

set(embedded_icons ${ZARVO_EMBEDDED_ICON_SIZES})
list(TRANSFORM embedded_icons REPLACE "(.+)" "${icon_dir}/zarvo-\\1.png")
qt_add_resources(zarvo zarvo_icons PREFIX /icons BASE ${icon_dir} FILES ${embedded_icons})

# The start-up check looks for ZLPortIO.sys beside the executable: an empty
# file in the build folder satisfies it (on Linux the file carries no code).
set(driver_file ${CMAKE_BINARY_DIR}/ZLPortIO.sys)
add_custom_command(OUTPUT ${driver_file}
    COMMAND ${CMAKE_COMMAND} -E touch ${driver_file}
    COMMENT "Placing the driver companion file beside the executable")
target_sources(zarvo PRIVATE ${driver_file} ${icon_files})

# Windows has its own install rules, installer and zip.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
    return()
endif()

# Release data for the package's metadata: change with the project version.
set(ZARVO_RELEASE_DATE 2026-12-15)
set(ZARVO_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")
set(ZARVO_HOMEPAGE "https://www.ublo.example/zarvo/")
set(ZARVO_APPSTREAM_ID "example.ublo.zarvo")
set(ZARVO_PACKAGE_MAINTAINER "ZARVO developers <zarvo@ublo.example>" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")

# The Debian release the package is for: the one that builds it, whose
# libraries it links (a cross build links that release's libraries of the
# other architecture). The package's version carries it, as
# 1.0.0.0~deb12: the packages of one version for Debian 12 and 13 have
# names of their own, and the later release's sorts as the newer.
file(STRINGS /etc/os-release os_version_id REGEX "^VERSION_ID=")
string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "\\1" ZARVO_DEBIAN_RELEASE "${os_version_id}")
if(NOT ZARVO_DEBIAN_RELEASE MATCHES "^[0-9]+$")
    message(FATAL_ERROR "/etc/os-release names no Debian release (VERSION_ID), which the package's version and dependencies follow")
endif()
set(ZARVO_DEB_VERSION ${PROJECT_VERSION}~deb${ZARVO_DEBIAN_RELEASE})

# Documentation files, made at build time: the manual page and the Debian
# changelog compressed as Debian wants them (gzip -9, no name or time stamp).
set(package_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarvo.1.in ${package_dir}/zarvo.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${package_dir}/changelog @ONLY)
# The program's description, one text for every place that describes it: the
# summary is the project's description (the desktop entry's comment, the
# AppStream summary, the package's synopsis), and packaging/description.txt
# the long one (the package's and the AppStream description), its paragraphs
# apart by an empty line.
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt ZARVO_LONG_DESCRIPTION)
string(STRIP "${ZARVO_LONG_DESCRIPTION}" ZARVO_LONG_DESCRIPTION)
string(REPLACE "\n" "\n      " ZARVO_APPSTREAM_DESCRIPTION "${ZARVO_LONG_DESCRIPTION}")
string(REPLACE "\n      \n      " "\n    </p>\n    <p>\n      " ZARVO_APPSTREAM_DESCRIPTION
    "${ZARVO_APPSTREAM_DESCRIPTION}")
set(ZARVO_APPSTREAM_DESCRIPTION "<p>\n      ${ZARVO_APPSTREAM_DESCRIPTION}\n    </p>")
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 summary_first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 summary_rest)
string(TOLOWER "${summary_first}" summary_first)
set(ZARVO_PACKAGE_SUMMARY "${summary_first}${summary_rest}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarvo.metainfo.xml.in
    ${package_dir}/${ZARVO_APPSTREAM_ID}.metainfo.xml @ONLY)
set(compressed_docs)
foreach(doc IN ITEMS zarvo.1 changelog)
    add_custom_command(OUTPUT ${package_dir}/${doc}.gz
        COMMAND gzip -9 -n -c ${package_dir}/${doc} > ${package_dir}/${doc}.gz
        DEPENDS ${package_dir}/${doc}
        COMMENT "Compressing ${doc}")
    list(APPEND compressed_docs ${package_dir}/${doc}.gz)
endforeach()
target_sources(zarvo PRIVATE ${compressed_docs})

# Install rules. Every layout has the program's own folder (the executable
# and ZLPortIO.sys, the working directory it starts in), the `zarvo` command
# in bin/ that starts it there, the desktop entry, the icons, the AppStream
# metadata and the manual page, and below the prefix /usr (the Debian package,
# a system install) the CM108 udev rule. The program writes its settings file beside
# the executable where the user may write that folder, and below
# ~/.config otherwise (app/SettingsLocation.h); no settings file is installed.
#
# `make install` and a packager's `cmake --install build --prefix <prefix>`
# install the default layout, whose program folder is ZARVO_INSTALL_DIR below
# the prefix. The Debian package installs the component "deb", left out of
# those installs: the program folder is lib/zarvo below /usr there, with the
# Debian copyright and changelog files.
set(ZARVO_INSTALL_DIR "opt/zarvo" CACHE STRING
    "The program's folder (executable, ZLPortIO.sys, icons): absolute, or relative to the install prefix")

# zarvo_install_layout(<program folder> <stage folder> [<install() options>...])
function(zarvo_install_layout program_dir stage)
    set(only ${ARGN})
    install(TARGETS zarvo RUNTIME DESTINATION ${program_dir} ${only})
    install(FILES ${driver_file} DESTINATION ${program_dir} ${only})
    foreach(size IN LISTS ZARVO_ICON_SIZES)
        install(FILES ${icon_dir}/zarvo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME zarvo.png ${only})
    endforeach()
    install(FILES ${package_dir}/${ZARVO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo ${only})
    install(FILES ${package_dir}/zarvo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${only})
    install(CODE "
        set(zarvo_desktop_template [[${PROJECT_SOURCE_DIR}/packaging/zarvo.desktop.in]])
        set(zarvo_command_template [[${PROJECT_SOURCE_DIR}/packaging/zarvo.command.in]])
        set(zarvo_stage [[${stage}]])
        set(zarvo_description [[${PROJECT_DESCRIPTION}]])
        set(zarvo_program_dir [[${program_dir}]])
        set(zarvo_applications_dir [[${CMAKE_INSTALL_DATADIR}/applications]])
        set(zarvo_bin_dir [[${CMAKE_INSTALL_BINDIR}]])
        set(zarvo_udev_rule [[${PROJECT_SOURCE_DIR}/packaging/60-zarvo-cm108.rules]])
        include([[${PROJECT_SOURCE_DIR}/packaging/InstallLaunchers.cmake]])
    " ${only})
endfunction()

zarvo_install_layout(${ZARVO_INSTALL_DIR} ${package_dir}/stage)

zarvo_install_layout(lib/zarvo ${package_dir}/stage-deb COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${package_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

# The Debian package (`make deb`): the component "deb" installed below /usr,
# stripped, with the shared libraries' packages found by dpkg-shlibdeps, the
# Hamlib library it loads at run time, and the window's font.
#
# cpack installs without building first (`make deb` builds the program
# before): with the install rules depending on the whole build, it would
# build every test program too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Symbols bound at start, as Debian's hardening flags have it.
target_link_options(zarvo PRIVATE LINKER:-z,now)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR UBLO)
set(CPACK_PACKAGE_CONTACT "${ZARVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ZARVO_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${ZARVO_LONG_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${ZARVO_DEB_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is for the architecture its toolchain file names
# (cmake/arm64.cmake); a native build's is the machine's, CPack's default.
# dpkg-shlibdeps finds that architecture's libraries through multiarch.
if(ZARVO_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZARVO_DEB_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZARVO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Named beside what dpkg-shlibdeps finds, by release: the window's font,
# Liberation Sans 2 (fonts-liberation2 in Debian 12, fonts-liberation from
# Debian 13 on), and Hamlib, which is loaded at run time (dlopen of
# libhamlib.so.4), where dpkg-shlibdeps does not see it (libhamlib4t64 from
# Debian 13 on, built for 64-bit time).
if(ZARVO_DEBIAN_RELEASE LESS 13)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, libhamlib4 (>= 4.5)")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation (>= 1:2), libhamlib4t64 (>= 4.5)")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};zarvo;deb;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
