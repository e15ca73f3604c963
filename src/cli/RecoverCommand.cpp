// aurovel-cli recover: lists the documents an ended editor left journals of,
// saves one of them, or throws one away.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "recovery/RecoverySession.h"

namespace aurovel::cli {

static const char* kRecoverHelp =
    "usage: aurovel-cli recover --list\n"
    "       aurovel-cli recover ID OUT [--type TYPE]\n"
    "       aurovel-cli recover --discard ID\n"
    "\n"
    "While the editor runs it keeps a journal of every document with unsaved\n"
    "changes or a recording under way. After a crash those documents can be\n"
    "recovered as they were at their last journal write.\n"
    "  --list     one line per recoverable document: its identifier, name, length\n"
    "             in seconds and the time of its last journal write, separated by\n"
    "             tabs; journals that cannot be recovered are reported on standard\n"
    "             error with the reason\n"
    "  ID OUT     saves the document ID as OUT (the type follows the extension, or\n"
    "             --type) and then removes its journal\n"
    "  --discard  removes the journal of ID without saving it\n";

namespace {

std::string localTime(double seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

} // namespace

int runRecover(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help", "list"}, {"type", "discard"}, error)) return usageError("recover", error);
    if (parsed.has("help")) {
        std::fputs(kRecoverHelp, stdout);
        return 0;
    }
    if (parsed.has("list")) {
        if (!parsed.positional().empty() || parsed.has("discard")) return usageError("recover", "--list takes nothing else");
        for (const RecoverySession::Recoverable& r : RecoverySession::list()) {
            if (!r.problem.empty()) {
                std::fprintf(stderr, "aurovel-cli recover: %s cannot be recovered: %s\n", r.id.c_str(), r.problem.c_str());
                continue;
            }
            std::string name = r.name;
            std::replace_if(name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
            std::printf("%s\t%s\t%.3f\t%s\n", r.id.c_str(), name.c_str(), r.seconds, localTime(r.written).c_str());
        }
        return 0;
    }
    if (auto id = parsed.option("discard")) {
        if (!parsed.positional().empty()) return usageError("recover", "--discard takes only an ID");
        if (!RecoverySession::discard(*id)) return fileError(*id, "there is no recoverable document of that identifier");
        return 0;
    }
    if (parsed.positional().size() != 2) return usageError("recover", "expected ID and OUT, or --list");
    const std::string id = parsed.positional()[0];
    const std::string out = parsed.positional()[1];
    const std::string type = parsed.option("type").value_or(SoundDocument::typeForExtension(out));
    if (type.empty()) return usageError("recover", "cannot tell the type of " + out + " from its name; give --type");
    const auto& writable = SoundDocument::writableTypes();
    if (std::find(writable.begin(), writable.end(), type) == writable.end())
        return usageError("recover", "\"" + type + "\" is not a type that can be written");

    int status = 0;
    {
        SoundDocument document;
        if (!RecoverySession::recover(id, document, &error)) {
            status = fileError(id, error);
        } else {
            status = saveWithProgress(document, out, type, nullptr, "recover");
            // The journal goes only once its document is safely saved.
            if (status == 0) RecoverySession::discard(id);
        }
        document.stopCaches();
    }
    return status;
}

} // namespace aurovel::cli
