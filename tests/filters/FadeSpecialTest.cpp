// The drawn fade: gains of the envelope at each frame, against the piecewise
// linear curve through its points, over whole runs and its presets.
#include <gtest/gtest.h>

#include <cmath>

#include "FilterFixtures.h"
#include "filters/FadeIn.h"
#include "filters/FadeSpecial.h"
#include "foundation/BigEndianOutputStream.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

// Each case runs the fade over a fresh eight-frame document with two tracks, one all 1.0 and one
// all -0.5. The first track's output is therefore the gain itself, and the second must be exactly
// -0.5 times it, so every track at a frame shares one gain.
TEST(FadeSpecial, GainsOfEachFrameFollowTheEnvelope)
{
    struct Case {
        const char* what;
        std::vector<double> points;
        // The points are flat x, y pairs. In the dip case, frame 2 sits at u = 0.25, halfway from
        // (0, 1) to (0.5, 0), so it gets 0.5. Frame 4 at u = 0.5 gets 1, the later of the two
        // points at x = 0.5.
        Samples gains;   // of frames 0 ... 7 of an 8-frame selection (u = p / 8)
    };
    // In the nearest-point case, frames 0 to 2 lie at or before x = 0.25 and hold 0.4. Frame 3 at
    // u = 0.375 is midway to (0.5, 0.8) and gets 0.6, and later frames hold 0.8. The reordered
    // case expects the same gains.
    const std::vector<Case> cases{
        {"factory envelope", FadeSpecial::factoryDefaultDataPoints(), Samples(8, 1.0f)},
        {"straight fade in", {0, 0, 1, 1}, {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}},
        {"one point holds everywhere", {0.5, 0.2}, Samples(8, 0.2f)},
        {"a dip with a jump at the middle", {0, 1, 0.5, 0, 0.5, 1, 1, 1}, {1, 0.75f, 0.5f, 0.25f, 1, 1, 1, 1}},
        {"nearest point before the first and after the last", {0.25, 0.4, 0.5, 0.8}, {0.4f, 0.4f, 0.4f, 0.6f, 0.8f, 0.8f, 0.8f, 0.8f}},
        {"points out of order are taken in order of x", {0.5, 0.8, 0.25, 0.4}, {0.4f, 0.4f, 0.4f, 0.6f, 0.8f, 0.8f, 0.8f, 0.8f}},
        {"no points: silence", {}, Samples(8, 0.0f)},
    };
    for (const Case& c : cases) {
        auto document = documentWithTracks({Samples(8, 1.0f), Samples(8, -0.5f)});
        FadeSpecial fade;
        std::string error;
        ASSERT_TRUE(fade.setParameters({{"DataPoints", ParameterValue(c.points)}}, &error)) << c.what << ": " << error;
        ASSERT_EQ(runFilter(fade, document), Filter::Outcome::Applied) << c.what;
        const Samples left = trackSamples(*document, 0), right = trackSamples(*document, 1);
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_FLOAT_EQ(left[k], c.gains[k]) << c.what << ", frame " << k;
            EXPECT_FLOAT_EQ(right[k], -0.5f * c.gains[k]) << c.what << ", frame " << k;
        }
    }
}

TEST(FadeSpecial, LevelAtPositionWalksThePoints)
{
    FadeSpecial fade;
    // This is a ramp from (0.2, 0) to (0.6, 1), so u = 0.4 is halfway along it and gets 0.5. The
    // positions -3 and 7 lie outside the points and take the first and last gains.
    ASSERT_TRUE(fade.setDataPoints({0.2, 0.0, 0.6, 1.0}));
    struct Case {
        float u, gain;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.2f, 0.0f}, Case{0.4f, 0.5f}, Case{0.6f, 1.0f}, Case{1.0f, 1.0f},
                          Case{-3.0f, 0.0f}, Case{7.0f, 1.0f}}) {
        EXPECT_FLOAT_EQ(fade.levelAtPosition(c.u), c.gain) << c.u;
    }
    // After the reset the envelope is the two points (0, 1) and (1, 1), a flat gain of 1.
    fade.resetEnvelope();
    EXPECT_EQ(fade.dataPoints(), (std::vector<double>{0, 1, 1, 1}));
    // The static form with an empty envelope gives 0, the same silence as the no-points case.
    EXPECT_EQ(FadeSpecial::levelAtPosition(FadeSpecial::Envelope{}, 0.5f), 0.0f);
}

