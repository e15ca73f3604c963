// Normalize, DC offset, the drawn fade and the dynamics effects through
// `aurovel-cli apply`: normalize against sox, and settings refused with a clear
// message before any file is touched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FilterFixtures.h"
#include "TestSupport.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Converts `file` to headerless signed 16-bit samples with sox and reads them back in interleaved
// channel order. Every call writes the same scratch name, so each conversion replaces the previous
// one. Byte count over two drops any odd trailing byte.
std::vector<int16_t> rawSamples(const TempDir& dir, const std::string& file)
{
    const std::string raw = dir.file("samples.raw");
    // EXPECT rather than ASSERT because the helper returns a value; a failed conversion is
    // recorded and the test goes on with whatever bytes are read.
    EXPECT_EQ(runCommand("sox " + shellQuote(file) + " -t s16 " + shellQuote(raw)), 0) << file;
    const std::vector<uint8_t> bytes = readFileBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    // The copy is skipped when there are no whole samples, for instance when the read returned
    // nothing.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

} // namespace

// Runs Normalize through `apply` and the matching sox effect on the same input, then requires
// every output sample to agree within one 16-bit step and the louder channel to land on the
// requested peak.
TEST(LevelEffectsCommand, NormalizeMatchesSoxWithinOneStep)
{
    // Both the input and the reference come from sox, so without it there is nothing to compare.
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    // One second of 16-bit stereo at 44100 Hz, so each converted file holds 88200 interleaved
    // samples.
    const std::string in = dir.file("in.aif");
    // Two tones, the second channel 6 dB quieter, peaking at -9 and -15 dBFS.
    ASSERT_EQ(runCommand("sox -D -n -r 44100 -b 16 -c 2 " + shellQuote(in) +
                         " synth 1 sine 440 sine 661 remix 1 2v0.5 gain -9 2>/dev/null"),
              0);
    // Pairs our `--set` arguments with the sox effect that should give the same result, and the
    // peak expected afterwards.
    struct Case {
        const char* ours;
        const char* sox;
        double peak;   // dBFS of the louder channel afterwards
    };
    // The third case normalises each channel on its own: sox `gain -e` equalises the channels
    // before `-n` normalises, matching `Independently=1`.
    for (const Case& c : {Case{"--set Peak=-1", "norm -1", -1.0}, Case{"--set Peak=0", "norm", 0.0},
                          Case{"--set Peak=-3 --set Independently=1", "gain -en -3", -3.0}}) {
        // Both names are reused by every case, so each iteration overwrites the previous outputs.
        const std::string ours = dir.file("ours.aif"), theirs = dir.file("theirs.aif");
        const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(ours) + " --effect Normalize " + c.ours);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(runCommand("sox -D " + shellQuote(in) + " " + shellQuote(theirs) + " " + c.sox + " 2>/dev/null"), 0);
        const std::vector<int16_t> x = rawSamples(dir, ours), y = rawSamples(dir, theirs);
        ASSERT_EQ(x.size(), y.size()) << c.sox;
        // 44100 frames times 2 channels; a different length would make the per-sample comparison
        // meaningless.
        ASSERT_EQ(x.size(), 44100u * 2);
        // `worst` is the largest per-sample difference from sox; `peak` holds one maximum per
        // channel, chosen by `i % 2` because samples alternate left, right.
        int worst = 0, peak[2] = {0, 0};
        for (size_t i = 0; i < x.size(); ++i) {
            // The int16 values are promoted to int before subtracting, so the difference of two
            // extremes cannot wrap.
            worst = std::max(worst, std::abs(x[i] - y[i]));
            peak[i % 2] = std::max(peak[i % 2], std::abs(static_cast<int>(x[i])));
        }
        EXPECT_LE(worst, 1) << c.sox;
        // Full scale times the dB ratio: for -1 dB, 32767 × 0.8913 ≈ 29205; for 0 dB, 32767.
        const double top = 32767.0 * std::pow(10.0, c.peak / 20.0);
        EXPECT_NEAR(peak[0], top, 1.0) << c.sox;
        // The input's second channel is half the first (`2v0.5`), so one joint gain leaves it at
        // top / 2, e.g. 16383.5 for Peak=0; with `Independently` it reaches top on its own. The
        // wider tolerance allows for rounding at half scale.
        EXPECT_NEAR(peak[1], std::string(c.ours).find("Independently") != std::string::npos ? top : top / 2, 2.0) << c.sox;
    }
}

