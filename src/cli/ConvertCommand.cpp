/*
 * Converts one sound file into another. All options are checked first: type, sample rate, mix,
 * compression, encoder options and the output path. Only then is IN read, so a bad request touches
 * no file. With an InterruptGuard in place, the steps run in order: read, add compression and
 * encoder settings to the document's metadata for the writer, mix down if asked, resample if
 * asked, then save. After each long step, the guard is checked before the step's own result, so a
 * signal always ends with the signal's exit status.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/DocumentTypes.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "file/EncoderOptions.h"
#include "foundation/FileIO.h"
#include "foundation/ProgressSheet.h"
#include "values/SampleRate.h"

namespace aurovel::cli {

static const char* kConvertHelp =
    "usage: aurovel-cli convert IN OUT [--type TYPE] [--rate HZ] [--mix mono|stereo]\n"
    "                               [--compression CODE] [--quality Q] [--bitrate B]\n"
    "                               [--option KEY=VALUE]...\n"
    "\n"
    "Opens IN as a document and saves it as OUT. OUT may be IN itself.\n"
    "  --type TYPE        the type to write, e.g. \"Wave Audio\"; by default it comes\n"
    "                     from OUT's extension\n"
    "  --rate HZ          resample to HZ first, keeping the duration and pitch\n"
    "  --mix mono|stereo  mix every track down first (stereo keeps each track's panning)\n"
    "  --compression CODE for \"AIFF-C Audio\": ima4, ulaw, alaw (compressed), none,\n"
    "                     twos, sowt, fl32, fl64, in24, in32 (uncompressed); by default\n"
    "                     IN's own when IN is AIFF-C, else ima4\n"
    "  --quality Q        \"MP3 Audio\": VBR quality 0 (best) to 9, default 2;\n"
    "                     \"Ogg Vorbis Audio\": -1 to 10, default 5\n"
    "  --bitrate B        e.g. 192k or 192000: \"MP3 Audio\" (constant bit rate),\n"
    "                     \"Opus Audio\" (default 128k), \"MPEG-4 AAC Audio\" (default 192k)\n"
    "  --option KEY=VALUE any encoder option: quality, bitrate, mode=cbr|vbr (MP3),\n"
    "                     level=0..8 and bits=16|24 (FLAC, default level 5 and the\n"
    "                     document's sample size); may be given more than once\n";

int runConvert(const Args& args)
{
    Arguments parsed;
    std::string error;
    // --option is the only repeatable option. --assume is accepted here so that readDocument can
    // read it.
    if (!parsed.parse(args, {"help"}, {"type", "rate", "mix", "compression", "assume", "quality", "bitrate"}, error,
                      {"option"})) return usageError("convert", error);
    if (parsed.has("help")) {
        std::fputs(kConvertHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 2) return usageError("convert", "expected IN and OUT");
    const std::string in = parsed.positional()[0];
    const std::string out = parsed.positional()[1];

    // An explicit --type wins. Otherwise the type comes from OUT's extension, and an unrecognised
    // extension gives an empty string.
    std::string type = parsed.option("type").value_or(SoundDocument::typeForExtension(out));
    if (type.empty()) return usageError("convert", "cannot tell the type of " + out + " from its name; give --type");
    const auto& writable = SoundDocument::writableTypes();
    // The type must exactly match one of the writable type names.
    if (std::find(writable.begin(), writable.end(), type) == writable.end()) {
        return usageError("convert", "\"" + type + "\" is not a type that can be written");
    }

    double rate = 0;
    if (auto text = parsed.option("rate")) {
        char* end = nullptr;
        rate = std::strtod(text->c_str(), &end);
        // On "" strtod leaves end on the terminator, which would pass the end test, hence the
        // separate empty check. Trailing text such as "44100Hz" is refused.
        if (text->empty() || *end != '\0' || !isSupportedSampleRate(rate)) {
            return usageError("convert", "--rate needs a sample rate from 1 to 10000000 Hz");
        }
    }
    const std::string mix = parsed.option("mix").value_or("");
    if (!mix.empty() && mix != "mono" && mix != "stereo") return usageError("convert", "--mix takes mono or stereo");

    // The compression reaches the AIFF-C writer through the document's metadata.
    std::optional<std::pair<std::string, std::string>> compression;
    if (const auto name = parsed.option("compression")) {
        // The result is a metadata key and value, or null with error set.
        compression = DocumentTypes::compressionSetting(type, *name, "--compression", &error);
        if (!compression) return usageError("convert", error);
    }

    // Encoder options, checked before anything is read; they reach the writer
    // through the document's metadata like the compression.
    std::vector<std::pair<std::string, std::string>> encoderOptions;
    if (const auto quality = parsed.option("quality")) encoderOptions.emplace_back("quality", *quality);
    if (const auto bitRate = parsed.option("bitrate")) encoderOptions.emplace_back("bitrate", *bitRate);
    for (const std::string& option : parsed.values("option")) {
        // "=5" is refused because its key would be empty. "quality=" passes with an empty value,
        // left for EncoderOptions to judge. "a=b=c" splits at the first '=' into key "a" and value
        // "b=c".
        const size_t equals = option.find('=');
        if (equals == std::string::npos || equals == 0) return usageError("convert", "--option takes KEY=VALUE, not \"" + option + "\"");
        encoderOptions.emplace_back(option.substr(0, equals), option.substr(equals + 1));
    }
    std::vector<std::pair<std::string, MetadataValue>> encoderSettings;
    // --quality and --bitrate come first, then each --option in the order given. Every one is
    // validated against the chosen type before any file is opened.
    for (const auto& [name, value] : encoderOptions) {
        auto setting = EncoderOptions::setting(type, name, value, &error);
        if (!setting) return usageError("convert", error);
        encoderSettings.push_back(std::move(*setting));
    }

    // A bad output is refused before the input is read.
    if (!checkOutputPath(out, &error)) return fileError(out, error);

    // A signal stops whichever step is under way; nothing is written then.
    const InterruptGuard interrupt;
    // Reports the signal and returns its exit status, naming OUT as unwritten.
    const auto stopped = [&] { return interrupt.report("convert", out + " was not written"); };
    // AIFF-C reading and writing create their own progress sheets through this factory. Here those
    // sheets draw on the terminal.
    AifcFile::setProgressSheetFactory([] { return std::make_unique<TerminalProgressSheet>(); });
    SoundDocument document;
    const int readStatus = readDocument(document, in, parsed, "convert");
    // Checked before readStatus, so a read that failed because of a signal is reported as the
    // signal.
    if (interrupt.interrupted()) return stopped();
    if (readStatus) return readStatus;
    if (compression) {
        // Added after reading, so the setting joins the metadata read from IN instead of being
        // lost.
        document.setMetadata(metadataWith(document.metadata(), compression->first, compression->second));
    }

    for (const auto& [key, value] : encoderSettings) document.setMetadata(metadataWith(document.metadata(), key, value));

    if (!mix.empty()) {
        TerminalProgressSheet sheet;
        // With mono, a document of zero or one track is left as it is and counts as success.
        // Stereo always runs the mixdown.
        const bool ok = mix == "stereo" ? document.mixdownToStereo(&sheet, &error)
                                        : (document.countOfTracks() <= 1 || document.mixdownToMono(&sheet, &error));
        sheet.close();
        if (interrupt.interrupted()) return stopped();
        // An empty error after a failure means the sheet was cancelled.
        if (!ok) return fileError(in, error.empty() ? "the mixdown was cancelled" : error);
    }
    // Passing totalTime keeps the duration. For example, a 48000 Hz file given --rate 44100 is
    // resampled. An empty document, or one already at that rate, falls to the branch below.
    if (rate > 0 && rate != document.sampleRate() && document.numFrames() > 0) {
        TerminalProgressSheet sheet;
        const bool ok = document.resampleTo(rate, document.totalTime(), &sheet, &error);
        sheet.close();
        if (interrupt.interrupted()) return stopped();
        if (!ok) return fileError(in, error.empty() ? "the resampling was cancelled" : error);
    } else if (rate > 0) {
        document.setSampleRate(rate);   // nothing to convert: only the label changes
    }

    // The same guard covers the save.
    return saveWithProgress(document, out, type, &interrupt, "convert");
}

} // namespace aurovel::cli
