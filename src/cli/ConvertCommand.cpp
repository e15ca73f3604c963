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
#include "foundation/FileIO.h"
#include "foundation/ProgressSheet.h"
#include "values/SampleRate.h"

namespace aurovel::cli {

static const char* kConvertHelp =
    "usage: aurovel-cli convert IN OUT [--type TYPE] [--rate HZ] [--mix mono|stereo]\n"
    "                               [--compression CODE]\n"
    "\n"
    "Opens IN as a document and saves it as OUT. OUT may be IN itself.\n"
    "  --type TYPE        the type to write, e.g. \"Wave Audio\"; by default it comes\n"
    "                     from OUT's extension\n"
    "  --rate HZ          resample to HZ first, keeping the duration and pitch\n"
    "  --mix mono|stereo  mix every track down first (stereo keeps each track's panning)\n"
    "  --compression CODE for \"AIFF-C Audio\": ima4, ulaw, alaw (compressed), none,\n"
    "                     twos, sowt, fl32, fl64, in24, in32 (uncompressed); by default\n"
    "                     IN's own when IN is AIFF-C, else ima4\n";

int runConvert(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help"}, {"type", "rate", "mix", "compression", "assume"}, error)) return usageError("convert", error);
    if (parsed.has("help")) {
        std::fputs(kConvertHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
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

    double rate = 0;
    if (auto text = parsed.option("rate")) {
        char* end = nullptr;
        rate = std::strtod(text->c_str(), &end);
        if (text->empty() || *end != '\0' || !isSupportedSampleRate(rate)) {
            return usageError("convert", "--rate needs a sample rate from 1 to 10000000 Hz");
        }
    }
    const std::string mix = parsed.option("mix").value_or("");
    if (!mix.empty() && mix != "mono" && mix != "stereo") return usageError("convert", "--mix takes mono or stereo");

    // The compression reaches the AIFF-C writer through the document's metadata.
    std::optional<std::pair<std::string, std::string>> compression;
    if (const auto name = parsed.option("compression")) {
        compression = DocumentTypes::compressionSetting(type, *name, "--compression", &error);
        if (!compression) return usageError("convert", error);
    }

    // A bad output is refused before the input is read.
    if (!checkOutputPath(out, &error)) return fileError(out, error);

    // A signal stops whichever step is under way; nothing is written then.
    const InterruptGuard interrupt;
    const auto stopped = [&] { return interrupt.report("convert", out + " was not written"); };
    AifcFile::setProgressSheetFactory([] { return std::make_unique<TerminalProgressSheet>(); });
    SoundDocument document;
    const int readStatus = readDocument(document, in, parsed, "convert");
    if (interrupt.interrupted()) return stopped();
    if (readStatus) return readStatus;
    if (compression) {
        document.setMetadata(metadataWith(document.metadata(), compression->first, compression->second));
    }

    if (!mix.empty()) {
        TerminalProgressSheet sheet;
        const bool ok = mix == "stereo" ? document.mixdownToStereo(&sheet, &error)
                                        : (document.countOfTracks() <= 1 || document.mixdownToMono(&sheet, &error));
        sheet.close();
        if (interrupt.interrupted()) return stopped();
        if (!ok) return fileError(in, error.empty() ? "the mixdown was cancelled" : error);
    }
    if (rate > 0 && rate != document.sampleRate() && document.numFrames() > 0) {
        TerminalProgressSheet sheet;
        const bool ok = document.resampleTo(rate, document.totalTime(), &sheet, &error);
        sheet.close();
        if (interrupt.interrupted()) return stopped();
        if (!ok) return fileError(in, error.empty() ? "the resampling was cancelled" : error);
    } else if (rate > 0) {
        document.setSampleRate(rate);   // nothing to convert: only the label changes
    }

    return saveWithProgress(document, out, type, &interrupt, "convert");
}

} // namespace aurovel::cli
