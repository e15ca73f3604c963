// The simple sample effects against their formulas, run through the framework
// the way the editor runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "filters/AddNoise.h"
#include "filters/AmplifyVolume.h"
#include "filters/Backwards.h"
#include "filters/FadeIn.h"
#include "filters/FadeOut.h"
#include "filters/FilterCatalogue.h"
#include "filters/Interpolate.h"
#include "filters/Invert.h"
#include "filters/SwapChannels.h"
#include "foundation/Defaults.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Builds a run of n samples that are all 1.0, so that an effect's output equals the factor it
// applies.
Samples ones(size_t n)
{
    return Samples(n, 1.0f);
}

// Frame p of a run of n frames.
float fadeInFactor(int64_t p, int64_t n)
{
    // The division is done in double and rounded to float once, so each frame's factor is the
    // exact p / n; for example p = 1, n = 4 gives 0.25.
    return static_cast<float>(static_cast<double>(p) / static_cast<double>(n));
}

} // namespace

// Over four frames the fade-in factor p / 4 gives 0, 0.25, 0.5, 0.75, and the fade-out gives 1
// minus that, so neither ramp reaches its end value on the last frame; the second track of 2s
// checks that each track is scaled by the same factor.
TEST(SimpleEffects, FadesOverFourFrames)
{
    struct Case {
        const char* effect;
        Samples expected;
    };
    for (const Case& c : {Case{"FadeIn", {0.0f, 0.25f, 0.5f, 0.75f}}, Case{"FadeOut", {1.0f, 0.75f, 0.5f, 0.25f}}}) {
        auto document = documentWithTracks({ones(4), Samples{2, 2, 2, 2}});
        auto filter = FilterCatalogue::createFilter(c.effect);
        ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
        EXPECT_EQ(trackSamples(*document, 0), c.expected) << c.effect;
        Samples doubled = c.expected;
        for (float& v : doubled) v *= 2.0f;
        EXPECT_EQ(trackSamples(*document, 1), doubled) << c.effect;
    }
}

