// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hamlib, loaded when the program first needs it, not at every start.
//
// Hamlib and the libraries it brings (libusb, libindiclient, libnova and
// theirs) are loaded only when a CAT output is opened or the setup dialog
// lists the rig models; a program that keys any other output never maps them.
// The executable does not link Hamlib: Hamlib's headers give the types and
// constants, and every Hamlib function the program calls is resolved here,
// once per process, into one table.
//
// Nothing outside HamlibAccess calls load(): every call into Hamlib runs
// while a HamlibAccess is alive (see HamlibAccess.h), which loads the
// library as it starts and hands out the table.

#include <hamlib/rig.h>

namespace zarvo {

// The Hamlib functions this program calls, each resolved from the library.
struct HamlibFunctions {
    decltype(&::rig_get_caps) rig_get_caps = nullptr;
    decltype(&::rig_init) rig_init = nullptr;
    decltype(&::rig_cleanup) rig_cleanup = nullptr;
    decltype(&::rig_open) rig_open = nullptr;
    decltype(&::rig_close) rig_close = nullptr;
    decltype(&::rig_set_ptt) rig_set_ptt = nullptr;
    decltype(&::rig_get_ptt) rig_get_ptt = nullptr;
    decltype(&::rig_set_cache_timeout_ms) rig_set_cache_timeout_ms = nullptr;
    decltype(&::rig_get_freq) rig_get_freq = nullptr;
    // The rigctl front end's frequency, mode, VFO and split, passed on to
    // the CAT rig.
    decltype(&::rig_set_freq) rig_set_freq = nullptr;
    decltype(&::rig_get_mode) rig_get_mode = nullptr;
    decltype(&::rig_set_mode) rig_set_mode = nullptr;
    decltype(&::rig_get_vfo) rig_get_vfo = nullptr;
    decltype(&::rig_set_vfo) rig_set_vfo = nullptr;
    decltype(&::rig_get_split_vfo) rig_get_split_vfo = nullptr;
    decltype(&::rig_set_split_vfo) rig_set_split_vfo = nullptr;
    decltype(&::rig_get_split_freq) rig_get_split_freq = nullptr;
    decltype(&::rig_set_split_freq) rig_set_split_freq = nullptr;
    decltype(&::rig_get_split_mode) rig_get_split_mode = nullptr;
    decltype(&::rig_set_split_mode) rig_set_split_mode = nullptr;
    decltype(&::rig_parse_mode) rig_parse_mode = nullptr;
    decltype(&::rig_strrmode) rig_strrmode = nullptr;
    decltype(&::rig_parse_vfo) rig_parse_vfo = nullptr;
    decltype(&::rig_strvfo) rig_strvfo = nullptr;
    decltype(&::rig_token_lookup) rig_token_lookup = nullptr;
    decltype(&::rig_set_conf) rig_set_conf = nullptr;
    decltype(&::rig_set_debug) rig_set_debug = nullptr;
    decltype(&::rig_set_debug_callback) rig_set_debug_callback = nullptr;
    decltype(&::rigerror2) rigerror2 = nullptr;
    decltype(&::rig_load_all_backends) rig_load_all_backends = nullptr;
    decltype(&::rig_list_foreach) rig_list_foreach = nullptr;
    // The library's own name and version ("Hamlib 4.5.4", its variable
    // hamlib_version); null when it has none.
    const char* version = nullptr;
};

class HamlibLibrary {
public:
    // The shared library of Debian 12's Hamlib 4 (package libhamlib4).
    static constexpr const char* kFileName = "libhamlib.so.4";

    // Loads kFileName and resolves the table the first time it is called in
    // the process; later calls return the same table. Threads that call it
    // at once load the library once. The library stays loaded until the
    // process ends. A failure raises Error and is tried again at the next
    // call:
    //   "Cannot load Hamlib (libhamlib.so.4): libhamlib.so.4: cannot open
    //    shared object file: No such file or directory"
    static const HamlibFunctions& load();

    // Whether load() has succeeded in this process. Never waits.
    static bool isLoaded() noexcept;

    // Opens the library `fileName` and resolves the table from it, without
    // keeping anything: what load() does for kFileName, open to a test of
    // its errors. The library is never closed. Raises Error as load() does,
    // naming `fileName`, or the first function the library lacks.
    static HamlibFunctions open(const char* fileName);
};

} // namespace zarvo