// A ramp from (0, 0) to (1, 1) over frames 150 to 10150 must give exactly the same floats as
// FadeIn on an identical document, with no tolerance.
TEST(FadeSpecial, AStraightRampMatchesTheFadeInAcrossBlocks)
{
    const Samples signal = testSignal(10300, 2);
    auto ours = documentWithTracks({signal});
    auto theirs = documentWithTracks({signal});
    FadeSpecial fade;
    ASSERT_TRUE(fade.setDataPoints({0, 0, 1, 1}));
    FadeIn fadeIn;
    ASSERT_EQ(runFilter(fade, ours, frameSelection(*ours, 150, 10150)), Filter::Outcome::Applied);
    ASSERT_EQ(runFilter(fadeIn, theirs, frameSelection(*theirs, 150, 10150)), Filter::Outcome::Applied);
    EXPECT_EQ(trackSamples(*ours, 0), trackSamples(*theirs, 0));
    // mark() ends at 10000, the 10150 - 150 frames of the selection.
    EXPECT_EQ(fade.mark(), 10000);
}

TEST(FadeSpecial, RefusesEnvelopesOutsideTheChart)
{
    FadeSpecial fade;
    struct Case {
        std::vector<double> points;
        const char* message;
    };
    // Each refusal names its fault: an odd count, or the index of the first element outside 0 to
    // 1. NaN is refused by the same range rule.
    for (const Case& c : {Case{{0, 0, 1}, "takes numbers in groups of 2"}, Case{{0, 1.5}, "element 1 must be 0 to 1"},
                          Case{{-0.1, 1}, "element 0 must be 0 to 1"}, Case{{0, std::nan("")}, "must be 0 to 1"}}) {
        std::string error;
        EXPECT_FALSE(fade.setDataPoints(c.points, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(fade.setParameters({{"DataPoints", ParameterValue(c.points)}}));
    }
    // After eight refused calls the points are still the factory ones.
    EXPECT_EQ(fade.dataPoints(), FadeSpecial::factoryDefaultDataPoints()) << "nothing changed";
}

TEST(FadeSpecial, PresetsCarryTheWholeEnvelope)
{
    FadeSpecial fade;
    EXPECT_EQ(fade.presetFolderName(), "Fade Special");
    EXPECT_EQ(fade.description().presetKey, "filter.fadeSpecial.preset");
    ASSERT_TRUE(fade.setDataPoints({0, 0.5, 0.25, 1, 1, 0}));
    const auto data = fade.presetData();
    ASSERT_TRUE(data);
    // The preset is eight bytes, then eight more for each of the six numbers.
    EXPECT_EQ(data->size(), 8u + 6u * 8u);

    FadeSpecial other;
    ASSERT_TRUE(other.loadPresetData(*data));
    EXPECT_EQ(other.dataPoints(), (std::vector<double>{0, 0.5, 0.25, 1, 1, 0}));

    LogCapture log;
    BigEndianOutputStream outside;
    // The file keeps the valid preset's first 8 bytes, then gives one point as two big-endian
    // doubles.
    outside.writeBytes(data->data(), 8);
    outside.writeDouble(0.5);
    outside.writeDouble(2.0);   // a gain beyond the chart
    EXPECT_FALSE(other.loadPresetData(outside.data()));
    EXPECT_TRUE(log.contains("-[FadeSpecial loadPresetData:] Invalid preset file")) << log.text();
    // A refused preset leaves the envelope that was loaded before it.
    EXPECT_EQ(other.dataPoints(), (std::vector<double>{0, 0.5, 0.25, 1, 1, 0}));
}

TEST(FadeSpecial, ANewEnvelopeTakesEffectWholeAtTheNextBlock)
{
    auto document = documentWithTracks({Samples(8, 1.0f)});
    FadeSpecial fade;
    ASSERT_TRUE(fade.setDataPoints({0, 0, 1, 1}));
    fade.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    // This drives the filter by hand, the way a run does: set a source, call processingWillBegin
    // once, then request blocks of 4 frames.
    fade.processingWillBegin();
    const TrackData* first = fade.requestDataWithNumFrames(4);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], (Samples{0, 0.125f, 0.25f, 0.375f}));
    // The envelope changes between two requests, and the second block uses the new single point at
    // 0.5 for all four frames, with nothing left of the ramp.
    ASSERT_TRUE(fade.setDataPoints({0, 0.5}));
    const TrackData* second = fade.requestDataWithNumFrames(4);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], Samples(4, 0.5f));
    // The third request finds no frames left and returns null, yet mark() still moves from 8 to
    // 12.
    EXPECT_EQ(fade.requestDataWithNumFrames(4), nullptr);
    EXPECT_EQ(fade.mark(), 12) << "the position advances without audio too";
}