TEST(SimpleEffects, FadesRampAcrossBlocksWithoutAStep)
{
    // 10000 frames: three blocks; the ramp is one formula over the whole run,
    // inside a selection that starts at frame 300 of a longer track.
    const int64_t start = 300, n = 10000;
    // The 50 extra frames after the selection, with the 300 before it, check that frames outside
    // the run come back unchanged.
    Samples signal = testSignal(static_cast<size_t>(start + n + 50));
    for (const char* effect : {"FadeIn", "FadeOut"}) {
        auto document = documentWithTracks({signal});
        auto filter = FilterCatalogue::createFilter(effect);
        ASSERT_EQ(runFilter(*filter, document, frameSelection(*document, start, start + n)), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        ASSERT_EQ(out.size(), signal.size());
        const bool in = std::string(effect) == "FadeIn";
        for (int64_t i = 0; i < static_cast<int64_t>(out.size()); ++i) {
            const float x = signal[static_cast<size_t>(i)];
            float expected = x;
            // Outside the selection the expectation is the input itself, and inside it the float
            // product matches exactly, because the comparison is ASSERT_EQ on floats and not a
            // tolerance.
            if (i >= start && i < start + n) {
                const float q = fadeInFactor(i - start, n);
                expected = x * (in ? q : 1.0f - q);
            }
            ASSERT_EQ(out[static_cast<size_t>(i)], expected) << effect << " frame " << i;
        }
    }
}

TEST(SimpleEffects, FadePositionsStayExactBeyondSinglePrecision)
{
    // Past 2^24 frames a single-precision counter can no longer count one by one;
    // the factor of frame p must still be p / N rounded once. A track of 4100
    // copies of one 4096-frame clip of ones is long enough.
    auto clip = std::make_shared<MutableDataAudioClip>();
    clip->appendData(ones(4096));
    auto track = AudioTrack::track();
    // One shared clip repeated 4100 times gives 4100 × 4096 = 16,793,600 frames, which is just
    // over 2^24 = 16,777,216.
    track->setClips(ClipList(4100, clip));
    auto document = std::make_shared<SoundDocument>();
    document->setTracks(std::make_shared<TrackList>(TrackList{track}));
    const int64_t n = document->numFrames();
    ASSERT_GT(n, int64_t(1) << 24);

    // The fade is driven directly rather than through runFilter, so the order is fixed: setSource,
    // then processingWillBegin, then repeated requests.
    FadeIn fade;
    fade.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    fade.processingWillBegin();
    const TrackData* block = nullptr;
    // n is an exact multiple of 4096, so this loop makes exactly 4100 requests, and block is left
    // holding the last one.
    for (int64_t done = 0; done < n; done += 4096) {
        block = fade.requestDataWithNumFrames(4096);
        ASSERT_TRUE(block);
        if (done == 0) {
            // Track 0, frame 1 of the first block; since the input is all ones, the output equals
            // the factor 1 / n.
            EXPECT_EQ((*block)[0][1], fadeInFactor(1, n));
        }
    }
    // After every frame has been requested, the fade's mark stands at the end of the run.
    EXPECT_EQ(fade.mark(), n);
    // The last block covers frames n − 4096 up to n − 1, all above 2^24, and each one must equal
    // its own p / n.
    for (int64_t k = 0; k < 4096; ++k) {
        const int64_t p = n - 4096 + k;
        ASSERT_EQ((*block)[0][static_cast<size_t>(k)], fadeInFactor(p, n)) << p;
    }
    // A request past the end of the source returns nullptr.
    EXPECT_EQ(fade.requestDataWithNumFrames(4), nullptr) << "a source that answers nothing makes the fade answer nothing";
}

// The expected factor is computed in double from the decibels and rounded to float, then
// multiplied in float, so the equality is exact: 6 dB gives about 1.995262 rather than 2, −120 dB
// gives about 1e-6, and 48 dB gives about 251.
TEST(SimpleEffects, AmplifyMultipliesBySinglePrecisionFactor)
{
    const Samples signal = testSignal(5000, 1);
    for (double dB : {6.0, 0.0, -6.0, -120.0, 48.0}) {
        auto document = documentWithTracks({signal, signal});
        AmplifyVolume amplify;
        ASSERT_TRUE(amplify.setParameters({{"Gain", dB}}));
        ASSERT_EQ(runFilter(amplify, document), Filter::Outcome::Applied);
        const auto factor = static_cast<float>(std::pow(10.0, dB / 20.0));
        if (dB == 6.0) {
            EXPECT_NEAR(factor, 1.995262f, 1e-6f);
        }
        for (int t = 0; t < 2; ++t) {
            const Samples out = trackSamples(*document, t);
            for (size_t i = 0; i < signal.size(); ++i) {
                ASSERT_EQ(out[i], signal[i] * factor) << dB << " dB, frame " << i;
                ASSERT_TRUE(std::isfinite(out[i]));
            }
        }
        // At 0 dB the float factor is exactly 1, so the output is bit-for-bit the input.
        if (dB == 0.0) {
            EXPECT_EQ(trackSamples(*document, 0), signal);
        }
    }
}

// A stored default gain of 20 dB is set, but the script arguments carry only From, and the output
// must equal the input; that is, a script run without Gain applies 0 dB and not the stored
// default.
TEST(SimpleEffects, ScriptAmplifyWithoutGainAppliesZeroDecibels)
{
    Defaults::standard().setDouble("filter.amplifyVolume.gain", 20.0);
    const Samples signal = testSignal(100, 2);
    auto document = documentWithTracks({signal});
    AmplifyVolume amplify;
    ASSERT_TRUE(amplify.setParameters({{"From", 0.0}}));
    ASSERT_EQ(runFilter(amplify, document), Filter::Outcome::Applied);
    EXPECT_EQ(trackSamples(*document, 0), signal);
    // The stored key is removed again so that later tests do not read a 20 dB default.
    Defaults::standard().removeObjectForKey("filter.amplifyVolume.gain");
}

TEST(SimpleEffects, AddNoiseIsTriangularAndBoundedByItsLevel)
{
    struct Case {
        double dB;
        double bound;
    };
    // Each bound sits just above the level in amplitude: −96 dB gives a ≈ 1.585e-5 against a bound
    // of 1.6e-5, 0 dB gives 1.0, and −20 dB gives 0.1.
    for (const Case& c : {Case{-96.0, 1.6e-5}, Case{0.0, 1.0}, Case{-20.0, 0.1}}) {
        const size_t n = 20000;
        // Track 1 starts at 0.5, so subtracting 0.5 recovers its noise for comparison with track
        // 0's noise.
        auto document = documentWithTracks({Samples(n, 0.0f), Samples(n, 0.5f)});
        AddNoise noise;
        ASSERT_TRUE(noise.setParameters({{"Amplitude", c.dB}}));
        ASSERT_EQ(runFilter(noise, document), Filter::Outcome::Applied);
        const Samples left = trackSamples(*document, 0);
        const Samples right = trackSamples(*document, 1);
        double sum = 0, sumSquares = 0, largest = 0;
        size_t same = 0;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]));
            largest = std::max(largest, std::fabs(static_cast<double>(left[i])));
            sum += left[i];
            sumSquares += static_cast<double>(left[i]) * left[i];
            // Counts frames where both tracks received the same noise value; fewer than 1% of
            // 20000 means each track gets its own noise.
            if (left[i] == right[i] - 0.5f) ++same;
        }
        const double a = std::pow(10.0, c.dB / 20.0);
        EXPECT_LE(largest, c.bound * 1.001) << c.dB;
        EXPECT_GT(largest, a * 0.8) << "the noise reaches near its level";
        // The mean must lie within 2% of the level a around zero.
        EXPECT_NEAR(sum / n, 0.0, a * 0.02) << "centred";
        // A triangular distribution over -a ... a has variance a^2 / 6.
        EXPECT_NEAR(sumSquares / n, a * a / 6.0, a * a * 0.01) << c.dB;
        EXPECT_LT(same, n / 100) << "independent per track";
    }
}

