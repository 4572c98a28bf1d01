// SPDX-License-Identifier: GPL-3.0-or-later
#include "HamlibLibrary.h"

#include "Error.h"

#include <QString>

#include <atomic>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace zarvo {

namespace {

QString lastLoaderError()
{
    const char* text = ::dlerror();
    return text != nullptr ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// Stores the library's definition of `name` in `function`. memcpy: ISO C++
// has no conversion from an object pointer to a function pointer, but POSIX
// guarantees that dlsym's result can be used this way.
template <class Function>
void resolve(void* library, const char* fileName, const char* name, Function& function)
{
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        throw Error(QStringLiteral("Cannot load Hamlib (%1): it has no function %2 (%3)")
                        .arg(QString::fromLocal8Bit(fileName), QString::fromLatin1(name), lastLoaderError())
                        .toStdString());
    }
    static_assert(sizeof(function) == sizeof(symbol));
    std::memcpy(&function, &symbol, sizeof(function));
}

struct Loaded {
    std::mutex loading;
    HamlibFunctions functions;                // written once, under `loading`
    std::atomic<bool> ready = false;          // `functions` is complete
};

// Never destroyed: a thread that still waits on Hamlib at the end of the
// process must not find its lock gone.
Loaded& loaded()
{
    static Loaded& state = *new Loaded;
    return state;
}

} // namespace

HamlibFunctions HamlibLibrary::open(const char* fileName)
{
    // RTLD_LOCAL: Hamlib's symbols are reached through the table only, and
    // do not take part in resolving any other library's.
    void* library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw Error(QStringLiteral("Cannot load Hamlib (%1): %2")
                        .arg(QString::fromLocal8Bit(fileName), lastLoaderError())
                        .toStdString());
    }
    HamlibFunctions table;
    try {
        resolve(library, fileName, "rig_get_caps", table.rig_get_caps);
        resolve(library, fileName, "rig_init", table.rig_init);
        resolve(library, fileName, "rig_cleanup", table.rig_cleanup);
        resolve(library, fileName, "rig_open", table.rig_open);
        resolve(library, fileName, "rig_close", table.rig_close);
        resolve(library, fileName, "rig_set_ptt", table.rig_set_ptt);
        resolve(library, fileName, "rig_get_ptt", table.rig_get_ptt);
        resolve(library, fileName, "rig_set_cache_timeout_ms", table.rig_set_cache_timeout_ms);
        resolve(library, fileName, "rig_get_freq", table.rig_get_freq);
        resolve(library, fileName, "rig_set_freq", table.rig_set_freq);
        resolve(library, fileName, "rig_get_mode", table.rig_get_mode);
        resolve(library, fileName, "rig_set_mode", table.rig_set_mode);
        resolve(library, fileName, "rig_get_vfo", table.rig_get_vfo);
        resolve(library, fileName, "rig_set_vfo", table.rig_set_vfo);
        resolve(library, fileName, "rig_get_split_vfo", table.rig_get_split_vfo);
        resolve(library, fileName, "rig_set_split_vfo", table.rig_set_split_vfo);
        resolve(library, fileName, "rig_get_split_freq", table.rig_get_split_freq);
        resolve(library, fileName, "rig_set_split_freq", table.rig_set_split_freq);
        resolve(library, fileName, "rig_get_split_mode", table.rig_get_split_mode);
        resolve(library, fileName, "rig_set_split_mode", table.rig_set_split_mode);
        resolve(library, fileName, "rig_parse_mode", table.rig_parse_mode);
        resolve(library, fileName, "rig_strrmode", table.rig_strrmode);
        resolve(library, fileName, "rig_parse_vfo", table.rig_parse_vfo);
        resolve(library, fileName, "rig_strvfo", table.rig_strvfo);
        resolve(library, fileName, "rig_token_lookup", table.rig_token_lookup);
        resolve(library, fileName, "rig_set_conf", table.rig_set_conf);
        resolve(library, fileName, "rig_set_debug", table.rig_set_debug);
        resolve(library, fileName, "rig_set_debug_callback", table.rig_set_debug_callback);
        resolve(library, fileName, "rigerror2", table.rigerror2);
        resolve(library, fileName, "rig_load_all_backends", table.rig_load_all_backends);
        resolve(library, fileName, "rig_list_foreach", table.rig_list_foreach);
        // A variable: a character array, whose address is its text.
        table.version = static_cast<const char*>(::dlsym(library, "hamlib_version"));
    } catch (...) {
        ::dlclose(library); // nothing of it has run
        throw;
    }
    return table;
}

const HamlibFunctions& HamlibLibrary::load()
{
    Loaded& state = loaded();
    if (state.ready.load(std::memory_order_acquire))
        return state.functions;
    const std::lock_guard guard(state.loading);
    if (!state.ready.load(std::memory_order_relaxed)) {
        state.functions = open(kFileName);
        state.ready.store(true, std::memory_order_release);
    }
    return state.functions;
}

bool HamlibLibrary::isLoaded() noexcept
{
    return loaded().ready.load(std::memory_order_acquire);
}

} // namespace zarvo
