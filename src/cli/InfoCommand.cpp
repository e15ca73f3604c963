/*
 * Implements the info command: it parses the arguments, reads FILE into a SoundDocument, and
 * prints the document's format, its AIFF-C compression details if any, its tags and its markers.
 * Output is either one JSON line or aligned text. The JSON is built by hand so the keys keep a
 * fixed order, and each string goes through nlohmann::json quoting. In the text output, every
 * string that comes from the file or the command line goes through printable(). --help prints this
 * command's help and then the shared --assume help.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <nlohmann/json.hpp>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "file/AudioFile.h"
#include "foundation/FourCharCode.h"

namespace aurovel::cli {

// Printed by --help, followed by kAssumeHelp, because the command also takes --assume.
static const char* kInfoHelp =
    "usage: aurovel-cli info FILE [--json]\n"
    "\n"
    "Prints the type, channels, sample rate, sample size, length and markers of FILE;\n"
    "for AIFF-C also the compression, and a note when compressed data ends early;\n"
    "the tags the file carries (title, artist, album, date, comment, track).\n"
    "Control characters in names show as \\x1b and the like.\n"
    "  --json   print one JSON object instead of text\n";

namespace {

// Text from the file as a terminal may show it: control characters (bytes below
// 0x20, and 0x7f) become \xNN, so a name cannot move the cursor, clear the screen
// or send escape sequences to the terminal.
std::string printable(const std::string& text)
{
    // Each escaped byte grows from one character to four, so the reserved size is only a lower
    // bound.
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // The cast to unsigned char keeps bytes 0x80 and above from comparing as negative, so
        // UTF-8 multibyte sequences pass through unchanged. Only 0x00–0x1f and 0x7f are escaped,
        // for example ESC (0x1b) becomes the four characters \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Five bytes hold a backslash, 'x', two hex digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

int runInfo(const Args& args)
{
    Arguments parsed;
    std::string error;
    // json and help are flags and assume takes a value. A parse failure becomes the usage-error
    // exit status.
    if (!parsed.parse(args, {"json", "help"}, {"assume"}, error)) return usageError("info", error);
    if (parsed.has("help")) {
        std::fputs(kInfoHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    // Exactly one FILE is allowed; none or several is a usage error.
    if (parsed.positional().size() != 1) return usageError("info", "expected one FILE");
    const std::string path = parsed.positional()[0];

    SoundDocument document;
    // A nonzero status from readDocument becomes the command's exit status, and nothing is
    // printed.
    if (int status = readDocument(document, path, parsed, "info")) return status;

    const MarkerArray markers = document.markers();
    // AIFF-C files also tell their compression and, when the sound data ended
    // early, what was decoded.
    const auto* aifc = dynamic_cast<const AifcFile*>(document.audioFile().get());
    const FileTags tags = tagsOfMetadata(document.metadata());
    if (parsed.has("json")) {
        // One line, keys in a fixed order: {"type": "AIFF Audio", "channels": 2, ...}
        auto quoted = [](const std::string& text) {
            return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        std::string out = "{\"type\": " + quoted(document.fileType());
        out += ", \"channels\": " + std::to_string(document.countOfTracks());
        // Dumped through nlohmann::json so the double keeps its round-trip form (44100.0) instead
        // of std::to_string's six fixed decimals.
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
            // Puts a separator before every marker except the first; an empty marker list gives
            // "markers": [].
            out += first ? "" : ", ";
            first = false;
            out += "{\"position\": " + std::to_string(marker->position()) + ", \"name\": " + quoted(marker->nameOrEmpty()) + "}";
        }
        out += "]";
        // The file's tags, as it carries them; none, no key.
        if (!tags.empty()) {
            out += ", \"tags\": {";
            bool firstTag = true;
            // Tags appear in the order FileTags iterates them, with both key and value quoted.
            for (const auto& [key, value] : tags) {
                out += (firstTag ? "" : ", ") + quoted(key) + ": " + quoted(value);
                firstTag = false;
            }
            out += "}";
        }
        out += "}";
        std::printf("%s\n", out.c_str());
        return 0;
    }

    // Everything the file or the command line brings goes through printable().
    std::printf("File:        %s\n", printable(path).c_str());
    std::printf("Type:        %s\n", printable(document.fileType()).c_str());
    std::printf("Channels:    %u\n", document.countOfTracks());
    // %g drops trailing zeros: 44100.0 prints as 44100 and 22050.5 as 22050.5.
    std::printf("Sample rate: %g Hz\n", document.sampleRate());
    std::printf("Sample size: %d bits\n", document.sampleSize());
    // Cast to long long to match %lld whatever integer type numFrames returns.
    std::printf("Frames:      %lld (%.3f s)\n", static_cast<long long>(document.numFrames()), document.totalTime());
    if (aifc) {
        std::printf("Compression: %s ('%s')\n", printable(aifc->compressionName()).c_str(),
                    printable(fourCCToString(aifc->compressionType())).c_str());
        if (!aifc->decodingNote().empty()) std::printf("Note:        %s\n", printable(aifc->decodingNote()).c_str());
    }
    for (const auto& [key, value] : tags) {
        std::string label = key + ":";
        // Capitalises the first letter, so "title" becomes "Title:". label always has at least the
        // appended ':', so index 0 exists, and the unsigned char cast keeps toupper defined for
        // high bytes.
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
        // %-12s pads the label to twelve columns so the values line up with the fixed labels
        // above.
        std::printf("%-12s %s\n", label.c_str(), printable(value).c_str());
    }
    // The count is printed even when it is zero. Then each marker gets its frame position, its
    // time at the document's sample rate and its escaped name.
    std::printf("Markers:     %zu\n", markers->size());
    for (const auto& marker : *markers) {
        std::printf("  %12lld  %.3f s  %s\n", static_cast<long long>(marker->position()),
                    marker->secondsWithSampleRate(document.sampleRate()), printable(marker->nameOrEmpty()).c_str());
    }
    return 0;
}

} // namespace aurovel::cli
