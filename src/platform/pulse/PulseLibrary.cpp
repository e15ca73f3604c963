/*
 * Opens libpulse.so.0 at run time and fills a PulseLibrary with every function the function list
 * names, once per process. library() keeps that outcome in a function-local static, so load() and
 * pa() read the same result: load() reports it, and pa() hands out the pointers, which are all set
 * only when load() returned true.
 */
#include "platform/pulse/PulseLibrary.h"

#include <dlfcn.h>

namespace aurovel {

namespace {

struct Loaded {
    PulseLibrary functions;
    std::string error;
};

Loaded open()
{
    Loaded loaded;
    // RTLD_NOW resolves every symbol at once, so a broken library fails here rather than at its
    // first call; RTLD_LOCAL keeps its symbols out of other objects' lookups.
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.error = std::string("libpulse cannot be opened: ") + (why ? why : "libpulse.so.0");
        return loaded;
    }
// Each lookup stops at the first missing function, so the error names that one and the pointers
// after it stay null.
#define AUROVEL_PULSE_LOOKUP(name)                                                                                   \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                               \
    if (!loaded.functions.name) {                                                                                    \
        loaded.error = "libpulse lacks " #name;                                                                      \
        return loaded;                                                                                               \
    }
    AUROVEL_PULSE_FUNCTIONS(AUROVEL_PULSE_LOOKUP)
#undef AUROVEL_PULSE_LOOKUP
    return loaded;
}

const Loaded& library()
{
    // Initialized on the first call only, also when that first call comes from several threads at
    // once; the handle stays open for the rest of the process.
    static const Loaded loaded = open();
    return loaded;
}

} // namespace

bool PulseLibrary::load(std::string* error)
{
    const Loaded& loaded = library();
    if (!loaded.error.empty() && error) *error = loaded.error;
    return loaded.error.empty();
}

const PulseLibrary& pa()
{
    return library().functions;
}

} // namespace aurovel