// Writes an 800-sample constant 0.25 track at 8000 Hz as 16-bit AIFF, runs each effect through
// `apply`, and checks the first and last samples read back.
TEST(LevelEffectsCommand, EachEffectRunsFromTheCommandLine)
{
    TempDir dir;
    auto document = documentWithTracks({Samples(800, 0.25f)}, 8000.0);
    // 16-bit storage quantises the read-back values, which is what `step` allows for.
    document->setSampleSize(16);
    const std::string in = dir.file("in.aif"), out = dir.file("out.aif");
    std::string error;
    ASSERT_TRUE(document->writeToFile(in, "AIFF Audio", &error)) << error;
    struct Case {
        std::string settings;
        float first, last;   // expected first and last sample
    };
    // One 16-bit step with a 0.1% margin so an exact one-step rounding still passes.
    const float step = 1.0f / 32767.0f * 1.001f;
    // -12 dBFS through a compressor of threshold -30 dB and ratio 2 (attack 0).
    const auto compressed = static_cast<float>(std::pow(10.0, (-30.0 + (20.0 * std::log10(0.25) + 30.0) / 2.0) / 20.0));
    // DCOffset By=10 adds 0.10 to give 0.35; -6.0206 dB is a gain of 0.5; the ramp from (0,0) to
    // (1,1) puts sample i at i/800 of full level, so the last is 0.25 × 799/800; an empty
    // DataPoints silences the selection; an Expander threshold below the -12 dB input leaves it
    // alone.
    const std::vector<Case> cases{
        {"--effect DCOffset --set By=10", 0.35f, 0.35f},
        {"--effect Normalize --set Peak=-6.0206", 0.5f, 0.5f},
        {"--effect FadeSpecial --set DataPoints=0,0,1,1", 0.0f, 0.25f * 799.0f / 800.0f},
        {"--effect FadeSpecial --set DataPoints=", 0.0f, 0.0f},
        {"--effect Expander --set ThresholdDB=-20 --set Attack=0", 0.25f, 0.25f},
        {"--effect Expander --set ThresholdDB=-6.0206 --set Ratio=1 --set Attack=0 --set Release=0", 0.125f, 0.125f},
        {"--effect Compressor --set ThresholdDB=-30 --set Ratio=2 --set PostGain=0", compressed, compressed},
    };
    // Every case reads the same input and overwrites the same output file.
    for (const Case& c : cases) {
        const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(out) + " " + c.settings);
        ASSERT_EQ(r.status, 0) << c.settings << "\n" << r.out;
        SoundDocument result;
        ASSERT_TRUE(result.readFromFile(out, {}, &error)) << error;
        const Samples s = trackSamples(result, 0);
        // None of these effects changes the length.
        ASSERT_EQ(s.size(), 800u);
        EXPECT_NEAR(s.front(), c.first, step) << c.settings;
        EXPECT_NEAR(s.back(), c.last, step) << c.settings;
    }
}

// Each refused setting must exit with status 2, print the expected message as a single line, and
// leave the output path unwritten.
TEST(LevelEffectsCommand, OutOfRangeSettingsAreRefusedClearly)
{
    TempDir dir;
    auto document = documentWithTracks({Samples(100, 0.25f)}, 8000.0);
    // The output path is expected never to be created by any case.
    const std::string in = dir.file("in.aif"), out = dir.file("never.aif");
    std::string error;
    ASSERT_TRUE(document->writeToFile(in, "AIFF Audio", &error)) << error;
    const std::string io = shellQuote(in) + " " + shellQuote(out) + " ";
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The NaN case checks only the start of the message, leaving the spelling of the value open.
    // In the DataPoints case, "element 1" names the second number, 1.5, so elements are counted
    // from zero.
    const std::vector<Case> cases{
        {"--effect Compressor --set Ratio=0", "\"Ratio\" must be 0.01 to 100, not 0"},
        {"--effect Expander --set Ratio=-2", "\"Ratio\" must be 0.01 to 100, not -2"},
        {"--effect NoiseGate --set Ratio=nan", "\"Ratio\" must be"},
        {"--effect Compressor --set Attack=11", "\"Attack\" must be 0 to 10 s, not 11"},
        {"--effect Expander --set ThresholdDB=3", "\"ThresholdDB\" must be -120 to 0 dB, not 3"},
        {"--effect Compressor --set ThresholdRMS=maybe", "\"ThresholdRMS\" takes true or false"},
        {"--effect Normalize --set Peak=1", "\"Peak\" must be -120 to 0 dB, not 1"},
        {"--effect DCOffset --set By=101", "\"By\" must be -100 to 100 %, not 101"},
        {"--effect FadeSpecial --set DataPoints=0,1.5", "\"DataPoints\" element 1 must be 0 to 1, not 1.5"},
        {"--effect FadeSpecial --set DataPoints=0,0,1", "\"DataPoints\" takes numbers in groups of 2"},
        {"--effect FadeSpecial --set DataPoints=0,x", "\"DataPoints\" takes numbers separated by commas"},
    };
    for (const Case& c : cases) {
        const CliResult r = cli("apply " + io + c.arguments);
        // Status 2 marks a refused setting; a run that reached the audio would give 0.
        EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
        // Exactly one newline: the message and nothing else on the output.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // An empty read after all cases shows that no refused run wrote the output path.
    EXPECT_TRUE(readFileBytes(out).empty()) << "nothing was written";
}
