#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/FourierSpectrumAnalysis.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "values/SoundSelection.h"

namespace aurovel::cli {

static const char* kSpectrumHelp =
    "usage: aurovel-cli spectrum FILE [--start SECONDS] [--end SECONDS] [--size N]\n"
    "                         [--window hanning|hamming|blackman|rectangular] [--track N]\n"
    "\n"
    "Prints the average spectrum of FILE (or of the range given) as CSV: a line\n"
    "\"frequency,dB\", then one line per bin from 0 Hz to half the sample rate. The\n"
    "sound is read in blocks of N frames, the channels averaged, each block weighted\n"
    "by the window; a full-scale sine at a bin's centre reads about 0 dB, and a bin\n"
    "that is exactly 0 reads -200 dB.\n"
    "  --start SECONDS   the start of the range (default 0)\n"
    "  --end SECONDS     the end of the range (default the end of the sound)\n"
    "  --size N          points per transform: 512, 1024, 2048 or 4096 (default the\n"
    "                    spectrum window's last choice, else 512)\n"
    "  --window NAME     hanning, hamming, blackman or rectangular (default the\n"
    "                    spectrum window's last choice, else hanning)\n"
    "  --track N         analyse channel N only (the first is 1)\n";

namespace {

bool parseWhole(const std::string& text, int64_t& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}


} // namespace

int runSpectrum(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help"}, {"start", "end", "size", "window", "track", "assume"}, error)) {
        return usageError("spectrum", error);
    }
    if (parsed.has("help")) {
        std::fputs(kSpectrumHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("spectrum", "expected one FILE");
    const std::string path = parsed.positional()[0];

    FourierSpectrumAnalysis analysis;
    if (const auto size = parsed.option("size")) {
        int64_t n = 0;
        if (!parseWhole(*size, n)) return usageError("spectrum", "--size takes a whole number, not \"" + *size + "\"");
        if (!analysis.setFftSize(n, &error)) return usageError("spectrum", error);
    }
    if (const auto window = parsed.option("window")) {
        static const char* const names[] = {"hanning", "hamming", "blackman", "rectangular"};
        int32_t type = -1;
        for (int32_t i = 0; i < 4; ++i) {
            if (*window == names[i]) type = i;
        }
        if (type < 0) {
            return usageError("spectrum", "--window takes hanning, hamming, blackman or rectangular, not \"" + *window + "\"");
        }
        analysis.setFftWindowType(type);
    }
    int64_t track = 0;
    const auto trackText = parsed.option("track");
    if (trackText && (!parseWhole(*trackText, track) || track < 1 || track > INT32_MAX)) {
        return usageError("spectrum", "--track takes a channel number from 1, not \"" + *trackText + "\"");
    }
    double start = 0.0;
    double end = 0.0;
    const auto startText = parsed.option("start");
    const auto endText = parsed.option("end");
    if (startText && !parseSeconds(*startText, start)) {
        return usageError("spectrum", "--start takes a number of seconds, not \"" + *startText + "\"");
    }
    if (endText && !parseSeconds(*endText, end)) {
        return usageError("spectrum", "--end takes a number of seconds, not \"" + *endText + "\"");
    }
    if (startText && endText && !(start < end)) return usageError("spectrum", "--start must come before --end");

    auto document = std::make_shared<SoundDocument>();
    if (int status = readDocument(*document, path, parsed, "spectrum")) return status;
    document->stopCaches();

    const auto channels = static_cast<int64_t>(document->countOfTracks());
    if (trackText && track > channels) {
        return usageError("spectrum", "--track " + *trackText + ": the sound has " + std::to_string(channels) +
                                          " channel" + (channels == 1 ? "" : "s"));
    }
    const double total = document->totalTime();
    SoundSelection selection;
    selection.startTime = start;
    selection.endTime = endText ? std::min(end, total) : total;
    selection.firstTrack = trackText ? static_cast<int32_t>(track - 1) : 0;
    selection.numTracks = trackText ? 1 : static_cast<int32_t>(channels);
    if ((startText || endText) && !(selection.startTime < selection.endTime)) {
        char text[160];
        std::snprintf(text, sizeof text, "the range lies outside the sound, which lasts %.6g s", total);
        return usageError("spectrum", text);
    }

    auto source = std::make_shared<DocumentSource>(document, selection);
    analysis.setSource(source);
    std::vector<float> result;
    if (!analysis.process(result)) return fileError(path, "the spectrum could not be computed");

    const double rate = document->sampleRate();
    const double n = analysis.fftSize();
    std::printf("frequency,dB\n");
    for (size_t i = 0; i < result.size(); ++i) {
        std::printf("%.10g,%.6g\n", static_cast<double>(i) * rate / n,
                    static_cast<double>(FourierSpectrumAnalysis::decibelsWithScalar(result[i])));
    }
    return 0;
}

} // namespace aurovel::cli
