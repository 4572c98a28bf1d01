# SPDX-License-Identifier: GPL-3.0-or-later
# Install-time part of the install rules (runs inside cmake_install.cmake):
# writes the desktop entry and the `zarvo` command for the folder the program
# is installed to, installs them with file(INSTALL), so that DESTDIR and the
# install manifest apply to them as to every other installed file, and
# installs the CM108 udev rule where udev reads packaged rules.
#
# Set by the caller: zarvo_desktop_template, zarvo_command_template,
# zarvo_stage (a folder where both are written first, under their installed
# names), zarvo_description, zarvo_program_dir, zarvo_applications_dir and
# zarvo_bin_dir (each absolute, or relative to the install prefix, which
# `cmake --install --prefix` may change), and zarvo_udev_rule (the rule file).

foreach(dir IN ITEMS zarvo_program_dir zarvo_applications_dir zarvo_bin_dir)
    if(NOT IS_ABSOLUTE "${${dir}}")
        set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
endforeach()

# Exec= holds one quoted argument: inside the quotes ", `, $ and \ take a
# backslash, % is doubled, and then the value as a whole escapes \ once more.
# Path= is a plain string value: only \ is escaped.
set(exec "${zarvo_program_dir}/zarvo")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(ZARVO_EXEC "\"${exec}\"")
string(REPLACE "\\" "\\\\" ZARVO_PATH "${zarvo_program_dir}")
set(ZARVO_DESCRIPTION "${zarvo_description}")

# The command is a shell script: the folder goes in single quotes, inside
# which only ' itself needs care.
string(REPLACE "'" "'\\''" ZARVO_PROGRAM_DIR_QUOTED "${zarvo_program_dir}")
set(ZARVO_PROGRAM_DIR_QUOTED "'${ZARVO_PROGRAM_DIR_QUOTED}'")

file(READ "${zarvo_desktop_template}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
file(WRITE "${zarvo_stage}/zarvo.desktop" "${entry}")
file(INSTALL DESTINATION "${zarvo_applications_dir}" TYPE FILE FILES "${zarvo_stage}/zarvo.desktop")

file(READ "${zarvo_command_template}" command)
string(CONFIGURE "${command}" command @ONLY)
file(WRITE "${zarvo_stage}/zarvo" "${command}")
file(INSTALL DESTINATION "${zarvo_bin_dir}" TYPE PROGRAM FILES "${zarvo_stage}/zarvo")

# The CM108 udev rule. udev reads packaged rules from /usr/lib/udev/rules.d
# only: below the prefix /usr (the Debian package, a system install, and a
# package staged there with DESTDIR) the rule goes there; an install to any
# other prefix cannot reach udev, and says how to install the rule by hand.
get_filename_component(zarvo_udev_rule_name "${zarvo_udev_rule}" NAME)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d" TYPE FILE FILES "${zarvo_udev_rule}")
else()
    message(NOTICE "ZARVO: the CM108 output needs a udev rule that an install below ${CMAKE_INSTALL_PREFIX} "
        "cannot put in place. To install it:\n"
        "  sudo cp '${zarvo_udev_rule}' /etc/udev/rules.d/\n"
        "  sudo udevadm control --reload && "
        "sudo udevadm trigger --subsystem-match=hidraw --action=add")
endif()
