// Spectral noise reduction on generated tone and noise: how far the noise falls,
// that the tone keeps its level, alignment, profiles and the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "FilterFixtures.h"
#include "TestSupport.h"
#include "filters/FilterCatalogue.h"
#include "filters/NoiseReduction.h"
#include "platform/fftw/FFTSetup.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Sample rate of every generated signal and of every FFT bin calculation in this file.
constexpr double kRate = 44100.0;

// Gaussian noise of RMS `rms`, deterministic per seed.
Samples gaussianNoise(size_t n, double rms, uint32_t seed)
{
    // The same seed always gives the same noise, so results repeat from run to run.
    Samples s(n);
    // Adding one keeps seed 0 from starting the state at zero.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    // Advances a 64-bit state and turns its top bits, offset by half a step and scaled, into a
    // value strictly between 0 and 1, so log() below never receives zero.
    auto uniform = [&] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(x >> 11) + 0.5) / 9007199254740992.0;
    };
    for (size_t i = 0; i < n; ++i) {
        // Box–Muller transform: two uniforms give one unit-variance Gaussian value, so scaling by
        // `rms` makes the RMS of a long run approach `rms`.
        const double g = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * std::numbers::pi * uniform());
        s[i] = static_cast<float>(rms * g);
    }
    return s;
}

