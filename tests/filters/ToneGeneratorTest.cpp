// The tone generator against the waveform formulas: exact samples where the
// shapes are defined, block and progress behaviour, and refusal of bad values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "FilterFixtures.h"
#include "document/MutableAudioClip.h"
#include "filters/ToneGenerator.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = 44100.0;

// Reads every frame of the generator's clip from offset 0. It returns an empty Samples when clip()
// is null, which the refused-rate cases produce, so callers need not check the clip first.
Samples generated(const ToneGenerator& generator)
{
    const auto& clip = generator.clip();
    return clip ? clip->sampleDataAtOffset(0, clip->numFrames()) : Samples();
}

// Turns decibels into a linear amplitude as 10^(dB/20): 0 dB gives 1, and -6 dB gives about
// 0.501187, the triangle peak that KnownValues checks.
double dB(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

// One row of the shape table: a label for SCOPED_TRACE, a call that appends to a fresh generator
// and returns whether it succeeded, the value expected at frame k, and an allowance that the loop
// widens by 1e-7.
struct ShapeCase {
    const char* what;
    std::function<bool(ToneGenerator&)> generate;
    std::function<double(size_t)> expected;   // sample k
    double tolerance;
};

} // namespace

TEST(ToneGenerator, ShapesFollowTheirFormulas)
{
    // 3000 frames run past two 1024-frame blocks. Since every expected value depends on k alone,
    // the rows also show that phase carries over each block boundary.
    const int64_t n = 3000;
    const double a6 = dB(-6.0);
    // The square row is high for k % 100 from 0 to 50 inclusive, 51 frames, then low for 49. Shape
    // 3 is neither named constant and must give silence. 4.9e-324 is the smallest positive double,
    // so that FM row expects the modulation-0 limit even with a modulation that small.
    const std::vector<ShapeCase> cases{
        {"1000 Hz sine at 0 dB", [&](ToneGenerator& g) { return g.addTone(n, 0.0, 1000.0, ToneGenerator::kSine); },
         [](size_t k) { return std::sin(kTwoPi * static_cast<double>(k) * 1000.0 / kRate); }, 1e-7},
        // 441 Hz: a period of exactly 100 frames, half of it 50.
        {"441 Hz square at 0 dB", [&](ToneGenerator& g) { return g.addTone(n, 0.0, 441.0, ToneGenerator::kSquare); },
         [](size_t k) { return k % 100 <= 50 ? 1.0 : -1.0; }, 0.0},
        {"441 Hz triangle at -6 dB",
         [&](ToneGenerator& g) { return g.addTone(n, -6.0, 441.0, ToneGenerator::kTriangle); },
         [&](size_t k) {
             const double phase = static_cast<double>(k % 100) / 100.0;   // 0 ... 1, rising through 0 first
             // Rises from 0 to 1 over the first quarter, falls to -1 at three quarters, then
             // climbs back to 0. At frame 25 the phase is 0.25 and the middle branch gives 2 - 1 =
             // 1, scaled to 0.501187; at frame 75 it gives 3 - 4 = -1.
             const double v = phase < 0.25 ? 4.0 * phase : (phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0);
             return v * a6;
         },
         1e-6},
        {"another shape is silence", [&](ToneGenerator& g) { return g.addTone(n, 0.0, 441.0, 3); },
         [](size_t) { return 0.0; }, 0.0},
        {"FM with deviation 0 is a sine at the carrier",
         [&](ToneGenerator& g) { return g.addFM(n, -6.0, 1000.0, 5.0, 0.0); },
         [&](size_t k) { return a6 * std::sin(kTwoPi * static_cast<double>(k) * 1000.0 / kRate); }, 1e-6},
        {"FM with modulation 0 is a sine at carrier - deviation",
         [&](ToneGenerator& g) { return g.addFM(n, 0.0, 1000.0, 0.0, 300.0); },
         [](size_t k) { return std::sin(kTwoPi * static_cast<double>(k) * 700.0 / kRate); }, 1e-6},
        {"FM with a vanishing modulation has the same limit",
         [&](ToneGenerator& g) { return g.addFM(n, 0.0, 1000.0, 4.9e-324, 300.0); },
         [](size_t k) { return std::sin(kTwoPi * static_cast<double>(k) * 700.0 / kRate); }, 1e-6},
        {"FM in general",
         [&](ToneGenerator& g) { return g.addFM(n, 0.0, 1000.0, 7.0, 50.0); },
         [](size_t k) {
             const double s = static_cast<double>(k) / kRate;
             // The derivative of this phase is 1000 - 50 cos(2π·7·s), so the frequency swings
             // between 950 and 1050 Hz. As the modulation goes to 0, the sine term tends to the
             // deviation times s, giving carrier minus deviation: 1000 - 300 = 700 Hz in the rows
             // above.
             return std::sin(kTwoPi * (1000.0 * s - (50.0 / (kTwoPi * 7.0)) * std::sin(kTwoPi * 7.0 * s)));
         },
         1e-6},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ToneGenerator generator(nullptr, kRate);
        ASSERT_TRUE(generator.clip());
        ASSERT_TRUE(c.generate(generator));
        const Samples samples = generated(generator);
        ASSERT_EQ(samples.size(), static_cast<size_t>(n));
        for (size_t k = 0; k < samples.size(); ++k) {
            // Checked first, so a NaN or infinity is reported with its frame rather than as a
            // failed distance.
            ASSERT_TRUE(std::isfinite(samples[k])) << k;
            // The extra 1e-7 covers storage as float; the square and silence rows, with allowance
            // 0, rely on it alone.
            ASSERT_NEAR(samples[k], c.expected(k), c.tolerance + 1e-7) << "sample " << k;
        }
    }
}