TEST(SimpleEffects, InvertNegatesAndTwiceRestores)
{
    const Samples signal = testSignal(9000, 3);
    auto document = documentWithTracks({signal});
    Invert invert;
    ASSERT_EQ(runFilter(invert, document), Filter::Outcome::Applied);
    Samples negated = signal;
    for (float& v : negated) v = -v;
    EXPECT_EQ(trackSamples(*document, 0), negated);
    Invert again;
    ASSERT_EQ(runFilter(again, document), Filter::Outcome::Applied);
    // Negating a float is exact, so a second inversion restores the original bits.
    EXPECT_EQ(trackSamples(*document, 0), signal);
}

TEST(SimpleEffects, SwapChannelsPairsTracksAndLeavesAnOddOne)
{
    const Samples a = testSignal(5000, 4), b = testSignal(5000, 5), c = testSignal(5000, 6), d = testSignal(5000, 7);
    struct Case {
        std::vector<Samples> in;
        std::vector<Samples> out;
    };
    // Tracks are swapped in pairs, 0 with 1 and 2 with 3; a last odd track, or a single track, is
    // left as it was.
    for (const Case& k : {Case{{a, b, c}, {b, a, c}}, Case{{a, b, c, d}, {b, a, d, c}}, Case{{a}, {a}}}) {
        auto document = documentWithTracks(k.in);
        SwapChannels swap;
        ASSERT_EQ(runFilter(swap, document), Filter::Outcome::Applied);
        for (size_t t = 0; t < k.out.size(); ++t) {
            EXPECT_EQ(trackSamples(*document, static_cast<int32_t>(t)), k.out[t]);
        }
    }
}

