/*
 * Implements the loudness command. It checks --start and --end, reads FILE into a shared
 * SoundDocument, and builds a SoundSelection that covers every track over the requested time span.
 * It then runs LoudnessMeasurement::measure on a DocumentSource while a terminal progress sheet
 * shows how far it has got. A cancelled measurement exits with status 130 and a failed one is
 * reported through fileError. Results print as text through LoudnessMeasurement::format, or as a
 * JSON object rounded to hundredths with non-finite values as null.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "analysis/LoudnessMeasurement.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"
#include "values/SoundSelection.h"

namespace aurovel::cli {

static const char* kLoudnessHelp =
    "usage: aurovel-cli loudness FILE [--start SECONDS] [--end SECONDS] [--json]\n"
    "\n"
    "Measures the loudness of FILE (or of the range given) after EBU R 128: the\n"
    "integrated loudness in LUFS, the loudness range in LU and the true peak in\n"
    "dBTP. Channels count as left, right, centre, LFE (left out), left and right\n"
    "surround. Silence, or a range shorter than 0.4 s, has no integrated loudness:\n"
    "it prints -inf (null in JSON), and so does the true peak of silence.\n"
    "  --start SECONDS   the start of the range (default 0)\n"
    "  --end SECONDS     the end of the range (default the end of the sound)\n"
    "  --json            one JSON object: {\"integrated\": LUFS, \"range\": LU, \"truePeak\": dBTP}\n";

namespace {

// Rounds to two decimals, so -23.456 becomes -23.46. -inf and NaN become null because JSON has no
// number for them.
nlohmann::json jsonValue(double value)
{
    return std::isfinite(value) ? nlohmann::json(std::round(value * 100.0) / 100.0) : nlohmann::json(nullptr);
}

} // namespace

int runLoudness(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help", "json"}, {"start", "end", "assume"}, error)) return usageError("loudness", error);
    if (parsed.has("help")) {
        std::fputs(kLoudnessHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("loudness", "expected one FILE");
    const std::string path = parsed.positional()[0];

    double start = 0.0;
    double end = 0.0;
    const auto startText = parsed.option("start");
    const auto endText = parsed.option("end");
    // parseSeconds fills start or end only when the option is present; otherwise they stay 0.
    if (startText && !parseSeconds(*startText, start)) {
        return usageError("loudness", "--start takes a number of seconds, not \"" + *startText + "\"");
    }
    if (endText && !parseSeconds(*endText, end)) {
        return usageError("loudness", "--end takes a number of seconds, not \"" + *endText + "\"");
    }
    // Checked here only when both are given, because the default end depends on the sound's
    // length, which is not known until the file is read. Equal values are rejected too.
    if (startText && endText && !(start < end)) return usageError("loudness", "--start must come before --end");

    // Held in a shared_ptr because DocumentSource is built from the shared pointer.
    auto document = std::make_shared<SoundDocument>();
    if (int status = readDocument(*document, path, parsed, "loudness")) return status;
    document->stopCaches();

    const double total = document->totalTime();
    SoundSelection selection;
    selection.startTime = start;
    // --end is clipped to the sound's length, so --end 100 on a 60 s sound measures up to 60 s;
    // without --end the whole sound is used.
    selection.endTime = endText ? std::min(end, total) : total;
    selection.firstTrack = 0;
    selection.numTracks = static_cast<int32_t>(document->countOfTracks());
    // Only an explicit range is checked. For example --start 70 on a 60 s sound gives 70..60 and
    // fails. With no options, an empty sound (0..0) still goes on to the measurement.
    if ((startText || endText) && !(selection.startTime < selection.endTime)) {
        char text[160];
        std::snprintf(text, sizeof text, "the range lies outside the sound, which lasts %.6g s", total);
        return usageError("loudness", text);
    }

    DocumentSource source(document, selection);
    Loudness loudness;
    LoudnessMeasurement::Outcome outcome = LoudnessMeasurement::Outcome::Failed;
    {
        TerminalProgressSheet progress;
        progress.setTitle("Measuring loudness");
        outcome = LoudnessMeasurement::measure(source, loudness, &progress, &error);
        progress.close();
    }
    if (outcome == LoudnessMeasurement::Outcome::Cancelled) {
        std::fputs("aurovel-cli loudness: interrupted\n", stderr);
        // 130 is the usual exit status after Ctrl-C (128 + SIGINT 2).
        return 130;
    }
    // error was filled by measure, which received its address.
    if (outcome == LoudnessMeasurement::Outcome::Failed) return fileError(path, error);

    if (parsed.has("json")) {
        const nlohmann::json object{{"integrated", jsonValue(loudness.integrated)},
                                    {"range", jsonValue(loudness.range)},
                                    {"truePeak", jsonValue(loudness.truePeak)}};
        std::printf("%s\n", object.dump().c_str());
    } else {
        std::printf("Integrated loudness: %s LUFS\n", LoudnessMeasurement::format(loudness.integrated).c_str());
        std::printf("Loudness range:      %s LU\n", LoudnessMeasurement::format(loudness.range).c_str());
        std::printf("True peak:           %s dBTP\n", LoudnessMeasurement::format(loudness.truePeak).c_str());
    }
    return 0;
}

} // namespace aurovel::cli
