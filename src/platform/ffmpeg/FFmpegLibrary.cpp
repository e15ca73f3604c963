#include "platform/ffmpeg/FFmpegLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

namespace aurovel {

namespace {

#define AUROVEL_TEXT(x) #x
#define AUROVEL_SONAME(lib, major) "lib" lib ".so." AUROVEL_TEXT(major)

// The sonames the headers were compiled against; libavformat's dependencies
// bring in the codec and utility libraries of the same release.
constexpr const char* kLibraries[] = {
    AUROVEL_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    AUROVEL_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    AUROVEL_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

struct Loaded {
    FFmpegLibrary functions;
    std::string error;
};

Loaded open()
{
    Loaded loaded;
    void* last = nullptr;
    for (const char* name : kLibraries) {
        last = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!last) {
            const char* why = dlerror();
            loaded.error = std::string("the FFmpeg libraries cannot be opened: ") + (why ? why : name);
            return loaded;
        }
    }
    // A lookup through libavformat's handle also searches the libraries it depends on.
#define AUROVEL_FFMPEG_LOOKUP(name)                                                                                  \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(last, #name));                                 \
    if (!loaded.functions.name) {                                                                                    \
        loaded.error = "the FFmpeg libraries lack " #name;                                                           \
        return loaded;                                                                                               \
    }
    AUROVEL_FFMPEG_FUNCTIONS(AUROVEL_FFMPEG_LOOKUP)
#undef AUROVEL_FFMPEG_LOOKUP
    // Damaged files make the demuxers and decoders talk on standard error; this
    // layer reports what matters through its own messages.
    if (!std::getenv("AUROVEL_FFMPEG_LOG")) loaded.functions.av_log_set_level(AV_LOG_QUIET);
    return loaded;
}

const Loaded& library()
{
    static const Loaded loaded = open();
    return loaded;
}

} // namespace

bool FFmpegLibrary::load(std::string* error)
{
    const Loaded& loaded = library();
    if (!loaded.error.empty() && error) *error = loaded.error;
    return loaded.error.empty();
}

const FFmpegLibrary& ff()
{
    return library().functions;
}

} // namespace aurovel
