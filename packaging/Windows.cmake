# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program folder, its installer and its zip (`make windows`),
# included from Packaging.cmake in a build with cmake/windows.cmake.
#
# The folder holds zarvo.exe, ZLPortIO.sys, the Qt libraries and plugins it
# loads and the MinGW runtime libraries, so that it runs as it is, from a
# zip unpacked anywhere or from the installed copy:
#   zarvo-<version>-win64-setup.exe   NSIS installer: Program Files\ZARVO, a
#                                     Start-menu entry, an uninstaller
#   zarvo-<version>-win64.zip         the same folder, for those who do not
#                                     install (settings then stay beside it)

set_target_properties(zarvo PROPERTIES WIN32_EXECUTABLE ON)

# The executable's icon and version information, compiled by windres.
enable_language(RC)
string(REPLACE "." "," zarvo_rc_version "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarvo.rc.in ${CMAKE_BINARY_DIR}/windows/zarvo.rc @ONLY)
target_sources(zarvo PRIVATE ${CMAKE_BINARY_DIR}/windows/zarvo.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/windows/zarvo.rc PROPERTIES OBJECT_DEPENDS ${icon_ico})

# The Qt kit's folder, from the Qt6 package found.
get_filename_component(zarvo_qt_kit "${Qt6_DIR}/../../.." ABSOLUTE)

# The MinGW runtime that the program and Qt link: asked of the compiler.
set(zarvo_runtime_dlls)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The MinGW runtime library ${dll} was not found (scripts/install-deps windows)")
    endif()
    list(APPEND zarvo_runtime_dlls ${path})
endforeach()
set(ZARVO_WINDOWS_RUNTIME_PATH "${zarvo_qt_kit}/bin")
foreach(path IN LISTS zarvo_runtime_dlls)
    get_filename_component(folder ${path} DIRECTORY)
    list(APPEND ZARVO_WINDOWS_RUNTIME_PATH ${folder})
endforeach()
list(REMOVE_DUPLICATES ZARVO_WINDOWS_RUNTIME_PATH)

install(TARGETS zarvo RUNTIME DESTINATION .)
install(FILES ${driver_file} ${zarvo_runtime_dlls}
    ${zarvo_qt_kit}/bin/Qt6Core.dll ${zarvo_qt_kit}/bin/Qt6Gui.dll ${zarvo_qt_kit}/bin/Qt6Widgets.dll
    DESTINATION .)
install(FILES ${zarvo_qt_kit}/plugins/platforms/qwindows.dll DESTINATION platforms)
# The licence travels with the program, as the GPL asks of a copy; so do
# the licences of the libraries it ships, and a notice of which is which.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
if(NOT EXISTS ${zarvo_qt_kit}/notices/source-version)
    message(FATAL_ERROR "The Qt kit ${zarvo_qt_kit} has no notices (scripts/windows-qt-kit writes them)")
endif()
file(STRINGS ${zarvo_qt_kit}/notices/source-version zarvo_qt_source LIMIT_COUNT 1)
set(zarvo_qt_version ${Qt6_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/third-party-notices.txt.in
    ${CMAKE_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt DESTINATION .)
install(FILES ${zarvo_qt_kit}/notices/qt6-base.copyright DESTINATION licences RENAME Qt.txt)
foreach(licence IN ITEMS LGPL-3 GPL-2 GPL-3)
    install(FILES /usr/share/common-licenses/${licence} DESTINATION licences RENAME ${licence}.txt)
endforeach()
# The runtime's licences: Debian's record of the package each library is of.
foreach(path IN LISTS zarvo_runtime_dlls)
    get_filename_component(dll ${path} NAME)
    if(dll STREQUAL "libstdc++-6.dll")
        set(name MinGW-GCC-runtime)
    elseif(dll STREQUAL "libwinpthread-1.dll")
        set(name MinGW-w64)
    else()
        continue() # of the same package as libstdc++-6.dll
    endif()
    file(REAL_PATH ${path} path)
    execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ":.*" "" package "${owner}")
    if(failed OR NOT EXISTS /usr/share/doc/${package}/copyright)
        message(FATAL_ERROR "No Debian copyright file for ${path}")
    endif()
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licences RENAME ${name}.txt)
endforeach()
install(DIRECTORY ${zarvo_qt_kit}/plugins/styles/ DESTINATION styles OPTIONAL)

set(zarvo_windows_name zarvo-${PROJECT_VERSION}-win64)
set(zarvo_stage ${CMAKE_BINARY_DIR}/windows/${zarvo_windows_name})
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarvo.nsi.in ${CMAKE_BINARY_DIR}/windows/zarvo.nsi @ONLY)

# The program folder staged, then packed twice. NSIS's 64-bit Unicode stub,
# as a 32-bit one does not start under wine64.
add_custom_target(zarvo_windows_packages
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zarvo_stage}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${zarvo_stage} --strip
    COMMAND ${CMAKE_COMMAND} -DSTRIP=${CMAKE_STRIP} -DFOLDER=${zarvo_stage}
            -P ${CMAKE_CURRENT_LIST_DIR}/StripLibraries.cmake
    COMMAND makensis -V2 ${CMAKE_BINARY_DIR}/windows/zarvo.nsi
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/windows
            ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${zarvo_windows_name}.zip --format=zip ${zarvo_windows_name}
    DEPENDS zarvo
    COMMENT "Packing ${zarvo_windows_name}-setup.exe and ${zarvo_windows_name}.zip"
    VERBATIM)
