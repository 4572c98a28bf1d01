# SPDX-License-Identifier: GPL-3.0-or-later
# Strips the symbols and debugging information, which no program needs,
# from every DLL of a staged Windows program folder (the Qt kit's and the
# MinGW runtime's come with them, and they made up most of its size):
#   cmake -DSTRIP=<strip> -DFOLDER=<folder> -P StripLibraries.cmake
file(GLOB_RECURSE libraries ${FOLDER}/*.dll)
foreach(library IN LISTS libraries)
    execute_process(COMMAND ${STRIP} --strip-unneeded ${library} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Cannot strip ${library}")
    endif()
endforeach()