TEST(SimpleEffects, BackwardsReversesASelectionInPlace)
{
    Samples signal(1010, 0.0f);
    signal[1000] = 10, signal[1001] = 20, signal[1002] = 30;
    auto document = documentWithTracks({signal});
    Backwards reverse;
    DocumentFilterController controller(document);
    // The selection end is exclusive, so only frames 1000 to 1002 are reversed, and 999 and 1003
    // must stay 0.
    ASSERT_EQ(runFilter(reverse, document, frameSelection(*document, 1000, 1003), &controller), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    ASSERT_EQ(out.size(), signal.size());
    EXPECT_EQ(out[1000], 30);
    EXPECT_EQ(out[1001], 20);
    EXPECT_EQ(out[1002], 10);
    EXPECT_EQ(out[999], 0);
    EXPECT_EQ(out[1003], 0);
    // A controller is passed, but its selection is still empty after the run.
    EXPECT_FALSE(controller.selection()) << "reversing leaves the window's selection alone";
}

namespace {

// Records where each block of a reverse run is read.
class RecordingBackwards : public Backwards {
public:
    // Records the source's mark before delegating, which is the first frame the block is read
    // from, together with the block's size.
    TrackData* requestDataWithNumFrames(int32_t count) override
    {
        reads.emplace_back(source()->mark(), count);
        return Backwards::requestDataWithNumFrames(count);
    }
    std::vector<std::pair<int64_t, int32_t>> reads;
};

} // namespace

TEST(SimpleEffects, BackwardsReadsFromTheEndInBlocksOf16384)
{
    Samples signal(40000 + 100);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(i);
    auto document = documentWithTracks({signal, signal});
    RecordingBackwards reverse;
    ASSERT_EQ(runFilter(reverse, document, frameSelection(*document, 50, 40050)), Filter::Outcome::Applied);
    // The 40000 selected frames split as 16384 + 16384 + 7232, read from the end: first at 50 +
    // 40000 − 16384 = 50 + 23616, then at 50 + 7232, and finally the 7232-frame remainder at 50.
    const std::vector<std::pair<int64_t, int32_t>> expected{{50 + 23616, 16384}, {50 + 7232, 16384}, {50, 7232}};
    EXPECT_EQ(reverse.reads, expected);
    const Samples out = trackSamples(*document, 1);
    for (int64_t i = 0; i < 40000; ++i) {
        // Each input sample equals its own index, so reversal is checked directly: frame 50 + i
        // must hold 50 + 39999 − i.
        ASSERT_EQ(out[static_cast<size_t>(50 + i)], static_cast<float>(50 + 39999 - i));
    }
    EXPECT_EQ(out[49], 49.0f);
    EXPECT_EQ(out[40050], 40050.0f);
}

TEST(SimpleEffects, InterpolateMakesARaisedCosineFromFirstToLast)
{
    Samples signal = testSignal(20);
    signal[5] = 0.0f;     // first selected
    // Frames 5 to 14 give N = 10, and the weight of frame p uses u = p / 10.
    signal[14] = 1.0f;    // last selected: frames 5 ... 14, N = 10
    auto document = documentWithTracks({signal});
    Interpolate interpolate;
    ASSERT_EQ(runFilter(interpolate, document, frameSelection(*document, 5, 15)), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    EXPECT_EQ(out[5], 0.0f);
    // Frame 10 is p = 5, so u = 0.5 and the cosine is 0, which gives equal weights of 0.5.
    EXPECT_NEAR(out[10], 0.5f, 1e-6f) << "the middle frame";
    for (int p = 0; p < 10; ++p) {
        const auto u = static_cast<float>(p / 10.0);
        const auto to = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(u)));
        const auto from = static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(u)));
        // With a first value of 0 and a last value of 1, the expected output reduces to the rising
        // weight.
        EXPECT_EQ(out[static_cast<size_t>(5 + p)], 0.0f * from + 1.0f * to) << p;
        if (p > 0) {
            // The curve must strictly increase across the selection.
            EXPECT_GT(out[static_cast<size_t>(5 + p)], out[static_cast<size_t>(4 + p)]);
        }
    }
    // The last selected frame has u = 0.9, not 1, so it stays below the last value.
    EXPECT_LT(out[14], 1.0f);
    EXPECT_EQ(out[4], signal[4]);
    EXPECT_EQ(out[15], signal[15]);
}

TEST(SimpleEffects, InterpolateAcrossBlocksAndOnOneFrame)
{
    const Samples signal = testSignal(12000, 8);
    auto document = documentWithTracks({signal, signal});
    Interpolate interpolate;
    ASSERT_EQ(runFilter(interpolate, document, frameSelection(*document, 100, 10100)), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 1);
    const float a = signal[100], b = signal[10099];
    for (int p = 0; p < 10000; ++p) {
        const auto u = static_cast<float>(p / 10000.0);
        const double c = std::cos(std::numbers::pi * static_cast<double>(u));
        // The weights are computed in double and rounded to float before being multiplied by the
        // endpoint values in float, which is why exact equality holds across all three blocks.
        ASSERT_EQ(out[static_cast<size_t>(100 + p)], a * static_cast<float>(0.5 + 0.5 * c) + b * static_cast<float>(0.5 - 0.5 * c))
            << p;
    }

    auto single = documentWithTracks({Samples{0.1f, 0.7f, 0.2f}});
    Interpolate one;
    // A single-frame selection has N = 1 and only p = 0, so u = 0 puts the whole weight on that
    // frame's own value, leaving the track unchanged.
    ASSERT_EQ(runFilter(one, single, frameSelection(*single, 1, 2)), Filter::Outcome::Applied);
    EXPECT_EQ(trackSamples(*single, 0), (Samples{0.1f, 0.7f, 0.2f}));
}

TEST(SimpleEffects, EffectsOnOneTrackOfSeveralLeaveTheOthers)
{
    const Samples a = testSignal(3000, 9), b = testSignal(3000, 10), c = testSignal(3000, 11);
    auto document = documentWithTracks({a, b, c});
    Invert invert;
    // The selection covers track 1 only, as firstTrack 1 with numTracks 1.
    ASSERT_EQ(runFilter(invert, document, frameSelection(*document, 0, 3000, 1, 1)), Filter::Outcome::Applied);
    EXPECT_EQ(trackSamples(*document, 0), a);
    EXPECT_EQ(trackSamples(*document, 2), c);
    Samples negated = b;
    for (float& v : negated) v = -v;
    EXPECT_EQ(trackSamples(*document, 1), negated);
}
