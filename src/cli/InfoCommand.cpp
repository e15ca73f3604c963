#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "foundation/FourCharCode.h"

namespace aurovel::cli {

static const char* kInfoHelp =
    "usage: aurovel-cli info FILE [--json]\n"
    "\n"
    "Prints the type, channels, sample rate, sample size, length and markers of FILE;\n"
    "for AIFF-C also the compression, and a note when compressed data ends early.\n"
    "  --json   print one JSON object instead of text\n";

int runInfo(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"json", "help"}, {"assume"}, error)) return usageError("info", error);
    if (parsed.has("help")) {
        std::fputs(kInfoHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("info", "expected one FILE");
    const std::string path = parsed.positional()[0];

    SoundDocument document;
    if (int status = readDocument(document, path, parsed, "info")) return status;

    const MarkerArray markers = document.markers();
    // AIFF-C files also tell their compression and, when the sound data ended
    // early, what was decoded.
    const auto* aifc = dynamic_cast<const AifcFile*>(document.audioFile().get());
    if (parsed.has("json")) {
        // One line, keys in a fixed order: {"type": "AIFF Audio", "channels": 2, ...}
        auto quoted = [](const std::string& text) {
            return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        std::string out = "{\"type\": " + quoted(document.fileType());
        out += ", \"channels\": " + std::to_string(document.countOfTracks());
        out += ", \"sampleRate\": " + nlohmann::json(document.sampleRate()).dump();
        out += ", \"sampleSize\": " + std::to_string(document.sampleSize());
        out += ", \"frames\": " + std::to_string(document.numFrames());
        if (aifc) {
            out += ", \"compression\": " + quoted(fourCCToString(aifc->compressionType()));
            if (!aifc->decodingNote().empty()) out += ", \"note\": " + quoted(aifc->decodingNote());
        }
        out += ", \"markers\": [";
        bool first = true;
        for (const auto& marker : *markers) {
            out += first ? "" : ", ";
            first = false;
            out += "{\"position\": " + std::to_string(marker->position()) + ", \"name\": " + quoted(marker->nameOrEmpty()) + "}";
        }
        out += "]}";
        std::printf("%s\n", out.c_str());
        return 0;
    }

    std::printf("File:        %s\n", path.c_str());
    std::printf("Type:        %s\n", document.fileType().c_str());
    std::printf("Channels:    %u\n", document.countOfTracks());
    std::printf("Sample rate: %g Hz\n", document.sampleRate());
    std::printf("Sample size: %d bits\n", document.sampleSize());
    std::printf("Frames:      %lld (%.3f s)\n", static_cast<long long>(document.numFrames()), document.totalTime());
    if (aifc) {
        std::printf("Compression: %s ('%s')\n", aifc->compressionName().c_str(),
                    fourCCToString(aifc->compressionType()).c_str());
        if (!aifc->decodingNote().empty()) std::printf("Note:        %s\n", aifc->decodingNote().c_str());
    }
    std::printf("Markers:     %zu\n", markers->size());
    for (const auto& marker : *markers) {
        std::printf("  %12lld  %.3f s  %s\n", static_cast<long long>(marker->position()),
                    marker->secondsWithSampleRate(document.sampleRate()), marker->nameOrEmpty().c_str());
    }
    return 0;
}

} // namespace aurovel::cli
