// Loudness normalisation: the gain for a measurement, the target reached, the
// true-peak ceiling that wins over it, silence and short selections, undo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "FilterFixtures.h"
#include "analysis/LoudnessMeasurement.h"
#include "filters/LoudnessNormalize.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kRate = 48000.0;

Samples sine(double seconds, double dbfs, double hertz = 1000.0)
{
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    Samples s(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
    }
    return s;
}

Loudness measure(const std::shared_ptr<SoundDocument>& document)
{
    DocumentSource source(document, wholeDocument(*document));
    Loudness l;
    EXPECT_EQ(LoudnessMeasurement::measure(source, l), LoudnessMeasurement::Outcome::Measured);
    return l;
}

} // namespace

TEST(LoudnessNormalize, GainMeetsTheTargetUnlessTheCeilingBinds)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Loudness measured;
        double target, ceiling, gain;
    };
    for (const Case& c : {Case{{-30, 0, -30}, -16, -1, 14},      // free
                          Case{{-20, 0, -3}, -16, -1, 2},        // the ceiling binds: +2 dB, not +4
                          Case{{-10, 0, 0.5}, -16, -1, -6},      // already too loud: down to the target
                          Case{{-10, 0, 2}, -9, -1, -3},         // over the ceiling already: down to it
                          Case{{-inf, 0, -inf}, -16, -1, 0},     // silence stays
                          Case{{-inf, 0, -0.5}, -16, -1, -0.5}}) {  // too short to measure: only the ceiling
        EXPECT_NEAR(LoudnessNormalize::gainInDecibels(c.measured, c.target, c.ceiling), c.gain, 1e-9)
            << c.measured.integrated << " " << c.measured.truePeak << " " << c.target << " " << c.ceiling;
    }
}

TEST(LoudnessNormalize, ReachesTheTargetOrTheCeiling)
{
    struct Case {
        double toneDbfs, target, ceiling;
        double integrated, truePeak;   // afterwards
    };
    // A 1 kHz stereo sine reads its own level in LUFS and in dBTP.
    for (const Case& c : {Case{-30, -16, -1, -16, -16}, Case{-6, -16, -1, -16, -16}, Case{-30, -23, -1, -23, -23},
                          Case{-30, 0, -1, -1, -1}, Case{-20, -10, -12, -12, -12}}) {
        const Samples tone = sine(6.0, c.toneDbfs);
        auto document = documentWithTracks({tone, tone}, kRate);
        LoudnessNormalize normalize("Loudness Normalize...");
        ASSERT_TRUE(normalize.setParameters({{"Target", c.target}, {"PeakCeiling", c.ceiling}}));
        ASSERT_EQ(runFilter(normalize, document), Filter::Outcome::Applied);
        const Loudness after = measure(document);
        EXPECT_NEAR(after.integrated, c.integrated, 0.1) << c.toneDbfs << " to " << c.target;
        EXPECT_NEAR(after.truePeak, c.truePeak, 0.1) << c.toneDbfs << " to " << c.target;
        EXPECT_LE(after.truePeak, c.ceiling + 0.01);
        EXPECT_EQ(document->numFrames(), static_cast<int64_t>(tone.size()));
        EXPECT_EQ(document->undoManager().undoCount(), 1u);
        document->undoManager().undo();
        EXPECT_EQ(trackSamples(*document, 0), tone);
    }
}

TEST(LoudnessNormalize, SilenceStaysAndShortSelectionsOnlyMeetTheCeiling)
{
    auto silent = documentWithTracks({Samples(48000), Samples(48000)}, kRate);
    LoudnessNormalize normalize;
    ASSERT_EQ(runFilter(normalize, silent), Filter::Outcome::Applied);
    EXPECT_EQ(trackSamples(*silent, 0), Samples(48000));

    // 0.2 s: no integrated loudness; a tone at -0.5 dBTP comes down to -1.
    auto shortTone = documentWithTracks({sine(0.2, -0.5)}, kRate);
    ASSERT_EQ(runFilter(normalize, shortTone), Filter::Outcome::Applied);
    EXPECT_NEAR(measure(shortTone).truePeak, -1.0, 0.05);

    // Settings outside the ranges are refused.
    std::string error;
    EXPECT_FALSE(normalize.setParameters({{"Target", 3.0}}, &error));
    EXPECT_FALSE(normalize.setParameters({{"PeakCeiling", std::nan("")}}, &error));
    EXPECT_FALSE(error.empty());
}
