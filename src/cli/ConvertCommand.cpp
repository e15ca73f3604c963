#include <algorithm>
#include <cstdio>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"

namespace aurovel::cli {

static const char* kConvertHelp =
    "usage: aurovel-cli convert IN OUT [--type TYPE]\n"
    "\n"
    "Opens IN as a document and saves it as OUT. OUT may be IN itself.\n"
    "  --type TYPE   the type to write, e.g. \"AIFF Audio\"; by default it comes\n"
    "                from OUT's extension\n";

int runConvert(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help"}, {"type"}, error)) return usageError("convert", error);
    if (parsed.has("help")) {
        std::fputs(kConvertHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 2) return usageError("convert", "expected IN and OUT");
    const std::string in = parsed.positional()[0];
    const std::string out = parsed.positional()[1];

    std::string type = parsed.option("type").value_or(SoundDocument::typeForExtension(out));
    if (type.empty()) return usageError("convert", "cannot tell the type of " + out + " from its name; give --type");
    const auto& writable = SoundDocument::writableTypes();
    if (std::find(writable.begin(), writable.end(), type) == writable.end()) {
        return usageError("convert", "\"" + type + "\" is not a type that can be written");
    }

    SoundDocument document;
    if (!document.readFromFile(in, {}, &error)) return fileError(in, error);

    TerminalProgressSheet progress;
    progress.setTitle("Saving file");
    const bool ok = document.writeToFile(out, type, &error, &progress);
    progress.close();
    if (!ok) return fileError(out, error);
    return 0;
}

} // namespace aurovel::cli
