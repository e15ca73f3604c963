#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"

namespace aurovel::cli {

static const char* kSplitHelp =
    "usage: aurovel-cli split IN --into DIR [--no-prefix] [--first N] [--overwrite]\n"
    "\n"
    "Writes one AIFF file per section of IN between markers into DIR: a section\n"
    "before the first marker takes IN's name, the others their marker's name.\n"
    "  --into DIR     the folder to write to (it must exist)\n"
    "  --no-prefix    do not start each name with a running number (\"01 \")\n"
    "  --first N      the first running number (default 1)\n"
    "  --overwrite    replace files of the same name instead of numbering the new ones\n";

int runSplit(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help", "no-prefix", "overwrite"}, {"into", "first", "assume"}, error)) {
        return usageError("split", error);
    }
    if (parsed.has("help")) {
        std::fputs(kSplitHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("split", "expected one IN file");
    const auto folder = parsed.option("into");
    if (!folder) return usageError("split", "--into DIR is required");
    int32_t first = 1;
    if (auto text = parsed.option("first")) {
        char* end = nullptr;
        const long value = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || value < 0 || value > 1000000) {
            return usageError("split", "--first needs a whole number from 0 to 1000000");
        }
        first = static_cast<int32_t>(value);
    }
    struct stat st;
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fileError(*folder, "not a folder");

    const std::string in = parsed.positional()[0];
    // A signal stops the reading or the section being written; the sections
    // written before it stay.
    const InterruptGuard interrupt;
    SoundDocument document;
    const int readStatus = readDocument(document, in, parsed, "split");
    if (interrupt.interrupted()) return interrupt.report("split", "nothing was written");
    if (readStatus) return readStatus;

    TerminalProgressSheet progress;
    progress.setTitle("Splitting");
    const size_t sections = document.markers()->empty() ? 1 : document.markers()->size() +
        (document.orderedMarkers().front()->position() > 0 ? 1 : 0);
    const std::vector<std::string> written =
        document.splitByMarkersIntoPath(*folder, !parsed.has("no-prefix"), first, parsed.has("overwrite"), &progress, &error);
    progress.close();
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    if (interrupt.interrupted() && written.size() < sections) {
        return interrupt.report("split", std::to_string(written.size()) + " of " + std::to_string(sections) +
                                             " sections were written");
    }
    if (written.size() < sections) return fileError(*folder, error.empty() ? "a section could not be written" : error);
    return 0;
}

} // namespace aurovel::cli
