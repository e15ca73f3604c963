// aurovel-cli: the sound editor's engine on the command line.
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <new>
#include <string>

#include "cli/Commands.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "program/AudioBackendChoice.h"
#include "wavecache/WaveformCache.h"

using namespace aurovel::cli;

static void printUsage(FILE* out)
{
    std::fprintf(out, "usage: aurovel-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& command : commands()) std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    std::fprintf(out, "\n'aurovel-cli COMMAND --help' describes a command.\n");
    std::fprintf(out, "'aurovel-cli --version' prints the version.\n");
    std::fprintf(out, "Set AUROVEL_LOG=1 to see the engine's log on stderr.\n");
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    aurovel::RunLoop::main();   // this thread is the main thread
    aurovel::installAudioBackendChoice();

    // Work goes in blocks of a few hundred kilobytes that glibc would otherwise map
    // and unmap (or trim) for every block; one command keeps its memory instead.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    // Nothing here draws a waveform: sound read or written is not summarised into peaks.
    aurovel::WaveformCache::setBuildingEnabled(false);

    // The engine's log is for diagnosis; commands report failures themselves.
    const char* showLog = std::getenv("AUROVEL_LOG");
    if (!showLog || std::strcmp(showLog, "1") != 0) aurovel::Log::setSink([](const std::string&) {});

    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return 0;
    }
    if (name == "--version" || name == "-V") {
        std::printf("aurovel-cli %s\n", AUROVEL_VERSION);
        return 0;
    }
    Args args(argv + 2, argv + argc);
    for (const Command& command : commands()) {
        if (name != command.name) continue;
        // The operations report running out of memory themselves; this catches
        // what is left, so that the tool says so instead of aborting.
        try {
            return command.run(args);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "aurovel-cli %s: there is not enough memory to go on\n", command.name);
            return 1;
        }
    }
    std::fprintf(stderr, "aurovel-cli: unknown command '%s'\n", name.c_str());
    printUsage(stderr);
    return 2;
}
