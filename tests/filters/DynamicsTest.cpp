// Compressor, expander and noise gate: the static gain curve measured with
// steady tones, the attack and release time constants, the automatic post gain,
// refused ratios and presets. Also one run table over every level effect for
// cancel and undo.
#include <gtest/gtest.h>

#include <cmath>

#include "FilterFixtures.h"
#include "filters/Compressor.h"
#include "filters/Expander.h"
#include "filters/FilterCatalogue.h"
#include "filters/NoiseGate.h"
#include "foundation/BigEndianOutputStream.h"
#include "foundation/Defaults.h"
#include "foundation/FourCharCode.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// At this rate the time constants below give whole divisors; every expected divisor equals time ×
// rate / 4, for example attack 0.01 s × 8000 / 4 = 20 and release 0.05 s × 8000 / 4 = 100.
constexpr double kRate = 8000.0;

// A square wave of `dB` dBFS: its peak and its RMS level are both `dB`.
Samples square(size_t n, double dB)
{
    // Converts dBFS to linear amplitude: -6 dB gives 10^(-0.3) ≈ 0.501, and 0 dB gives 1.
    const auto a = static_cast<float>(std::pow(10.0, dB / 20.0));
    Samples s(n);
    // The sign flips every 20 frames, a 40-frame period (200 Hz at 8000 Hz), while the magnitude
    // stays a. So every sample, the peak and the RMS all sit at `dB`, and no sample is zero, which
    // gainAt relies on.
    for (size_t i = 0; i < n; ++i) s[i] = (i / 20) % 2 ? -a : a;
    return s;
}