// A 440 Hz tone of peak `amplitude` from `from` on, silence before it.
Samples tone(size_t n, double amplitude, size_t from = 0)
{
    // Frames before `from` stay zero, giving a stretch of noise alone when the result is added to
    // noise.
    Samples s(n, 0.0f);
    for (size_t i = from; i < n; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    return s;
}

// `b` must hold at least `a.size()` samples; the result has `a`'s length.
Samples plus(const Samples& a, const Samples& b)
{
    Samples s(a.size());
    for (size_t i = 0; i < a.size(); ++i) s[i] = a[i] + b[i];
    return s;
}

// RMS over the half-open range [from, to); `to` must be greater than `from`.
double rms(const Samples& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Amplitude ratio to dB: 0.25 gives about -12.04, 0.5 about -6.02.
double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Power of a Hann-windowed 65536-point spectrum of s[from ...] in the band [lo, hi] Hz.
double bandPower(const Samples& s, size_t from, double lo, double hi)
{
    // 2^16 = 65536 points, so `s` must hold at least `from` + 65536 samples.
    constexpr int kLog2 = 16;
    constexpr size_t n = size_t{1} << kLog2;
    auto fft = FFTSetup::create(kLog2);
    for (size_t i = 0; i < n; ++i) {
        // Hann window, which keeps the tone's energy from leaking far outside its band.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        fft->samples()[i] = static_cast<float>(w * s[from + i]);
    }
    fft->forwardReal();
    double sum = 0.0;
    for (size_t k = 0; k <= n / 2; ++k) {
        // Bin k lies at k × 44100 / 65536 Hz, about 0.673 Hz per bin, so 420–460 Hz spans roughly
        // 60 bins.
        const double f = static_cast<double>(k) * kRate / n;
        if (f < lo || f > hi) continue;
        // The code reads bin k's real and imaginary parts at positions 2k and 2k + 1.
        const double re = fft->spectrum()[2 * k], im = fft->spectrum()[2 * k + 1];
        sum += re * re + im * im;
    }
    // The sum is unnormalised; callers use only the ratio of two calls made with the same window
    // and length.
    return sum;
}

// The profile range is in seconds, as the script cases show, where an end of 9 lies past a
// 2-second sound.
std::unique_ptr<NoiseReduction> reduction(double db, double profileStart = 0.0, double profileEnd = 1.0)
{
    auto filter = std::make_unique<NoiseReduction>();
    EXPECT_TRUE(filter->setParameterValue(NoiseReduction::kReduction, ParameterValue(db)));
    EXPECT_TRUE(filter->setParameterValue(NoiseReduction::kProfileStart, ParameterValue(profileStart)));
    EXPECT_TRUE(filter->setParameterValue(NoiseReduction::kProfileEnd, ParameterValue(profileEnd)));
    return filter;
}

} // namespace

TEST(NoiseReduction, NoiseAloneFallsByTheReduction)
{
    // Three seconds; each case gets a fresh document so earlier runs do not affect later ones.
    const size_t n = 3 * static_cast<size_t>(kRate);
    for (const double db : {12.0, 24.0}) {
        for (const int tracks : {1, 2}) {
            std::vector<Samples> in;
            // Seeds 7 and 8 give each track its own noise, so tracks are not copies of each other.
            for (int t = 0; t < tracks; ++t) in.push_back(gaussianNoise(n, 0.01, static_cast<uint32_t>(t + 7)));
            auto document = documentWithTracks(in, kRate, Caches::Off);
            auto filter = reduction(db);
            ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
            for (int t = 0; t < tracks; ++t) {
                const Samples out = trackSamples(*document, t);
                ASSERT_EQ(out.size(), n);
                const double change = decibels(rms(out, 0, n) / rms(in[static_cast<size_t>(t)], 0, n));
                // 12 dB down is an RMS ratio near 0.25, 24 dB near 0.063; the 2 dB tolerance
                // allows for the spectral method's spread.
                EXPECT_NEAR(change, -db, 2.0) << db << " dB, track " << t << " of " << tracks;
            }
        }
    }
}

TEST(NoiseReduction, ToneKeepsItsLevelWhileTheNoiseBetweenFalls)
{
    // One second of noise alone (-40 dBFS), then a -20 dBFS tone over it.
    const size_t n = 3 * static_cast<size_t>(kRate);
    // Peak 0.1 is -20 dBFS, starting at one second; the noise RMS of 0.01 is -40 dBFS, and the
    // first second of noise alone falls inside the default 0–1 s profile range.
    const Samples clean = tone(n, 0.1, static_cast<size_t>(kRate));
    const Samples noise = gaussianNoise(n, 0.01, 3);
    const Samples in = plus(clean, noise);
    // 1.25 s is frame 55125; with 65536 frames the window ends at 120661, inside the 132300
    // frames, and sees only the tone over noise.
    const size_t from = static_cast<size_t>(1.25 * kRate);
    for (const double db : {12.0, 24.0}) {
        auto document = documentWithTracks({in}, kRate, Caches::Off);
        auto filter = reduction(db);
        ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        ASSERT_EQ(out.size(), n);
        // 1–20 kHz holds noise only, since the tone sits at 440 Hz, so this measures how far the
        // noise floor fell.
        const double floorChange = 10.0 * std::log10(bandPower(out, from, 1000.0, 20000.0) /
                                                     bandPower(in, from, 1000.0, 20000.0));
        EXPECT_LE(floorChange, -(db - 2.0)) << db;
        // The output's power around 440 Hz is compared with the clean tone alone, so a loss of the
        // tone or leftover noise under it both move the result away from 0 dB.
        const double toneChange = 10.0 * std::log10(bandPower(out, from, 420.0, 460.0) /
                                                    bandPower(clean, from, 420.0, 460.0));
        EXPECT_NEAR(toneChange, 0.0, 0.5) << db;
    }
}

TEST(NoiseReduction, OutputIsAlignedAndAsLongAsTheSelection)
{
    // With no reduction every gain is 1: what comes out is what went in, to the sample.
    const Samples in = plus(tone(40000, 0.3), gaussianNoise(40000, 0.05, 11));
    struct Case {
        int64_t start, end;
    };
    // Selections of the whole file, 100 frames, 2047 frames and one ending a frame short of the
    // end test alignment at the start, across short lengths and at the tail.
    for (const Case c : {Case{0, 40000}, Case{100, 200}, Case{1000, 3047}, Case{12345, 39999}}) {
        auto document = documentWithTracks({in}, kRate, Caches::Off);
        // A 0 dB reduction, with the profile from 0.1 s to 0.5 s lying inside every selection's
        // document.
        auto filter = reduction(0.0, 0.1, 0.5);
        ASSERT_EQ(runFilter(*filter, document, frameSelection(*document, c.start, c.end)), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            const bool inside = static_cast<int64_t>(i) >= c.start && static_cast<int64_t>(i) < c.end;
            if (inside) {
                // Inside the selection the round trip through the transform may differ by float
                // rounding; outside it the samples must be identical.
                ASSERT_NEAR(out[i], in[i], 2e-6) << c.start << " frame " << i;
            } else {
                ASSERT_EQ(out[i], in[i]) << c.start << " frame " << i;
            }
        }
    }
}

TEST(NoiseReduction, UsesTheProfileKeptWithTheDocument)
{
    const size_t n = 2 * static_cast<size_t>(kRate);
    const Samples in = gaussianNoise(n, 0.01, 5);
    auto document = documentWithTracks({in}, kRate, Caches::Off);
    std::string error;

    // Without a range and without a kept profile the run fails and changes nothing.
    NoiseReduction plain;
    // Without a range or a kept profile the run reports exactly `kNoProfileMessage`.
    EXPECT_EQ(runFilter(plain, document, wholeDocument(*document), nullptr, &error), Filter::Outcome::Failed);
    EXPECT_EQ(error, NoiseReduction::kNoProfileMessage);
    EXPECT_EQ(trackSamples(*document, 0), in);
    // A failed run leaves no undo step.
    EXPECT_EQ(document->undoManager().undoCount(), 0u);

    // Too short a stretch gives no profile.
    EXPECT_EQ(NoiseReduction::measureProfile(document, frameSelection(*document, 0, 1000), &error), nullptr);
    EXPECT_NE(error.find("too short"), std::string::npos) << error;

    // One second is enough: the profile holds one power spectrum per track with 2048 / 2 + 1 =
    // 1025 bins.
    auto profile = NoiseReduction::measureProfile(document, frameSelection(*document, 0, 44100), &error);
    ASSERT_NE(profile, nullptr) << error;
    EXPECT_EQ(profile->fftSize, 2048);
    ASSERT_EQ(profile->power.size(), 1u);
    EXPECT_EQ(profile->power[0].size(), 1025u);
    // Keeping the profile with the document lets a run with no range use it; the run below shows
    // that the default reduction is about 12 dB.
    NoiseReduction::keepProfile(document, profile);
    EXPECT_EQ(NoiseReduction::keptProfile(document.get()), profile);
    EXPECT_EQ(runFilter(plain, document), Filter::Outcome::Applied);
    EXPECT_NEAR(decibels(rms(trackSamples(*document, 0), 0, n) / rms(in, 0, n)), -12.0, 2.0);
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    // After forgetting, the document again has no profile.
    NoiseReduction::forgetProfile(document.get());
    EXPECT_EQ(NoiseReduction::keptProfile(document.get()), nullptr);
}

TEST(NoiseReduction, ScriptsAndPresetsReachEverySetting)
{
    // The catalogue finds the filter's description by class name; the key list checks order as
    // well as contents.
    const FilterDescription* d = FilterCatalogue::descriptionForClassName("NoiseReduction");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->scriptKeys(), (std::vector<std::string>{"Reduction", "Sensitivity", "FrequencySmoothing", "Attack",
                                                         "Release", "ProfileStart", "ProfileEnd"}));
    auto filter = FilterCatalogue::createFilter("NoiseReduction");
    std::string error;
    EXPECT_TRUE(filter->setParameters({{"Reduction", ParameterValue(30.0)}, {"FrequencySmoothing", ParameterValue(5.0)}},
                                      &error))
        << error;
    // Preset data saved from one instance must restore both changed settings in another.
    const auto data = filter->presetData();
    ASSERT_TRUE(data.has_value());
    auto other = FilterCatalogue::createFilter("NoiseReduction");
    ASSERT_TRUE(other->loadPresetData(*data, &error)) << error;
    EXPECT_EQ(other->parameterValue("Reduction").number(), 30.0);
    EXPECT_EQ(other->parameterValue("FrequencySmoothing").number(), 5.0);
    // Refused values change nothing.
    for (const double bad : {-1.0, 49.0, std::nan("")}) {
        EXPECT_FALSE(other->setParameterValue("Reduction", ParameterValue(bad)));
    }
    EXPECT_EQ(other->parameterValue("Reduction").number(), 30.0);
}

