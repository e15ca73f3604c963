// The delay rings, the echo and the swept delays (flanger, chorus), measured on
// impulses and generated signals as the listener meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "filters/Chorus.h"
#include "filters/CircularBuffer.h"
#include "filters/CircularInterpolatedBuffer.h"
#include "filters/DelayEcho.h"
#include "filters/FilterCatalogue.h"
#include "filters/Flanger.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Silence of n samples with 1.0 at each listed index; every index must be below n.
Samples impulses(size_t n, std::initializer_list<size_t> at)
{
    Samples s(n, 0.0f);
    for (size_t i : at) s[i] = 1.0f;
    return s;
}

// Largest magnitude over [from, to), with to clipped to the signal's length, or 0 for an empty
// range.
float peak(const Samples& s, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min(to, s.size()); ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

// Index of the largest magnitude in [from, to). The strict comparison keeps the first of equal
// peaks, and from comes back when nothing beats it.
size_t argPeak(const Samples& s, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min(to, s.size()); ++i) {
        if (std::fabs(s[i]) > std::fabs(s[best])) best = i;
    }
    return best;
}

} // namespace

TEST(CircularBuffer, DelaysByItsLengthAndResizesAsDocumented)
{
    CircularBuffer ring(4);
    EXPECT_EQ(ring.numFrames(), 4);
    EXPECT_EQ(ring.data(), Samples(4, 0.0f));
    // Before any write, the previous value is the ring's last position, still zero.
    EXPECT_EQ(ring.getPreviousFloatValue(), 0.0f) << "the last position, still zero";
    Samples out;
    // Each read comes before its write, so a value returns four writes later: 1 is read back on
    // the fifth step.
    for (int i = 1; i <= 10; ++i) {
        out.push_back(ring.getFloatValue());
        ring.putFloatValue(static_cast<float>(i));
    }
    EXPECT_EQ(out, (Samples{0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
    // Ten writes into four positions leave the mark at 10 mod 4 = 2.
    EXPECT_EQ(ring.mark(), 2);
    EXPECT_EQ(ring.getPreviousFloatValue(), 10.0f);

    // Setting 3 first shows that a refused mark resets to 0 rather than keeping the old one.
    for (int bad : {-1, 4, 1000}) {
        ring.setMark(3);
        ring.setMark(bad);
        EXPECT_EQ(ring.mark(), 0) << bad;
    }
    ring.setMark(0);
    // 8 was the eighth write, into position (8 − 1) mod 4 = 3, and nothing has overwritten it
    // since.
    EXPECT_EQ(ring.getPreviousFloatValue(), 8.0f) << "wraps from 0 to the last position";

    ring.setData({1, 2, 3, 4});
    // Growing keeps the contents and pads with zeros.
    ring.setNumFrames(6);
    EXPECT_EQ(ring.data(), (Samples{1, 2, 3, 4, 0, 0}));
    ring.setMark(5);
    // Shrinking keeps the first two values.
    ring.setNumFrames(2);
    EXPECT_EQ(ring.data(), (Samples{1, 2}));
    EXPECT_EQ(ring.getFloatValue(), 1.0f) << "a mark beyond the new end wraps to 0";

    // Never empty, whatever it is asked for.
    for (int n : {0, -5}) {
        CircularBuffer tiny(n);
        EXPECT_EQ(tiny.numFrames(), 1);
        tiny.setNumFrames(n);
        EXPECT_EQ(tiny.numFrames(), 1);
        tiny.putFloatValue(0.5f);
        EXPECT_EQ(tiny.getFloatValue(), 0.5f);
    }
    ring.setData({});
    EXPECT_EQ(ring.numFrames(), 1);
    // NaN clamps to one frame and a huge length to INT32_MAX.
    EXPECT_EQ(CircularBuffer::clampedLength(std::nan("")), 1);
    EXPECT_EQ(CircularBuffer::clampedLength(1e300), INT32_MAX);
}

TEST(CircularInterpolatedBuffer, ReadsAWindowedSincAtAboutMinus9Decibels)
{
    const auto& b = CircularInterpolatedBuffer::blackmanWindowTable();
    const auto& s = CircularInterpolatedBuffer::filterWindowTable();
    // The Blackman table falls from 1 at index 0 to about 0 at index 1023.
    EXPECT_NEAR(b[0], 1.0f, 1e-6f);
    EXPECT_NEAR(b[1023], 0.0f, 1e-3f);
    // The filter table starts at 1/5.5, about 0.182, the weight a sample gets when it sits at the
    // read's centre.
    EXPECT_FLOAT_EQ(s[0], 1.0f / 5.5f);
    EXPECT_NEAR(s[1023], 0.0f, 1e-6f) << "the sinc's first zero at the table's end";

    // A constant signal comes out at about 0.358 wherever the position falls.
    CircularInterpolatedBuffer ring(64);
    for (int i = 0; i < 64; ++i) ring.putFloatValue(1.0f);
    // Whole and fractional positions alike: the weights sum to about 0.358, and 20·log10(0.358) ≈
    // −8.9 dB is the test name's "about −9 dB".
    for (float p : {-10.0f, -10.25f, -10.5f, -10.75f, -33.3f}) {
        EXPECT_NEAR(ring.getFloatValueAtInterpolatedPosition(p), 0.358f, 0.01f) << p;
    }
    // The k-th last sample written is met hardest at position -(k + 1).
    CircularInterpolatedBuffer one(64);
    // The 1 ends up as the tenth-last sample written, so it lies at −11.
    one.putFloatValue(1.0f);
    for (int i = 0; i < 9; ++i) one.putFloatValue(0.0f);
    EXPECT_FLOAT_EQ(one.getFloatValueAtInterpolatedPosition(-11.0f), 1.0f / 5.5f);
    // Positions either side of −11 move the 1 off the centre weight.
    EXPECT_LT(one.getFloatValueAtInterpolatedPosition(-10.0f), 1.0f / 5.5f);
    EXPECT_LT(one.getFloatValueAtInterpolatedPosition(-11.5f), 1.0f / 5.5f);
    // At −20 the read no longer reaches the 1.
    EXPECT_EQ(one.getFloatValueAtInterpolatedPosition(-20.0f), 0.0f);
    // Non-finite and far-out positions read 0.
    for (float bad : {NAN, INFINITY, -1e30f}) EXPECT_EQ(one.getFloatValueAtInterpolatedPosition(bad), 0.0f);
}

TEST(CircularInterpolatedBuffer, RunReadMatchesTheSampleBySampleRead)
{
    // Runs of reads and writes, some entirely in the ring's past, some reaching
    // round to its oldest samples or not finite, against alternating single reads
    // and writes. Only a position lying within float rounding of a weight-table
    // step may pick the neighbouring weights.
    struct Case {
        // Ring length, the same for both rings of a case.
        int32_t length;
        float nearest, furthest;   // the positions' range
    };
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so the runs repeat exactly. The top 24
    // bits of the state give a fraction in [0, 1), scaled to [lo, hi).
    auto uniform = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    // Positions over a small span, over nearly the whole 300-frame ring, over a half-frame band,
    // from 0 to the full length of 16, and over most of a 90-frame ring.
    for (const Case& c : {Case{16, -4.3f, -14.2f}, Case{300, -4.3f, -298.2f}, Case{300, -100.0f, -100.5f},
                          Case{16, 0.0f, -16.0f}, Case{90, -1.0f, -89.0f}}) {
        // One ring serves the single reads and writes, the other the runs; both start from the
        // same length.
        CircularInterpolatedBuffer single(c.length), run(c.length);
        size_t differing = 0, total = 0;
        float worst = 0.0f;
        // 4096 exceeds every ring length, so one run wraps round many times.
        for (int32_t count : {1, 7, 100, 333, 4096, 2}) {
            std::vector<float> positions(static_cast<size_t>(count)), input(positions.size());
            for (int32_t i = 0; i < count; ++i) {
                // furthest is the more negative bound, so it is passed as lo.
                positions[static_cast<size_t>(i)] = uniform(c.furthest, c.nearest);
                input[static_cast<size_t>(i)] = uniform(-1.0f, 1.0f);
            }
            if (count == 333) positions[5] = NAN;   // one bad read sends the run the careful way
            std::vector<float> expected(positions.size()), got(positions.size());
            // For each frame the read comes before the write, the order the run is checked
            // against.
            for (int32_t i = 0; i < count; ++i) {
                expected[static_cast<size_t>(i)] = single.getFloatValueAtInterpolatedPosition(positions[static_cast<size_t>(i)]);
                single.putFloatValue(input[static_cast<size_t>(i)]);
            }
            // got is passed as both the input and the output of the run.
            got = input;   // read in place
            run.getFloatValuesAtInterpolatedPositions(positions.data(), got.data(), count, got.data());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(std::isfinite(got[i]));
                const float d = std::fabs(got[i] - expected[i]);
                worst = std::max(worst, d);
                differing += d > 1e-6f ? 1 : 0;
                ++total;
            }
            // After each run both rings hold the same samples and mark, so the run wrote every
            // input in order.
            ASSERT_EQ(run.data(), single.data()) << c.length;
            ASSERT_EQ(run.mark(), single.mark()) << c.length;
        }
        EXPECT_LT(worst, 2e-3f) << c.length << " " << c.furthest;
        // Fewer than 0.5 % of reads may differ by more than 1e-6.
        EXPECT_LT(differing, total / 200) << c.length << " " << c.furthest;
    }
}

TEST(DelayEcho, ImpulseEchoesAtTheRightLagAndLevel)
{
    // 0.1 s held in single precision is a little more than 0.1: 4411 frames.
    const float wet6 = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    // wetUp is 10^(6/20) ≈ 1.995; wet6 above is about 0.501187.
    const float wetUp = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    const float ceiling = DelayEcho::kMaxFeedbackGain;
    struct Case {
        double wetDB;
        bool feedback;
        float echo;   // the first echo's level
        float loop;   // each later repeat's level relative to the one before (0: none)
    };
    // The two −6 dB rows differ only in feedback; with it, each repeat falls by another 0.501187.
    const std::vector<Case> cases{
        {-6.0, false, wet6, 0.0f},
        {-6.0, true, wet6, wet6},
        // At or above 0 dB the first echo keeps its level and the loop stays below 1.
        {6.0, true, wetUp, ceiling},
        {0.0, true, 1.0f, ceiling},
    };
    for (const Case& c : cases) {
        // Track 1's impulse sits 100 frames later, so each track's echoes must follow its own
        // impulse.
        auto document = documentWithTracks({impulses(20000, {0}), impulses(20000, {100})});
        DelayEcho echo;
        ASSERT_TRUE(echo.setParameters({{"Dry", 0.0}, {"Wet", c.wetDB}, {"Delay", 0.1}, {"Feedback", c.feedback}}));
        EXPECT_EQ(echo.delayFrames(44100.0), 4411);
        ASSERT_EQ(runFilter(echo, document), Filter::Outcome::Applied);
        for (int t = 0; t < 2; ++t) {
            const Samples out = trackSamples(*document, t);
            const size_t offset = t == 0 ? 0 : 100;
            for (size_t i = 0; i < out.size(); ++i) {
                float expected = 0.0f;
                // Only frames a whole number of 4411-frame delays after the impulse carry signal.
                // At k = 0 the dry impulse at 0 dB reads 1; later ones read echo·loop^(k−1), e.g.
                // 0.501187² ≈ 0.2512 at frame 8822 with feedback at −6 dB. Without feedback loop
                // is 0, and pow(0, 0) = 1 keeps the first echo while all later ones are 0.
                if (i >= offset && (i - offset) % 4411 == 0) {
                    const size_t k = (i - offset) / 4411;
                    expected = k == 0 ? 1.0f : c.echo * std::pow(c.loop, static_cast<float>(k - 1));
                }
                // The tolerance scales with the expected value once it exceeds 1, as the +6 dB
                // echo does.
                ASSERT_NEAR(out[i], expected, 1e-6f * std::max(1.0f, expected))
                    << "wet " << c.wetDB << " feedback " << c.feedback << " frame " << i;
            }
        }
    }
}

TEST(DelayEcho, FeedbackStaysBoundedAndTheShortestDelayIsOneFrame)
{
    // A loud sustained signal through the loudest loop: the repeats pile up to a
    // finite level and no further.
    auto document = documentWithTracks({Samples(80000, 0.5f)}, 8000.0);
    DelayEcho echo;
    // +24 dB on both paths is a gain of about 15.85; 10 ms is 80 frames here.
    ASSERT_TRUE(echo.setParameters({{"Dry", 24.0}, {"Wet", 24.0}, {"Delay", 0.01}, {"Feedback", true}}));
    ASSERT_EQ(runFilter(echo, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    const float dry = static_cast<float>(std::pow(10.0, 24.0 / 20.0));
    // The dry part plus the echoes summed as a geometric series in the largest loop gain:
    // 0.5·dry·(1 + wet/(1 − kMaxFeedbackGain)), with wet equal to dry at +24 dB.
    const float limit = 0.5f * dry * (1.0f + dry / (1.0f - DelayEcho::kMaxFeedbackGain));
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && v <= limit * 1.0001f) << v << " > " << limit;
    // A thousand 80-frame delays must bring the last sample within 10 % of that bound.
    EXPECT_GT(out.back(), 0.9f * limit) << "the pile-up approaches its bound";

    auto short1 = documentWithTracks({impulses(10, {2})});
    DelayEcho zero;
    ASSERT_TRUE(zero.setParameters({{"Delay", 0.0}, {"Wet", -6.0}}));
    // A zero delay is raised to one frame.
    EXPECT_EQ(zero.delayFrames(44100.0), 1);
    ASSERT_EQ(runFilter(zero, short1), Filter::Outcome::Applied);
    const Samples s = trackSamples(*short1, 0);
    // The impulse at frame 2 stays at 1, its −6 dB echo lands one frame later, and frame 4 holds
    // no further repeat.
    EXPECT_EQ(s[2], 1.0f);
    EXPECT_NEAR(s[3], 0.501187f, 1e-6f);
    EXPECT_EQ(s[4], 0.0f);
}

TEST(Flanger, SweepFiguresAtTheBuiltInValues)
{
    struct Case {
        FilterPointer filter;
        float base, deviation, phase;
    };
    // At 44100 Hz, the flanger's delay of 0.5 ms and depth of 1.5 ms give half the depth as 0.75
    // ms, base (0.5 + 0.75)·44.1 = 55.125 and deviation 0.75·44.1 = 33.075 frames. The chorus's 10
    // ms and 15 ms give 771.75 and 330.75.
    Case cases[] = {{makeFilter<Flanger>(""), 55.125f, 33.075f, 0.0f}, {makeFilter<Chorus>(""), 771.75f, 330.75f, 0.25f}};
    for (Case& c : cases) {
        auto& f = static_cast<Flanger&>(*c.filter);
        // Speed, delay and depth are picked by case: 1, 0.5 and 1.5 for the flanger; 2, 10 and 15
        // for the chorus.
        ASSERT_TRUE(f.setParameterValue(Flanger::kSpeed, c.phase == 0.0f ? 1.0 : 2.0));
        ASSERT_TRUE(f.setParameterValue(Flanger::kDelay, c.phase == 0.0f ? 0.5 : 10.0));
        ASSERT_TRUE(f.setParameterValue(Flanger::kSweepDepth, c.phase == 0.0f ? 1.5 : 15.0));
        f.setSource(std::make_shared<DocumentSource>(documentWithTracks({Samples(10)})));
        // The figures checked below are worked out here, from the parameters and the source.
        f.processingWillBegin();
        EXPECT_NEAR(f.delayBase(), c.base, 1e-3f) << f.className();
        EXPECT_NEAR(f.delayDeviation(), c.deviation, 1e-3f) << f.className();
        // Chorus tracks sweep a quarter cycle apart; the flanger keeps them together.
        EXPECT_EQ(f.trackOutOfPhase(), c.phase);
        // One ring for the one-track source. For the flanger it holds ceil(55.125 + 33.075 + 4) =
        // 93 frames.
        ASSERT_EQ(f.buffers().size(), 1u);
        // The ring holds every sample the interpolated read reaches.
        EXPECT_EQ(f.buffers()[0].numFrames(), static_cast<int32_t>(std::ceil(c.base + c.deviation + 4.0f)));
    }
}

TEST(Flanger, DelaySweepsBetweenItsEndsWithEachWaveform)
{
    // 8000 Hz, delay 1 ms, depth 2 ms: the sweep runs between 8 and 24 frames.
    // The sine starts at the shortest delay, the triangle at the longest; half a
    // cycle later they have swapped. Wet only (dry -120 dB).
    struct Case {
        int waveform;
        size_t lagAtStart, lagHalfWay;
    };
    // Delay 1 ms plus half the 2 ms depth gives base 16 and deviation 8 frames. The sine reads
    // −(16 − 8 + 1) = −9 at the start, 8 frames back, and −25, 24 back, half way; the triangle
    // reads −24 and then −8, lags 23 and 7.
    for (const Case& c : {Case{Flanger::kSine, 8, 24}, Case{Flanger::kTriangle, 23, 7}}) {
        // The second impulse is placed so its delayed copy lands at frame 4000, half of the
        // 8000-frame sweep.
        auto document = documentWithTracks({impulses(8000, {0, 4000 - c.lagHalfWay})}, 8000.0);
        Flanger flanger;
        ASSERT_TRUE(flanger.setParameters({{"Dry", -120.0}, {"Wet", 0.0}, {"Speed", 1.0}, {"Delay", 1.0}, {"Depth", 2.0}}));
        ASSERT_TRUE(flanger.setParameterValue(Flanger::kWaveform, c.waveform));
        ASSERT_EQ(runFilter(flanger, document), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        // Searching from frame 1 skips the dry impulse at 0.
        EXPECT_EQ(argPeak(out, 1, 100), c.lagAtStart) << c.waveform;
        EXPECT_EQ(argPeak(out, 4000 - c.lagHalfWay + 1, 4100), 4000u) << c.waveform;
        // A whole-frame lag puts one sample at the centre weight, 1/5.5.
        EXPECT_NEAR(peak(out, 1, 100), 1.0f / 5.5f, 0.01f) << "the interpolator's centre weight";
    }
}

TEST(Chorus, EachTrackSweepsAQuarterCycleAheadAtTheSameRate)
{
    // Both tracks hear the same tone whose period divides a quarter sweep (2 s at
    // 8000 Hz: 4000 frames), so track 1 at frame i matches track 0 at i + 4000.
    Samples tone(24000);
    // A 100-frame period, so the tone repeats exactly after 4000 frames.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 100.0));
    auto document = documentWithTracks({tone, tone}, 8000.0);
    Chorus chorus;
    // A 2 s sweep at 8000 Hz makes one cycle 16000 frames and a quarter 4000.
    ASSERT_TRUE(chorus.setParameters({}));   // speed 2 s, delay 10 ms, depth 15 ms, sine
    ASSERT_EQ(runFilter(chorus, document), Filter::Outcome::Applied);
    const Samples left = trackSamples(*document, 0), right = trackSamples(*document, 1);
    double worst = 0.0, spread = 0.0;
    // Starting at 1000 leaves out the opening frames, where the rings still hold their starting
    // zeros.
    for (size_t i = 1000; i + 4000 < left.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(right[i] - left[i + 4000])));
        spread = std::max(spread, static_cast<double>(std::fabs(right[i] - left[i])));
    }
    EXPECT_LT(worst, 1e-3);
    // spread checks that the two tracks differ at the same frame.
    EXPECT_GT(spread, 0.05) << "the two tracks do differ";

    // A mono run sweeps like the left track of the stereo one.
    auto mono = documentWithTracks({tone}, 8000.0);
    Chorus single;
    ASSERT_TRUE(single.setParameters({}));
    ASSERT_EQ(runFilter(single, mono), Filter::Outcome::Applied);
    // Exact equality: the single track sweeps with no offset.
    EXPECT_EQ(trackSamples(*mono, 0), left);
}

TEST(Chorus, FollowsTheSweepFormulaAcrossBlocks)
{
    // Stereo runs long enough for many blocks, against the sweep worked out per
    // frame (phase t x 0.25 cycles per track) and single interpolated reads.
    const double rate = 8000.0, speed = 0.7, delayMs = 3.0, depthMs = 4.0;
    const Samples noise = testSignal(30000, 3);
    for (int waveform : {Flanger::kSine, Flanger::kTriangle}) {
        auto document = documentWithTracks({noise, noise}, rate);
        Chorus chorus;
        ASSERT_TRUE(chorus.setParameters({{"Dry", -6.0}, {"Wet", 0.0}, {"Speed", speed}, {"Delay", delayMs}, {"Depth", depthMs}}));
        ASSERT_TRUE(chorus.setParameterValue(Flanger::kWaveform, waveform));
        ASSERT_EQ(runFilter(chorus, document), Filter::Outcome::Applied);
        const float dry = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        // Half the depth is 2 ms, so deviation is 2·8 = 16 frames and base (3 + 2)·8 = 40 frames.
        const float h = static_cast<float>(depthMs) * 0.5f;
        const float deviation = h * static_cast<float>(rate) * 0.001f;
        const float base = (static_cast<float>(delayMs) + h) * static_cast<float>(rate) * 0.001f;
        for (int t = 0; t < 2; ++t) {
            // A fresh ring per track, sized like the filter's: ceil(40 + 16 + 4) = 60 frames.
            CircularInterpolatedBuffer ring(static_cast<int32_t>(std::ceil(base + deviation + 4.0f)));
            const Samples out = trackSamples(*document, t);
            ASSERT_EQ(out.size(), noise.size());
            size_t differing = 0;
            for (size_t i = 0; i < noise.size(); ++i) {
                // Sweep phase in cycles: one cycle every rate·speed = 5600 frames, with track 1 a
                // quarter cycle ahead.
                const double c = static_cast<double>(i) / (rate * speed) + 0.25 * t;
                const double u = c - std::floor(c);
                // The sine position runs from −(40 − 16 + 1) = −25 at u = 0 to −57 at u = 0.5; the
                // triangle runs from −56 at u = 0 to −24 half way.
                const float p = waveform == Flanger::kSine
                                    ? -(base - deviation * static_cast<float>(std::cos(2.0 * std::numbers::pi * u)) + 1.0f)
                                    : -(base + deviation * static_cast<float>(2.0 * std::fabs(2.0 * u - 1.0) - 1.0));
                // Dry at −6 dB plus the wet read at 0 dB, with the read taken before the frame is
                // written.
                const float expected = noise[i] * dry + ring.getFloatValueAtInterpolatedPosition(p);
                ring.putFloatValue(noise[i]);
                const float d = std::fabs(out[i] - expected);
                ASSERT_LT(d, 2e-3f) << waveform << " track " << t << " frame " << i;
                differing += d > 1e-5f ? 1 : 0;
            }
            // Fewer than 2 % of frames may differ by more than 1e-5.
            EXPECT_LT(differing, noise.size() / 50) << waveform << " track " << t;
        }
    }
}

TEST(Flanger, ExtremeSettingsStayFiniteAndBounded)
{
    // The wet path never exceeds the interpolator's gain (well under 0.5) times
    // the input's peak; nothing is fed back.
    const Samples noise = testSignal(20000, 7);   // peak 0.9
    struct Setting {
        double speed, delay, depth;
    };
    for (const char* effect : {"Flanger", "Chorus"}) {
        // Both ends of each range in five combinations, from no delay or depth to 100 ms of each.
        for (const Setting& s : {Setting{0.01, 0, 0}, Setting{0.01, 100, 100}, Setting{60, 0, 100}, Setting{60, 100, 0},
                                 Setting{0.01, 0, 100}}) {
            for (int waveform : {0, 1}) {
                // At 96000 Hz, 100 ms of delay and of depth give base 14400 and deviation 4800
                // frames.
                auto document = documentWithTracks({noise, noise}, 96000.0);
                auto filter = FilterCatalogue::createFilter(effect);
                ASSERT_TRUE(filter->setParameters(
                    {{"Dry", 24.0}, {"Wet", 24.0}, {"Speed", s.speed}, {"Delay", s.delay}, {"Depth", s.depth}}));
                ASSERT_TRUE(filter->setParameterValue(Flanger::kWaveform, waveform));
                ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
                // +24 dB is a gain of about 15.85.
                const float gain = static_cast<float>(std::pow(10.0, 24.0 / 20.0));
                for (int t = 0; t < 2; ++t) {
                    for (float v : trackSamples(*document, t)) {
                        ASSERT_TRUE(std::isfinite(v));
                        // Dry alone reaches 0.9·15.85 ≈ 14.3 and the wet path less than half that
                        // again, so 1.5 times dry's peak, about 21.4, bounds the sum.
                        ASSERT_LE(std::fabs(v), 0.9f * gain * 1.5f) << effect << " speed " << s.speed;
                    }
                }
            }
        }
    }
}