TEST(ToneGenerator, KnownValues)
{
    ToneGenerator sine(nullptr, kRate);
    ASSERT_TRUE(sine.addTone(20, 0.0, 1000.0, ToneGenerator::kSine));
    const Samples s = generated(sine);
    EXPECT_EQ(s[0], 0.0f);
    // A 1000 Hz period is 44.1 frames, so the first peak falls at frame 11.025; frame 11 lies just
    // before it, hence slightly below 1.
    EXPECT_NEAR(s[11], 0.999994, 1e-6);

    ToneGenerator triangle(nullptr, kRate);
    ASSERT_TRUE(triangle.addTone(100, -6.0, 441.0, ToneGenerator::kTriangle));
    const Samples t = generated(triangle);
    // A -6 dB triangle at 441 Hz peaks at frame 25 and bottoms at frame 75, each at dB(-6).
    EXPECT_NEAR(t[25], 0.501187, 1e-6);
    EXPECT_NEAR(t[75], -0.501187, 1e-6);
    EXPECT_EQ(t[0], 0.0f);

    // Every call starts at phase 0 and appends after the one before.
    ToneGenerator twice(nullptr, kRate);
    ASSERT_TRUE(twice.addTone(70, 0.0, 1000.0, ToneGenerator::kSine));
    ASSERT_TRUE(twice.addTone(30, 0.0, 1000.0, ToneGenerator::kSine));
    // Zero and negative lengths return true but add nothing, so the clip stays at 70 + 30 frames.
    ASSERT_TRUE(twice.addTone(0, 0.0, 1000.0, ToneGenerator::kSine));
    ASSERT_TRUE(twice.addTone(-5, 0.0, 1000.0, ToneGenerator::kSine));
    const Samples w = generated(twice);
    ASSERT_EQ(w.size(), 100u);
    // Frame 70 is the second call's first frame; 0 there shows it restarted at phase 0 rather than
    // continuing the first call's sine.
    EXPECT_EQ(w[70], 0.0f);
    // Frame 81 is the second call's frame 11 and must equal the first generator's frame 11 bit for
    // bit.
    EXPECT_EQ(w[81], s[11]);
}

TEST(ToneGenerator, NoiseStaysWithinItsLevel)
{
    for (double level : {-96.0, 0.0}) {
        ToneGenerator generator(nullptr, kRate);
        ASSERT_TRUE(generator.addNoise(50000, level));
        const Samples samples = generated(generator);
        ASSERT_EQ(samples.size(), 50000u);
        const double bound = dB(level);
        double sum = 0.0;
        double energy = 0.0;
        for (float v : samples) {
            ASSERT_LE(std::fabs(v), bound * 1.000001);
            sum += v;
            energy += static_cast<double>(v) * v;
        }
        // Triangular noise over -a ... a: mean 0, variance a^2 / 6.
        EXPECT_NEAR(sum / 50000.0, 0.0, 0.02 * bound);
        // Allows 5% either side of the expected variance a^2 / 6.
        EXPECT_NEAR(energy / 50000.0, bound * bound / 6.0, 0.05 * bound * bound / 6.0);
        if (level == -96.0) {
            // dB(-96) is about 1.58e-5, so this confirms the quiet run really used a tiny bound.
            EXPECT_LT(bound, 1.6e-5);
        }
    }
}

