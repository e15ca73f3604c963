/*
 * Makes a new sound of tone, FM tone, noise or silence and saves it. Options are checked in stages
 * before anything is generated: which kind is chosen and which options go with it, numeric ranges,
 * the ToneGenerator's level and frequency limits, whole-number and sample-size checks, shape,
 * length, type and output path. With an InterruptGuard in place, ToneGenerator writes clips into
 * temporary sample files. Noise gets one clip per channel; the other kinds get one clip shared by
 * every track. The clips are placed in the tracks of a new document, which saveWithProgress
 * writes.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/ToneGenerator.h"
#include "foundation/FileIO.h"
#include "foundation/ProgressSheet.h"
#include "values/FrameRange.h"
#include "values/SampleRate.h"

namespace aurovel::cli {

static const char* kGenerateHelp =
    "usage: aurovel-cli generate OUT --tone|--fm|--noise|--silence [--duration S]\n"
    "                            [--amplitude DB] [--frequency HZ] [--shape SHAPE]\n"
    "                            [--carrier HZ] [--modulation HZ] [--deviation HZ]\n"
    "                            [--rate HZ] [--channels N] [--bits N] [--type TYPE]\n"
    "\n"
    "Makes a new sound of generated audio and saves it as OUT.\n"
    "  --tone            a periodic tone: --frequency HZ (default 440) and --shape\n"
    "                    sine, square or triangle (default sine)\n"
    "  --fm              a frequency-modulated sine: --carrier HZ (default 440),\n"
    "                    --modulation HZ and --deviation HZ (default 0 each; the\n"
    "                    modulation index is deviation / modulation)\n"
    "                    Every frequency goes up to half the sample rate.\n"
    "  --noise           triangular white noise, a different one on each channel\n"
    "  --silence         silence\n"
    "  --duration S      the length in seconds (default 1)\n"
    "  --amplitude DB    the peak level in dB, -120 to 0 (full scale, the default)\n"
    "  --rate HZ         the sample rate (default 44100)\n"
    "  --channels N      the number of channels, 1 to 64 (default 2)\n"
    "  --bits N          the sample size written: 8, 16, 24 or 32 (default 16)\n"
    "  --type TYPE       the type to write, e.g. \"Wave Audio\"; by default it comes\n"
    "                    from OUT's extension\n";

namespace {

// A number from an option, or the fallback when the option is absent. False with a
// usage message when the text is not a finite number within [minimum, maximum]
// (infinite bounds: any finite number).
bool numberOption(const Arguments& parsed, const std::string& name, double fallback, double minimum,
                  double maximum, const std::string& what, double& value, std::string& error)
{
    // Set first, so an absent option returns true with the fallback.
    value = fallback;
    const std::optional<std::string> text = parsed.option(name);
    if (!text) return true;
    char* end = nullptr;
    value = std::strtod(text->c_str(), &end);
    // "inf" and "nan" parse but fail isfinite. NaN also fails both bound comparisons.
    if (!text->empty() && end && *end == '\0' && std::isfinite(value) && value >= minimum && value <= maximum) return true;
    char range[96] = "";
    // The range is shown only when a bound is finite. --channels 0 gives "--channels needs a whole
    // number from 1 to 64, not \"0\"", while a bad --amplitude gives no range.
    if (std::isfinite(minimum) || std::isfinite(maximum)) std::snprintf(range, sizeof range, " from %g to %g", minimum, maximum);
    error = "--" + name + " needs " + what + range + ", not \"" + *text + "\"";
    return false;
}

} // namespace

int runGenerate(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help", "tone", "fm", "noise", "silence"},
                      {"duration", "amplitude", "frequency", "shape", "carrier", "modulation", "deviation", "rate",
                       "channels", "bits", "type"},
                      error)) {
        return usageError("generate", error);
    }
    if (parsed.has("help")) {
        std::fputs(kGenerateHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() != 1) return usageError("generate", "expected OUT");
    const std::string out = parsed.positional()[0];

    // The flags add up as 0 or 1 each, so exactly one kind must be chosen.
    const int kinds = parsed.has("tone") + parsed.has("fm") + parsed.has("noise") + parsed.has("silence");
    if (kinds != 1) return usageError("generate", "choose one of --tone, --fm, --noise and --silence");
    const bool tone = parsed.has("tone");
    const bool fm = parsed.has("fm");
    const bool noise = parsed.has("noise");
    for (const char* name : {"frequency", "shape"}) {
        if (parsed.has(name) && !tone) return usageError("generate", std::string("--") + name + " goes with --tone");
    }
    for (const char* name : {"carrier", "modulation", "deviation"}) {
        if (parsed.has(name) && !fm) return usageError("generate", std::string("--") + name + " goes with --fm");
    }
    // Silence is generated at 0 dB with no shape, so an amplitude would have no effect.
    if (parsed.has("amplitude") && parsed.has("silence")) return usageError("generate", "silence has no --amplitude");

    double rate = 0.0;
    double seconds = 0.0;
    double amplitude = 0.0;
    double frequency = 0.0;
    double carrier = 0.0;
    double modulation = 0.0;
    double deviation = 0.0;
    double channels = 0.0;
    double bits = 0.0;
    // Levels and frequencies are checked below as scripts check them.
    const double any = std::numeric_limits<double>::infinity();
    // The chain stops at the first bad option and reports only that one. rate is parsed first, so
    // the frequency checks below can use it. A duration of 0 is allowed.
    if (!numberOption(parsed, "rate", 44100.0, kMinSampleRate, kMaxSampleRate, "a sample rate", rate, error) ||
        !numberOption(parsed, "duration", 1.0, 0.0, 86400.0, "a number of seconds", seconds, error) ||
        !numberOption(parsed, "amplitude", 0.0, -any, any, "a level in dB", amplitude, error) ||
        !numberOption(parsed, "frequency", 440.0, -any, any, "a frequency in Hz", frequency, error) ||
        !numberOption(parsed, "carrier", 440.0, -any, any, "a frequency in Hz", carrier, error) ||
        !numberOption(parsed, "modulation", 0.0, -any, any, "a frequency in Hz", modulation, error) ||
        !numberOption(parsed, "deviation", 0.0, -any, any, "a frequency in Hz", deviation, error) ||
        !numberOption(parsed, "channels", 2.0, 1.0, 64.0, "a whole number", channels, error) ||
        !numberOption(parsed, "bits", 16.0, 8.0, 32.0, "a sample size", bits, error)) {
        return usageError("generate", error);
    }
    // No clipping and no aliasing: the same limits, and words, as scripts'.
    if (!ToneGenerator::checkLevelArgument("--amplitude", amplitude, &error) ||
        (tone && !ToneGenerator::checkFrequencyArgument("--frequency", frequency, rate, &error)) ||
        (fm && (!ToneGenerator::checkFrequencyArgument("--carrier", carrier, rate, &error) ||
                !ToneGenerator::checkFrequencyArgument("--modulation", modulation, rate, &error) ||
                !ToneGenerator::checkFrequencyArgument("--deviation", deviation, rate, &error)))) {
        return usageError("generate", error);
    }
    // "2.5" passes the range of 1 to 64 but is refused here.
    if (channels != std::floor(channels)) return usageError("generate", "--channels needs a whole number");
    // "12" passes the range of 8 to 32 but is refused here.
    if (bits != 8.0 && bits != 16.0 && bits != 24.0 && bits != 32.0) {
        return usageError("generate", "--bits takes 8, 16, 24 or 32");
    }
    int32_t shape = ToneGenerator::kSine;
    if (const auto name = parsed.option("shape")) {
        if (*name == "sine") shape = ToneGenerator::kSine;
        else if (*name == "square") shape = ToneGenerator::kSquare;
        else if (*name == "triangle") shape = ToneGenerator::kTriangle;
        else return usageError("generate", "--shape takes sine, square or triangle, not \"" + *name + "\"");
    }
    // The duration converted to frames at the chosen rate. It is compared with the generator's
    // limit before any temporary file is made.
    const int64_t length = frameForTime(seconds, rate);
    if (length > ToneGenerator::kMaxLength) return usageError("generate", "the sound would be too long at this rate");

    // The same type rules as convert: --type, else OUT's extension, and the type must be writable.
    const std::string type = parsed.option("type").value_or(SoundDocument::typeForExtension(out));
    if (type.empty()) return usageError("generate", "cannot tell the type of " + out + " from its name; give --type");
    const auto& writable = SoundDocument::writableTypes();
    if (std::find(writable.begin(), writable.end(), type) == writable.end()) {
        return usageError("generate", "\"" + type + "\" is not a type that can be written");
    }

    // A bad output is refused before anything is generated.
    if (!checkOutputPath(out, &error)) return fileError(out, error);

    // A signal stops the generating or the save; nothing is written then.
    const InterruptGuard interrupt;
    // One clip for every channel; noise gets one of its own per channel.
    const auto trackCount = static_cast<int32_t>(channels);
    // For example, --tone --channels 2 makes one clip that both tracks share. --noise --channels 2
    // makes two clips, so the channels differ.
    const int32_t clipCount = noise ? trackCount : 1;
    std::vector<std::shared_ptr<MutableAudioClip>> clips;
    {
        TerminalProgressSheet sheet;
        sheet.setTitle(tone ? "Tone" : fm ? "FM Synthesis" : noise ? "Noise" : "Silence");
        for (int32_t i = 0; i < clipCount; ++i) {
            // A new generator for each clip, each drawing on the same sheet.
            ToneGenerator generator(&sheet, rate);
            // A null clip means the generator could not create its temporary sample file.
            if (!generator.clip()) {
                sheet.close();
                return fileError(out, "no temporary sample file could be made");
            }
            bool ok = false;
            if (tone) ok = generator.addTone(length, amplitude, frequency, shape);
            else if (fm) ok = generator.addFM(length, amplitude, carrier, modulation, deviation);
            else if (noise) ok = generator.addNoise(length, amplitude);
            else ok = generator.addTone(length, 0.0, 0.0, -1);   // no shape: silence
            if (!ok) {
                sheet.close();
                // Failures are sorted in order: a signal gives 128 plus its number, a user cancel
                // gives 1 with its own line, and anything else gives the clip's write error.
                if (interrupt.interrupted()) return interrupt.report("generate", out + " was not written");
                if (sheet.isCancelled()) {
                    std::fprintf(stderr, "aurovel-cli generate: cancelled; %s was not written\n", out.c_str());
                    return 1;
                }
                const std::string why = generator.clip()->errorMessage();
                return fileError(out, "cannot write a temporary sample file" + (why.empty() ? std::string() : ": " + why));
            }
            // Each clip is finalised before it is kept.
            generator.clip()->finalize();
            clips.push_back(generator.clip());
        }
        // Closed once, after every clip is made.
        sheet.close();
    }

    auto document = std::make_shared<SoundDocument>();
    // Nothing here shows a waveform: the peak caches would only cost time.
    document->stopCaches();
    document->setSampleRate(rate);
    // bits is already one of 8, 16, 24 or 32.
    document->setSampleSize(static_cast<int32_t>(bits));
    auto tracks = std::make_shared<TrackList>();
    for (int32_t i = 0; i < trackCount; ++i) {
        auto track = AudioTrack::track();
        // Track i takes clip i for noise, and the single shared clip otherwise.
        track->addClip(clips[static_cast<size_t>(noise ? i : 0)]);
        tracks->push_back(track);
    }
    document->setTracks(tracks);

    // The guard stays in place through the save, so a signal there also leaves OUT unwritten.
    return saveWithProgress(*document, out, type, &interrupt, "generate");
}

} // namespace aurovel::cli
