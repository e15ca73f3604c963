// The reverb: its comb and pre-delay figures, the impulse's first reflection and
// a tail that dies away and stays finite at the ends of every range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FilterFixtures.h"
#include "filters/Reverb.h"
#include "filters/ReverbUnit.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

double rms(const Samples& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

float peak(const Samples& s, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

} // namespace

TEST(ReverbUnit, CombsPreDelayAndGainsForOrdinarySettings)
{
    const ReverbUnit unit(10.0f, 2.0f, 12800.0f, -20.0f, 44100.0f);
    const int32_t lengths[] = {2205, 2483, 2691, 3039, 3181, 3494};
    for (int k = 0; k < ReverbUnit::kNumCombs; ++k) EXPECT_EQ(unit.combLength(k), lengths[k]) << k;
    EXPECT_EQ(unit.delayLength(), 264);
    EXPECT_FLOAT_EQ(unit.delayGain(), 0.1f);
    EXPECT_NEAR(unit.combGain(0), std::pow(0.01, 1.0 / 39.0), 1e-6);
    EXPECT_NEAR(unit.combGain(0), 0.8886, 1e-4);
    for (int k = 1; k < ReverbUnit::kNumCombs; ++k) EXPECT_LT(unit.combGain(k), unit.combGain(k - 1)) << "longer combs lose more per pass";
    EXPECT_NEAR(unit.lowPassCoeff(), 2.0f * 12800.0f / 44100.0f, 1e-6f);

    struct Case {
        float decay, color, level;
        float gain0;       // comb 0's gain
        float lowPass;
    };
    const float tiny = static_cast<float>(std::pow(0.01, 100.0));   // t raised to 0.01
    for (const Case& c : {Case{2.0f, 30000.0f, -20.0f, 0.8886f, 1.0f}, Case{0.02f, 0.0f, -20.0f, tiny, 0.0f},
                          Case{0.0f, 12800.0f, -20.0f, tiny, 0.5805f}}) {
        ReverbUnit u(10.0f, c.decay, c.color, c.level, 44100.0f);
        EXPECT_NEAR(u.combGain(0), c.gain0, 1e-4f) << c.decay;
        EXPECT_NEAR(u.lowPassCoeff(), c.lowPass, 1e-4f) << c.color;
    }
}

TEST(ReverbUnit, GainsStayBelowOneAndCombsHoldAFrame)
{
    // A wet level of -60 dB or less, or a decay far longer than a tiny comb,
    // would ask for a gain of 1 or more.
    struct Case {
        float room, decay, level, rate;
    };
    for (const Case& c : {Case{10, 2, -60, 44100}, Case{10, 60, -120, 44100}, Case{0.001f, 60, -20, 44100},
                          Case{1e-30f, 0, -20, 8000}, Case{0.1f, 60, 24, 100}}) {
        ReverbUnit unit(c.room, c.decay, 12800.0f, c.level, c.rate);
        for (int k = 0; k < ReverbUnit::kNumCombs; ++k) {
            EXPECT_LT(unit.combGain(k), 1.0f) << c.room << " " << c.level;
            EXPECT_GE(unit.combGain(k), 0.0f);
            EXPECT_GE(unit.combLength(k), 1);
        }
        EXPECT_GE(unit.delayLength(), 1);
        std::vector<float> block(4000, 0.0f);
        block[0] = 1.0f;
        for (int i = 0; i < 20; ++i) {
            unit.processData(block);
            for (float v : block) ASSERT_TRUE(std::isfinite(v));
            std::fill(block.begin(), block.end(), 0.0f);
        }
    }
    ReverbUnit resized(10.0f, 2.0f, 12800.0f, -20.0f, 44100.0f);
    resized.setRoomSize(20.0f);
    EXPECT_EQ(resized.combLength(0), 4410);
    EXPECT_NEAR(resized.combGain(0), 0.8886, 1e-4) << "resizing leaves the gains";
}

TEST(Reverb, ImpulsePassesThenReflectsAfterPreDelayAndShortestComb)
{
    Samples impulse(6000, 0.0f);
    impulse[0] = 1.0f;
    auto document = documentWithTracks({impulse, Samples(6000, 0.0f)});
    Reverb reverb;
    ASSERT_TRUE(reverb.setParameters({}));   // room 10, decay 2 s, colour 12800 Hz, wet -20 dB
    ASSERT_EQ(runFilter(reverb, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    EXPECT_EQ(out[0], 1.0f);
    for (size_t i = 1; i < 2469; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(out[2469], 0.1f);
    // The next combs answer at their own lengths plus the pre-delay.
    EXPECT_FLOAT_EQ(out[2483 + 264], 0.1f);
    EXPECT_EQ(trackSamples(*document, 1), Samples(6000, 0.0f)) << "silence stays silent";
}

TEST(Reverb, TailDecaysAndStaysFiniteAtTheEndsOfTheRanges)
{
    // One second of loud noise, then nine of silence at 8000 Hz.
    Samples input = testSignal(80000, 3);
    for (size_t i = 8000; i < input.size(); ++i) input[i] = 0.0f;
    for (float& v : input) v *= 4.0f;
    struct Case {
        double room, decay, color, wet;
        bool audibleTail;   // false: a tail 120 dB down, only bounded
    };
    for (const Case& c : {Case{10, 2, 12800, -20, true}, Case{100, 60, 50000, 24, true}, Case{100, 60, 0, 24, true},
                          Case{0.1, 60, 50000, 24, true}, Case{0.1, 0, 50000, 24, true},
                          Case{100, 60, 50000, -120, false}, Case{0.1, 60, 12800, -60, true}}) {
        auto document = documentWithTracks({input}, 8000.0);
        Reverb reverb;
        ASSERT_TRUE(reverb.setParameters({{"RoomSize", c.room}, {"Decay", c.decay}, {"Color", c.color}, {"Wet", c.wet}}));
        ASSERT_EQ(runFilter(reverb, document), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << c.room << " " << c.decay;
        const double early = rms(out, 16000, 32000), late = rms(out, 64000, 80000);
        if (c.audibleTail) {
            // Past the longest comb and the pre-delay the tail only falls.
            EXPECT_LE(late, 0.9 * early + 1e-30) << "room " << c.room << " decay " << c.decay << " wet " << c.wet;
        } else {
            EXPECT_LT(peak(out, 8000, 80000), 1e-3f) << "room " << c.room << " wet " << c.wet;
        }
    }
    // Ordinary settings: 60 dB down well within nine seconds.
    auto document = documentWithTracks({input}, 8000.0);
    Reverb reverb;
    ASSERT_TRUE(reverb.setParameters({}));
    ASSERT_EQ(runFilter(reverb, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    EXPECT_LT(rms(out, 72000, 80000), 1e-3 * rms(out, 0, 8000));
}