TEST(ToneGenerator, BlocksOf1024WithProgressAfterEachAndCancelKeepsThem)
{
    // Each row gives the count passed to CancellingSheet, then the frames left in the clip, the
    // progress polls recorded and the return value of addTone.
    struct Case {
        int pollsBeforeCancel;
        int64_t frames;   // in the clip afterwards
        int polls;
        bool result;
    };
    // 2500 frames are three blocks: 1024, 1024 and 452.
    for (const Case& c : {Case{100, 2500, 3, true}, Case{0, 1024, 1, false}, Case{1, 2048, 2, false},
                          Case{2, 2500, 3, false}}) {
        SCOPED_TRACE(c.pollsBeforeCancel);
        SheetRecord record;
        // Per the rows, the count sets when cancelling starts: 0 stops after the first block, 1
        // after two, and 2 after all three while still returning false; 100 never cancels.
        CancellingSheet sheet(c.pollsBeforeCancel, &record);
        ToneGenerator generator(&sheet, kRate);
        EXPECT_EQ(generator.addTone(2500, 0.0, 1000.0, ToneGenerator::kSine), c.result);
        EXPECT_EQ(record.polls, c.polls);
        EXPECT_EQ(generator.clip()->numFrames(), c.frames);
        // The blocks kept are the ones generated.
        const Samples samples = generated(generator);
        ASSERT_EQ(samples.size(), static_cast<size_t>(c.frames));
        // The last kept sample matches the sine at its own frame index, so the kept blocks run on
        // from phase 0 with no gap or repeat.
        EXPECT_NEAR(samples.back(), std::sin(kTwoPi * static_cast<double>(c.frames - 1) * 1000.0 / kRate), 1e-6);
    }
}

TEST(ToneGenerator, RefusesWhatItCannotMakeAndAppendsNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks one argument: a NaN or infinite value, a negative frequency or modulation, a
    // 1e6 dB level whose amplitude 10^50000 overflows a double, a 1e308 Hz frequency whose product
    // with a frame index overflows, or a length of INT64_MAX.
    const std::vector<std::pair<const char*, std::function<bool(ToneGenerator&)>>> cases{
        {"NaN level", [&](ToneGenerator& g) { return g.addTone(100, nan, 440.0, 0); }},
        {"infinite level", [&](ToneGenerator& g) { return g.addNoise(100, inf); }},
        {"a level that overflows", [&](ToneGenerator& g) { return g.addNoise(100, 1.0e6); }},
        {"-inf level", [&](ToneGenerator& g) { return g.addFM(100, -inf, 440.0, 5.0, 10.0); }},
        {"NaN frequency", [&](ToneGenerator& g) { return g.addTone(100, 0.0, nan, 0); }},
        {"infinite frequency", [&](ToneGenerator& g) { return g.addTone(100, 0.0, inf, 1); }},
        {"negative frequency", [&](ToneGenerator& g) { return g.addTone(100, 0.0, -440.0, 2); }},
        {"a frequency that overflows k f", [&](ToneGenerator& g) { return g.addTone(100, 0.0, 1.0e308, 0); }},
        {"NaN carrier", [&](ToneGenerator& g) { return g.addFM(100, 0.0, nan, 5.0, 10.0); }},
        {"NaN modulation", [&](ToneGenerator& g) { return g.addFM(100, 0.0, 440.0, nan, 10.0); }},
        {"negative modulation", [&](ToneGenerator& g) { return g.addFM(100, 0.0, 440.0, -5.0, 10.0); }},
        {"infinite deviation", [&](ToneGenerator& g) { return g.addFM(100, 0.0, 440.0, 5.0, inf); }},
        {"an endless length", [&](ToneGenerator& g) { return g.addNoise(INT64_MAX, -6.0); }},
    };
    for (const auto& [what, generate] : cases) {
        SCOPED_TRACE(what);
        LogCapture log;
        ToneGenerator generator(nullptr, kRate);
        EXPECT_FALSE(generate(generator));
        // The clip still exists but holds no frames, so a refused call appends nothing.
        EXPECT_EQ(generator.clip()->numFrames(), 0);
        EXPECT_TRUE(log.contains("ToneGenerator: refused")) << log.text();
    }

    for (double rate : {0.0, -44100.0, nan, inf, 1.0e12}) {
        LogCapture log;
        ToneGenerator generator(nullptr, rate);
        // A refused rate leaves no clip, and later add calls fail.
        EXPECT_EQ(generator.clip(), nullptr) << rate;
        EXPECT_FALSE(generator.addTone(100, 0.0, 440.0, 0));
        EXPECT_TRUE(log.contains("ToneGenerator: refused the sample rate")) << log.text();
    }
}
