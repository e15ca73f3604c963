#include <cstdio>
#include <memory>

#include "cli/Commands.h"
#include "foundation/ProgressSheet.h"
#include "script/ScriptEngine.h"

namespace aurovel::cli {

static const char* kRunHelp =
    "usage: aurovel-cli run SCRIPT.lua [ARGS...]\n"
    "\n"
    "Runs a Lua 5.4 script that opens, makes, edits and saves documents without a\n"
    "window. The script finds ARGS in the list aurovel.args; everything after\n"
    "SCRIPT.lua is handed to it unchanged. print() writes to standard output.\n"
    "docs/scripting.md describes the objects and commands scripts can use.\n"
    "\n"
    "Exit status: 0 when the script ran to its end; 1 when it cannot be read or\n"
    "fails (the message on stderr names the script, the line and the reason).\n";

int runRun(const Args& args)
{
    if (args.empty()) return usageError("run", "expected SCRIPT.lua");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kRunHelp, stdout);
        return 0;
    }
    if (args[0].size() > 1 && args[0][0] == '-') return usageError("run", "unknown option " + args[0]);
    const std::string script = args[0];

    ScriptEngine engine;
    engine.setArguments(Args(args.begin() + 1, args.end()));
    engine.setSheetFactory([] { return std::make_unique<TerminalProgressSheet>(); });
    // A signal stops the script where it is, or the long command it is in.
    const InterruptGuard interrupt;
    engine.setInterruptCheck([&] { return interrupt.interrupted(); });
    std::string error;
    const bool ran = engine.runFile(script, &error);
    std::fflush(stdout);
    if (interrupt.interrupted() && !ran) return interrupt.report("run", script + " was stopped");
    if (!ran) {
        std::fprintf(stderr, "aurovel-cli run: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace aurovel::cli
