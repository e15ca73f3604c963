#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/SoundDocument.h"
#include "foundation/FileIO.h"
#include "settings/SpectrogramSettings.h"
#include "spectrogram/SpectrogramImage.h"

namespace aurovel::cli {

static const char* kSpectrogramHelp =
    "usage: aurovel-cli spectrogram FILE OUT.png [--start SECONDS] [--end SECONDS]\n"
    "                         [--width W] [--height H] [--size N] [--log | --linear]\n"
    "\n"
    "Draws the spectrogram of FILE (or of the range given) into the PNG picture\n"
    "OUT.png, one band per channel from the top, time across and frequency up, as\n"
    "the editor's view draws it: each pixel column is analysed with a Hann window of\n"
    "N points (several windows, keeping the loudest, when the column holds more\n"
    "frames than one window), and levels from the editor's decibel range (-100 dB to\n"
    "0 dB unless changed in the preferences) run from black to pale yellow.\n"
    "  --start SECONDS   the start of the range (default 0)\n"
    "  --end SECONDS     the end of the range (default the end of the sound)\n"
    "  --width W         columns of the picture (default 1200)\n"
    "  --height H        rows of the picture (default 400)\n"
    "  --size N          window length, a power of two from 256 to 8192 (default the\n"
    "                    editor's choice, else 2048)\n"
    "  --log, --linear   a logarithmic (20 Hz up) or linear frequency axis (default\n"
    "                    the editor's choice, else linear)\n";

namespace {

bool parseWhole(const std::string& text, int64_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}


} // namespace

int runSpectrogram(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help", "log", "linear"}, {"start", "end", "width", "height", "size", "assume"}, error))
        return usageError("spectrogram", error);
    if (parsed.has("help")) {
        std::fputs(kSpectrogramHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 2) return usageError("spectrogram", "expected FILE and OUT.png");
    const std::string path = parsed.positional()[0];
    const std::string out = parsed.positional()[1];
    if (parsed.has("log") && parsed.has("linear")) return usageError("spectrogram", "--log and --linear exclude each other");

    const SpectrogramSettings settings = SpectrogramSettings::standard();
    SpectrogramImageOptions options;
    options.windowSize = settings.windowSize();
    options.logFrequency = parsed.has("log") || (!parsed.has("linear") && settings.logFrequency());
    options.range = {settings.minDecibels(), settings.maxDecibels()};

    struct Dimension {
        const char* name;
        int* value;
    } dimensions[] = {{"width", &options.width}, {"height", &options.height}};
    for (const Dimension& d : dimensions) {
        const auto text = parsed.option(d.name);
        if (!text) continue;
        int64_t n = 0;
        if (!parseWhole(*text, n) || n < 1 || n > 32768)
            return usageError("spectrogram", std::string("--") + d.name + " takes 1 to 32768 pixels, not \"" + *text + "\"");
        *d.value = static_cast<int>(n);
    }
    if (const auto text = parsed.option("size")) {
        int64_t n = 0;
        if (!parseWhole(*text, n) || n < SpectrogramSettings::kMinWindowSize || n > SpectrogramSettings::kMaxWindowSize ||
            (n & (n - 1)) != 0)
            return usageError("spectrogram", "--size takes a power of two from 256 to 8192, not \"" + *text + "\"");
        options.windowSize = static_cast<int>(n);
    }
    double start = 0.0, end = 0.0;
    const auto startText = parsed.option("start");
    const auto endText = parsed.option("end");
    if (startText && !parseSeconds(*startText, start))
        return usageError("spectrogram", "--start takes a number of seconds, not \"" + *startText + "\"");
    if (endText && !parseSeconds(*endText, end))
        return usageError("spectrogram", "--end takes a number of seconds, not \"" + *endText + "\"");
    if (startText && endText && !(start < end)) return usageError("spectrogram", "--start must come before --end");
    if (!checkOutputPath(out, &error)) return fileError(out, error);

    auto document = std::make_shared<SoundDocument>();
    if (int status = readDocument(*document, path, parsed, "spectrogram")) return status;
    document->stopCaches();

    const double rate = document->sampleRate();
    const int64_t frames = document->numFrames();
    // Seconds to frames, clamped before converting.
    auto frameAt = [&](double t) {
        return static_cast<int64_t>(std::clamp(std::round(t * rate), 0.0, static_cast<double>(frames)));
    };
    options.startFrame = frameAt(start);
    options.endFrame = endText ? frameAt(end) : frames;
    options.sampleRate = rate;
    if (!(options.startFrame < options.endFrame)) {
        if (frames == 0) return fileError(path, "the sound is empty");
        char text[160];
        std::snprintf(text, sizeof text, "the range lies outside the sound, which lasts %.6g s", document->totalTime());
        return usageError("spectrogram", text);
    }
    const auto tracks = document->tracks();
    RgbImage image;
    if (!renderSpectrogramImage(*tracks, options, image, &error)) return usageError("spectrogram", error);
    if (!writePng(out, image, &error)) return fileError(out, error);
    return 0;
}

} // namespace aurovel::cli
