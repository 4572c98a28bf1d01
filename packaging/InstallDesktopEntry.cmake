# Install-time part of the install rules (runs inside cmake_install.cmake):
# writes the desktop entry for the folder the program is installed to and
# installs it with file(INSTALL), so that DESTDIR and the install manifest
# apply to it as to every other installed file.
#
# Set by the caller: zarvo_desktop_template, zarvo_desktop_stage (where the
# entry is written first; its name is the installed name), zarvo_description,
# zarvo_program_dir and zarvo_applications_dir (each absolute, or relative to
# the install prefix, which `cmake --install --prefix` may change).

foreach(dir IN ITEMS zarvo_program_dir zarvo_applications_dir)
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

file(READ "${zarvo_desktop_template}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
file(WRITE "${zarvo_desktop_stage}" "${entry}")
file(INSTALL DESTINATION "${zarvo_applications_dir}" TYPE FILE FILES "${zarvo_desktop_stage}")