Samples concat(std::initializer_list<Samples> parts)
{
    Samples all;
    // Appends the parts in the given order, so each segment boundary falls at the running sum of
    // the lengths before it: 4000 and 8000 in the attack test.
    for (const Samples& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

double levelOf(float sample)
{
    // Gives the level of one sample in dBFS. It stands for the whole signal only because every
    // square-wave sample has the full magnitude. A zero sample gives minus infinity.
    return 20.0 * std::log10(std::fabs(static_cast<double>(sample)));
}

// The gain applied to frame i: output over input.
double gainAt(const Samples& in, const Samples& out, size_t i)
{
    // Divides by the input sample, so i must point at a non-zero input frame. For the squares the
    // sign cancels and the result is the linear gain that was applied.
    return static_cast<double>(out[i]) / static_cast<double>(in[i]);
}

} // namespace

TEST(Dynamics, StaticCurvesWithSteadyTones)
{
    // Attack and release 0: the gain is the curve's at once. Expected output
    // levels from the curves: compressor T + (L - T) / R above T, expanders
    // L + (L - T) x R below T, plus the compressor's post gain.
    struct Case {
        const char* effect;
        ParameterDictionary settings;
        std::vector<std::pair<double, double>> levels;   // input dBFS -> output dBFS
    };
    // A 0 dBFS input lands at T + (0 - T) / R = -20 + 20/15 = -18.667 dB. This automatic post gain
    // lifts it to -4 dB: -4 - (-18.667) = 14.667.
    const double autoPeak = -4.0 + (1.0 - 1.0 / 15.0) * 20.0;   // 14.667 dB
    // Cases that leave threshold and ratio unset pin the built-ins. The expander's -25 → -50 and
    // -30 → -80 fit T = -20 and R = 5. The gate's -22 → -72 at ratio 25 fits T = -20. The last
    // gate case, run without Ratio, expects ratio 5.
    const std::vector<Case> cases{
        {"Compressor",
         {{"Ratio", 15.0}, {"ThresholdDB", -20.0}, {"Attack", 0.0}, {"Release", 0.0}},
         {{0.0, -4.0},
          {-10.0, -20.0 + 10.0 / 15.0 + autoPeak},
          {-20.0, -20.0 + autoPeak},
          {-40.0, -40.0 + autoPeak}}},
        {"Compressor",
         {{"ThresholdRMS", true}, {"Ratio", 4.0}, {"ThresholdDB", -30.0}, {"PostGain", 0.0}, {"Release", 0.0}},
         {{-6.0, -30.0 + 24.0 / 4.0}, {-20.0, -30.0 + 10.0 / 4.0}, {-50.0, -50.0}}},
        {"Expander",
         {{"Attack", 0.0}, {"Release", 0.0}},
         {{-30.0, -80.0}, {-25.0, -50.0}, {-20.0, -20.0}, {-3.0, -3.0}}},
        {"Expander",
         {{"ThresholdRMS", 1.0}, {"ThresholdDB", -40.0}, {"Ratio", 2.0}, {"Attack", 0.0}, {"Release", 0.0}},
         {{-45.0, -55.0}, {-10.0, -10.0}}},
        {"NoiseGate", {{"Ratio", 25.0}, {"Attack", 0.0}, {"Release", 0.0}}, {{-22.0, -72.0}, {-19.0, -19.0}}},
        {"NoiseGate", {{"Attack", 0.0}, {"Release", 0.0}}, {{-30.0, -80.0}}},   // a script's ratio: 5
    };
    for (const Case& c : cases) {
        for (const auto& [in, expected] : c.levels) {
            // One second of steady tone per level. Frame 7000 and the last frame must both match,
            // so the gain has to have settled by frame 7000, including in the RMS case that keeps
            // the default attack.
            auto document = documentWithTracks({square(8000, in)}, kRate);
            auto filter = FilterCatalogue::createFilter(c.effect);
            std::string error;
            // A refused setting fills error and returns false; ASSERT stops the test rather than
            // measuring with built-in values.
            ASSERT_TRUE(filter->setParameters(c.settings, &error)) << error;
            ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
            const Samples out = trackSamples(*document, 0);
            EXPECT_NEAR(levelOf(out.back()), expected, 0.01) << c.effect << " at " << in << " dBFS";
            EXPECT_NEAR(levelOf(out[7000]), expected, 0.01) << c.effect << " at " << in << " dBFS";
        }
    }
}

TEST(Dynamics, FullScaleThroughTheBuiltInCompressorSettlesAtMinus4AtOnce)
{
    // Constant 1.0 at 44100 Hz with every built-in setting: threshold -20, ratio 15 and automatic
    // peak post gain give -18.667 + 14.667 = -4 dB.
    auto document = documentWithTracks({Samples(1000, 1.0f)}, 44100.0);
    Compressor compressor;
    EXPECT_NEAR(compressor.postGainDB(), 14.667, 1e-3) << "automatic, peak";
    ASSERT_EQ(runFilter(compressor, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    EXPECT_NEAR(levelOf(out[0]), -4.0, 1e-4) << "attack 0: the first sample already";
    EXPECT_NEAR(levelOf(out[999]), -4.0, 1e-4);
}

TEST(Dynamics, AttackAndReleaseAreOnePoleTimeConstants)
{
    // Compressor at 8000 Hz, attack 0.01 s (divisor 20), release 0.05 s (divisor
    // 100): the gain's distance from its target shrinks by 1 - 1/divisor a sample.
    const Samples in = concat({square(4000, -40.0), square(4000, 0.0), square(8000, -40.0)});
    // Three segments: 4000 quiet frames below the -20 dB threshold, 4000 frames at 0 dBFS starting
    // at frame 4000, then 8000 quiet frames from frame 8000.
    auto document = documentWithTracks({in}, kRate);
    Compressor compressor;
    ASSERT_TRUE(compressor.setParameters({{"Attack", 0.01}, {"Release", 0.05}, {"PostGain", 0.0}}));
    // The divisors are worked out only once a run supplies a source with a rate; before that the
    // attack divisor is 1.
    EXPECT_EQ(compressor.factors().attackFactor, 1.0f) << "no source yet: no rate";
    ASSERT_EQ(runFilter(compressor, document), Filter::Outcome::Applied);
    EXPECT_FLOAT_EQ(compressor.factors().attackFactor, 20.0f);
    EXPECT_FLOAT_EQ(compressor.factors().releaseFactor, 100.0f);
    const Samples out = trackSamples(*document, 0);

    EXPECT_NEAR(gainAt(in, out, 3999), 1.0, 1e-6) << "below the threshold";
    // Steady-state gain for 0 dBFS with no post gain. The output is -20 + 20/15 = -18.667 dB, so
    // the gain is 10^(-18.667/20) ≈ 0.117.
    const double target = std::pow(10.0, (20.0 / 15.0 - 20.0) / 20.0);
    for (size_t k : {0u, 1u, 10u, 40u, 100u}) {
        // The exponent is k + 1 because the gain already takes one step on the first loud frame:
        // at k = 0 it is target + (1 - target) × 0.95.
        const double expected = target + (1.0 - target) * std::pow(1.0 - 1.0 / 20.0, static_cast<double>(k + 1));
        EXPECT_NEAR(gainAt(in, out, 4000 + k), expected, 1e-5) << "attack, sample " << k;
    }
    // Once the detector has fallen below the threshold the gain recovers towards 1.
    for (size_t k : {200u, 400u}) {
        // Measures the distance from unity gain at two frames 100 apart. Their ratio must be
        // 0.99^100 ≈ 0.366, the release step applied 100 times, wherever the recovery started.
        const double before = 1.0 - gainAt(in, out, 8000 + k);
        const double after = 1.0 - gainAt(in, out, 8000 + k + 100);
        EXPECT_NEAR(after / before, std::pow(1.0 - 1.0 / 100.0, 100.0), 1e-3) << "release from sample " << k;
    }
}

TEST(Dynamics, TheExpanderOpensAtTheAttackRateFromNearlyClosed)
{
    // Silence, then a loud tone: the gate starts at 0.001, closes on the silence
    // and opens by 1/40 of the distance a sample (0.02 s at 8000 Hz).
    const Samples in = concat({Samples(400, 0.0f), square(2000, -6.0)});
    auto document = documentWithTracks({in}, kRate);
    NoiseGate gate;
    // Runs ratio 25 with the gate's built-in attack of 0.02 s (divisor 40) and release of 0.2 s
    // (divisor 400).
    ASSERT_TRUE(gate.setParameters({{"Ratio", 25.0}}));
    ASSERT_EQ(runFilter(gate, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    // Over 400 silent frames the gain starts at 0.001 and moves towards 0 by 1/400 a frame,
    // leaving 0.001 × 0.9975^400 ≈ 0.000367.
    const double closed = 0.001 * std::pow(1.0 - 1.0 / 400.0, 400.0);   // release 0.2 s: divisor 400
    for (size_t k : {0u, 5u, 39u, 200u}) {
        // From there the distance to fully open (1) shrinks by 1/40 a frame, with one step already
        // taken on the first tone frame.
        const double expected = 1.0 - (1.0 - closed) * std::pow(1.0 - 1.0 / 40.0, static_cast<double>(k + 1));
        EXPECT_NEAR(gainAt(in, out, 400 + k), expected, 1e-5) << k;
    }
}

TEST(Dynamics, FactorsFollowTheRate)
{
    // At 44100 Hz a release of 0.2 s gives 0.2 × 44100 / 4 = 2205, and the level divisor 275.625
    // is 44100 / 160.
    const LevelDetector::Factors f = LevelDetector::factorsFor(44100.0, 0.0, 0.2);
    EXPECT_FLOAT_EQ(f.releaseFactor, 2205.0f);
    EXPECT_EQ(f.attackFactor, 1.0f) << "attack 0 jumps";
    EXPECT_FLOAT_EQ(f.levelFactor, 275.625f);
    // 1e-5 s is under half a frame at 44100 Hz. The divisor would fall below 1, so it is held at
    // 1, which jumps straight to the target.
    EXPECT_EQ(LevelDetector::factorsFor(44100.0, 1e-5, 0.2).attackFactor, 1.0f) << "under one sample";
    const LevelDetector::Factors slow = LevelDetector::factorsFor(100.0, 0.0, 0.0);
    // At 100 Hz the level divisor would be 100 / 160 = 0.625; it is raised to 1.
    EXPECT_EQ(slow.levelFactor, 1.0f) << "never below 1, so the detector cannot overshoot";
    // A NaN rate yields an attack divisor of 1 rather than NaN.
    const LevelDetector::Factors none = LevelDetector::factorsFor(std::nan(""), 1.0, 1.0);
    EXPECT_EQ(none.attackFactor, 1.0f);
}

TEST(Dynamics, AutomaticPostGainFollowsDetectionThresholdAndRatio)
{
    Compressor compressor;
    EXPECT_TRUE(compressor.postGainAutomatic());
    EXPECT_NEAR(compressor.postGainDB(), 14.667, 1e-3);
    // RMS detection uses -8 in place of -4: -8 + (1 - 1/15) × 20 = 10.667.
    compressor.setRms();
    EXPECT_NEAR(compressor.postGainDB(), 10.667, 1e-3);
    ASSERT_TRUE(compressor.setRatio(2.0));
    // With ratio 2 the same formula gives -8 + 10 = 2 dB, recomputed at once by setRatio.
    EXPECT_NEAR(compressor.postGainDB(), -8.0 + 0.5 * 20.0, 1e-4);
    // Setting a level by hand turns automatic mode off, so later threshold changes leave the post
    // gain alone.
    ASSERT_TRUE(compressor.setPostGainLevel(3.0));
    EXPECT_FALSE(compressor.postGainAutomatic());
    ASSERT_TRUE(compressor.setThresholdLevel(-40.0));
    EXPECT_EQ(compressor.postGainDB(), 3.0f) << "manual: kept";

    // Scripts: no "PostGain" means automatic; "PostGain" 0 means no make-up gain.
    ASSERT_TRUE(compressor.setParameters({}));
    // An empty dictionary is not a no-op: it also undoes the 3 dB set by hand and restores
    // automatic mode.
    EXPECT_TRUE(compressor.postGainAutomatic());
    EXPECT_NEAR(compressor.postGainDB(), 14.667, 1e-3) << "every setting back to the built-in values";
    ASSERT_TRUE(compressor.setParameters({{"PostGain", 0.0}}));
    EXPECT_FALSE(compressor.postGainAutomatic());
    EXPECT_EQ(compressor.postGainDB(), 0.0f);
}

TEST(Dynamics, RatiosOfZeroOrLessAreRefusedAndTheOldOneKept)
{
    for (const char* effect : {"Compressor", "Expander", "NoiseGate"}) {
        auto filter = FilterCatalogue::createFilter(effect);
        ASSERT_TRUE(filter->setParameterValue("Ratio", ParameterValue(3.0)));
        // Zero, negative, tiny, NaN and above-maximum ratios; the accepted range is 0.01 to 100,
        // so 1e-9 is below it and 101 above it.
        for (double ratio : {0.0, -1.0, 1e-9, std::nan(""), 101.0}) {
            std::string error;
            EXPECT_FALSE(filter->setParameterValue("Ratio", ParameterValue(ratio), &error)) << effect << " " << ratio;
            EXPECT_NE(error.find("\"Ratio\" must be 0.01 to 100"), std::string::npos) << error;
            // A bad Ratio rejects the whole dictionary, so the valid Attack 0.5 given beside it
            // must not be applied either.
            EXPECT_FALSE(filter->setParameters({{"Ratio", ratio}, {"Attack", 0.5}})) << effect;
            EXPECT_EQ(filter->parameterValue("Ratio").number(), 3.0) << effect;
            EXPECT_NE(filter->parameterValue("Attack").number(), 0.5) << "all or nothing";
        }
    }
    Compressor compressor;
    EXPECT_FALSE(compressor.setRatio(0.0));
    // The typed setter refuses the same way and keeps the built-in 15.
    EXPECT_EQ(compressor.ratio(), 15.0f);
}

TEST(Dynamics, TheNoiseGateKeepsItsRatioOutOfStoredSettingsAndPresets)
{
    NoiseGate gate;
    EXPECT_EQ(gate.ratio(), 25.0f);
    EXPECT_EQ(gate.attack(), 0.02f);
    EXPECT_EQ(gate.presetFolderName(), "Noise Gate");
    ASSERT_TRUE(gate.setThresholdLevel(-50.0));
    // saveDefaults writes to the shared defaults, which a new NoiseGate reads when it is built.
    // The ratio key must stay absent while the threshold carries over.
    gate.saveDefaults();
    EXPECT_FALSE(Defaults::standard().objectExists("filter.noiseGate.ratio"));
    EXPECT_EQ(NoiseGate().thresholdDB(), -50.0f);
    // The defaults store is shared by the whole test process, so the keys written here are removed
    // to keep -50 dB out of later tests.
    Defaults::standard().removeObjectForKey("filter.noiseGate.threshold");
    Defaults::standard().removeObjectForKey("filter.noiseGate.rms");
    Defaults::standard().removeObjectForKey("filter.noiseGate.attack");
    Defaults::standard().removeObjectForKey("filter.noiseGate.release");

    const auto data = gate.presetData();
    ASSERT_TRUE(data);
    // 33 bytes in all. Loading them into a gate already set to ratio 40 shows that the ratio is
    // not carried in the preset.
    EXPECT_EQ(data->size(), 8u + 3u * 8u + 1u);
    NoiseGate other;
    ASSERT_TRUE(other.setRatio(40.0));
    ASSERT_TRUE(other.loadPresetData(*data));
    EXPECT_EQ(other.thresholdDB(), -50.0f);
    EXPECT_EQ(other.ratio(), 40.0f);

    // A compressor preset of ratio 0 is refused whole.
    BigEndianOutputStream bad;
    // Written as the test's compressor preset: a type code, an integer, five doubles and two
    // booleans.
    bad.writeInteger(static_cast<int32_t>(fourCC("comp")));
    bad.writeInteger(200);
    for (double v : {-30.0, 10.0, 100.0, 0.0, 0.0}) bad.writeDouble(v);
    bad.writeBoolean(1);
    bad.writeBoolean(0);
    Compressor compressor;
    std::string error;
    // Refused whole: the threshold must also keep its built-in -20 dB rather than take any value
    // from the stream.
    EXPECT_FALSE(compressor.loadPresetData(bad.data(), &error));
    EXPECT_EQ(compressor.ratio(), 15.0f);
    EXPECT_EQ(compressor.thresholdDB(), -20.0f);
}

TEST(Dynamics, NonFiniteSamplesDoNotUpsetTheDetector)
{
    Samples in = square(2000, -6.0);
    // Puts a NaN and an infinity into the input. Checks start at frame 201, just after the
    // infinity, so they test the recovery, not the output at the bad frames.
    in[100] = std::nanf("");
    in[200] = INFINITY;
    for (const char* effect : {"Compressor", "Expander", "NoiseGate"}) {
        // Covers both peak and RMS detection, with every other setting at its built-in value.
        for (bool rms : {false, true}) {
            auto document = documentWithTracks({in}, kRate);
            auto filter = FilterCatalogue::createFilter(effect);
            ASSERT_TRUE(filter->setParameters({{"ThresholdRMS", rms}}));
            ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
            const Samples out = trackSamples(*document, 0);
            for (size_t i = 201; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << effect << " " << i;
        }
    }
}

TEST(LevelEffects, CancelMakesNoEditAndARunUndoesInOneStep)
{
    const Samples a = testSignal(20000, 1), b = testSignal(20000, 2);
    for (const char* effect : {"Normalize", "DCOffset", "FadeSpecial", "Compressor", "Expander", "NoiseGate"}) {
        // With either count given to CancellingSheet, the run must report Cancelled, leave both
        // tracks exactly as they were and push no undo entry.
        for (int cancelAfter : {0, 2}) {
            auto document = documentWithTracks({a, b});
            DocumentFilterController controller(
                document, [&] { return std::make_unique<CancellingSheet>(cancelAfter); });
            auto filter = FilterCatalogue::createFilter(effect, "Effect...");
            // The same DataPoints setting is handed to every effect, and each must accept it.
            ASSERT_TRUE(filter->setParameters({{"DataPoints", ParameterValue(std::vector<double>{0, 0.5})}}));
            EXPECT_EQ(runFilter(*filter, document, wholeDocument(*document), &controller), Filter::Outcome::Cancelled);
            EXPECT_EQ(trackSamples(*document, 0), a) << effect;
            EXPECT_EQ(trackSamples(*document, 1), b) << effect;
            EXPECT_FALSE(document->undoManager().canUndo()) << effect;
        }

        auto document = documentWithTracks({a, b});
        DocumentFilterController controller(document);
        auto filter = FilterCatalogue::createFilter(effect, "Effect...");
        ASSERT_TRUE(filter->setParameters({{"DataPoints", ParameterValue(std::vector<double>{0, 0.5})}}));
        // A partial selection, frames 1000 to 19000 of 20000, on two tracks: both tracks must
        // change, yet the undo stack gets only one entry.
        ASSERT_EQ(runFilter(*filter, document, frameSelection(*document, 1000, 19000), &controller),
                  Filter::Outcome::Applied);
        EXPECT_NE(trackSamples(*document, 0), a) << effect;
        EXPECT_NE(trackSamples(*document, 1), b) << effect;
        EXPECT_EQ(document->undoManager().undoCount(), 1u) << effect;
        // The action name is the title given to createFilter without its trailing dots:
        // "Effect..." becomes "Effect".
        EXPECT_EQ(document->undoManager().undoActionName(), "Effect") << effect;
        document->undoManager().undo();
        EXPECT_EQ(trackSamples(*document, 0), a) << effect;
        EXPECT_EQ(trackSamples(*document, 1), b) << effect;
    }
}