TEST(NoiseReduction, CommandLineTakesTheProfileFromARange)
{
    TempDir dir;
    const size_t n = 2 * static_cast<size_t>(kRate);
    const Samples in = gaussianNoise(n, 0.02, 9);
    // Both tracks carry the same noise, so either can be checked against `in`.
    auto document = documentWithTracks({in, in}, kRate, Caches::Off);
    document->setSampleSize(32);
    std::string error;
    const std::string path = dir.file("noise.wav");
    ASSERT_TRUE(document->writeToFile(path, "Wave Audio", &error)) << error;
    const std::string out = dir.file("out.wav");

    const CliResult ok = cli("apply " + shellQuote(path) + " " + shellQuote(out) +
                             " --effect NoiseReduction --set Reduction=18 --set ProfileStart=0 --set ProfileEnd=1");
    ASSERT_EQ(ok.status, 0) << ok.out;
    SoundDocument result;
    ASSERT_TRUE(result.readFromFile(out, {}, &error)) << error;
    // The second track shows the reduction reached every channel, not only the first.
    const Samples processed = trackSamples(result, 1);
    ASSERT_EQ(processed.size(), n);
    EXPECT_NEAR(decibels(rms(processed, 0, n) / rms(in, 0, n)), -18.0, 2.0);

    // Without a profile range the command line has no kept profile to fall back on, so it must
    // fail and print the message.
    const CliResult none = cli("apply " + shellQuote(path) + " " + shellQuote(dir.file("none.wav")) +
                               " --effect NoiseReduction");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.out.find(NoiseReduction::kNoProfileMessage), std::string::npos) << none.out;
}

