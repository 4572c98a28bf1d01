# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's tests (`make test-windows`), run under wine64: ctest
# starts each test program through the toolchain file's emulator
# (scripts/wine-run). One test per program: listing each program's cases
# would start Wine once more for every program.
#
# - the schedule, keying controller and engine, output and window tests, on
#   Qt's offscreen platform, and those of the Windows wait, settings
#   location, CAT line, inhibit input and serial port (windows/test_*.cpp), the CAT
#   line beside a real rigctld, and zarvo.exe's icon and version resources;
# - EndToEnd.WindowsCom1: zarvo.exe on a virtual display keys COM1, which the
#   Wine prefix maps to a pseudo-terminal, at real period boundaries, seen
#   through the modem-line shim preloaded into Wine;
# - Install.WindowsInstaller: the installer installs silently, the program
#   starts from its Start-menu entry and keys COM1 as above, the uninstaller
#   removes it.
#
# Left out, as they test Linux system code or run Linux tools: the tests of
# the Linux platform pieces (timerfd wait, serial ports, CM108, GPIO, Hamlib
# through its library, port I/O, clock sync, output choices), the setup
# dialog's with the real Hamlib (test_setup_dialog_hamlib), the settings
# file's hardening and Free Pascal tests, the command line's, the Linux
# end-to-end, install and package tests, and test_window_looks (below).
set(windows_tests_of_zarvo_keying
    test_clock_text test_keying_controller test_keying_controls test_keying_engine test_keying_log_win
    test_keying_recorder test_line_view test_ptt_output test_schedule test_system_clock test_test_ptt
    test_transmitter)
set(windows_tests_of_zarvo_platform
    test_hamlib_line_win test_inhibit_watch_win test_serial_port_name test_serial_port_win test_waitable_timer_wait)
set(windows_tests_of_zarvo_app
    test_executable_win test_main_window test_output_kinds test_output_settings test_settings_location_win
    test_setup_dialog
    test_sync_mark test_tx_watchdog)
set(windows_tests_of_zarvo_icon test_main_icon)

# Cases that hold for Linux only, left out of their programs here (`make
# test-windows` names them): the window's and the icon's measures with the
# fonts Debian installs (Liberation Sans, DejaVu Sans, WenQuanYi), which a
# Wine prefix does not have, the Linux name of a COM port's device, and the
# keying log viewer's Open Folder through a stand-in for xdg-open.
# test_window_looks is all such measures and is left out whole.
set(windows_skipped_test_main_window
    MainWindowTest.DevicesSectionNamesTheSerialDevice:MainWindowTest.TheKeyingLogDialogShowsTheLastLinesAndFollowsNewOnes)
set(windows_skipped_test_main_icon MainIcon.FiveBlackLettersFillTheWidthWithinTheMarginsAtEverySize)
set(windows_skipped_test_sync_mark ClockMarksTest.MarksAndBandHideNoPixelOfTheTimeText)

# Programs started by a script of their own, which runs them under Wine:
# the CAT line's tests need a real rigctld beside them, the inhibit input's
# a pseudo-terminal and the modem-line shim, the serial port's a Wine prefix
# of its own whose COM12 is such a pseudo-terminal, the engine's wait a Wine
# prefix of its own whose wall clock it steps.
set(windows_launcher_test_hamlib_line_win ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_rigctld.sh)
set(windows_launcher_test_inhibit_watch_win ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_modem_lines.sh)
set(windows_launcher_test_serial_port_win ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_com12.sh)
set(windows_launcher_test_waitable_timer_wait ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_clock_step.sh)

foreach(qt Core Gui Widgets)
    string(TOLOWER ${qt} part)
    add_library(zarvo_test_main_${part} STATIC support/TestMain.cpp)
    target_link_libraries(zarvo_test_main_${part} PUBLIC Qt6::${qt} GTest::gtest)
endforeach()
set(test_main_of_zarvo_keying zarvo_test_main_core)
set(test_main_of_zarvo_platform zarvo_test_main_core)
set(test_main_of_zarvo_icon zarvo_test_main_gui)
set(test_main_of_zarvo_app zarvo_test_main_widgets)

add_custom_target(zarvo_tests)
foreach(library zarvo_keying zarvo_platform zarvo_app zarvo_icon)
    foreach(name IN LISTS windows_tests_of_${library})
        # The Windows halves' own tests live in windows/, away from the
        # Linux build's list of tests.
        set(source ${name}.cpp)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/windows/${name}.cpp)
            set(source windows/${name}.cpp)
        endif()
        add_executable(${name} ${source})
        add_dependencies(zarvo_tests ${name})
        target_link_libraries(${name} PRIVATE ${library} ${test_main_of_${library}}
            GTest::gtest GTest::gmock Qt6::Test)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        zarvo_target_warnings(${name})
        set(arguments)
        if(windows_skipped_${name})
            set(arguments --gtest_filter=-${windows_skipped_${name}})
        endif()
        if(windows_launcher_${name})
            add_test(NAME Windows.${name}
                COMMAND ${windows_launcher_${name}} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:${name}> ${arguments})
        else()
            add_test(NAME Windows.${name} COMMAND ${name} ${arguments})
        endif()
        # British English: the system's long time format is then 24-hour,
        # as the tests' texts are (Wine takes its locale from LANG).
        set_tests_properties(Windows.${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=en_GB.UTF-8;LC_ALL=en_GB.UTF-8")
    endforeach()
endforeach()

target_link_libraries(test_hamlib_line_win PRIVATE ws2_32)
# The executable's icon and version resources, read from the built zarvo.exe.
target_link_libraries(test_executable_win PRIVATE version)
target_compile_definitions(test_executable_win PRIVATE ZARVO_EXECUTABLE="$<TARGET_FILE:zarvo>")
add_dependencies(test_executable_win zarvo)

# The manual page and the README, checked against the options and the keys
# (Wine reads the source folder through its drive Z:).
target_compile_definitions(test_output_settings PRIVATE ZARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_test(NAME EndToEnd.WindowsCom1
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/end_to_end.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
add_test(NAME Install.WindowsInstaller
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/install.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${PROJECT_VERSION})
# Each makes a Wine prefix of its own and runs for a minute or more.
set_tests_properties(EndToEnd.WindowsCom1 Install.WindowsInstaller PROPERTIES LABELS slow TIMEOUT 600)