TEST(NoiseReduction, ScriptsNameTheProfileRangeOrAreToldToTakeOne)
{
    TempDir dir;
    const size_t n = 2 * static_cast<size_t>(kRate);
    const Samples in = gaussianNoise(n, 0.02, 13);
    auto document = documentWithTracks({in}, kRate, Caches::Off);
    document->setSampleSize(32);
    std::string error;
    const std::string path = dir.file("noise.wav");
    ASSERT_TRUE(document->writeToFile(path, "Wave Audio", &error)) << error;
    const std::string out = dir.file("out.wav");
    struct Case {
        std::string command;
        int status;
        std::string message;   // empty: the run succeeds
    };
    // Script failures exit with status 1. The range cases check both an end past the 2-second
    // sound and an end before the start; a Reduction of 99 is refused with the key named.
    const std::vector<Case> cases{
        {"doc:reduceNoise{ProfileStart = 0, ProfileEnd = 1, Reduction = 24}", 0, ""},
        {"doc:reduceNoise{Reduction = 24}", 1, NoiseReduction::kNoProfileMessage},
        {"doc:reduceNoise{ProfileStart = 0, ProfileEnd = 9}", 1, "ends after the end of the sound"},
        {"doc:reduceNoise{ProfileStart = 1, ProfileEnd = 0.5}", 1, "ProfileEnd must come after ProfileStart"},
        {"doc:reduceNoise{Reduction = 99}", 1, "Reduction"},
    };
    for (const Case& c : cases) {
        // The same script path is rewritten for every case.
        const std::string script = dir.file("clean.lua");
        // The script opens its first argument, runs the case's command and saves to its second
        // argument.
        std::ofstream(script) << "local doc = aurovel.open(aurovel.args[1])\n"
                              << c.command << "\ndoc:save(aurovel.args[2])\n";
        const CliResult r = cli("run " + shellQuote(script) + " " + shellQuote(path) + " " + shellQuote(out));
        EXPECT_EQ(r.status, c.status) << c.command << ": " << r.out;
        // Failing cases check only the message; the output file may be absent or left over from an
        // earlier case.
        if (!c.message.empty()) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.command << ": " << r.out;
            continue;
        }
        SoundDocument result;
        ASSERT_TRUE(result.readFromFile(out, {}, &error)) << error;
        // Only the successful case gets here, reading the file it just saved.
        EXPECT_NEAR(decibels(rms(trackSamples(result, 0), 0, n) / rms(in, 0, n)), -24.0, 2.0);
    }
}

TEST(NoiseReduction, NoiseIsLoweredEvenlyWithoutWarble)
{
    // Musical noise shows as blocks where stray bins pass at full level: with the
    // smoothing, every 50 ms block of noise alone falls by the reduction alike.
    const size_t n = 3 * static_cast<size_t>(kRate);
    const Samples in = gaussianNoise(n, 0.01, 21);
    for (const double db : {12.0, 24.0}) {
        auto document = documentWithTracks({in}, kRate, Caches::Off);
        auto filter = reduction(db);
        ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        // 2205 frames is 50 ms at 44100 Hz; 132300 frames divide into exactly 60 such blocks.
        const size_t block = 2205;
        for (size_t from = 0; from + block <= n; from += block) {
            const double change = decibels(rms(out, from, from + block) / rms(in, from, from + block));
            // Each block must fall within 1 dB of the reduction, a tighter bound than the 2 dB
            // allowed for the whole signal.
            ASSERT_NEAR(change, -db, 1.0) << db << " dB, block at " << from;
        }
    }
}
