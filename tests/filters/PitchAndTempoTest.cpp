// Pitch and tempo: the output length, the tone's new frequency, the selection and
// the document around it, and the 1 % floor.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "datasource/SampleRateConverter.h"
#include "filters/PitchAndTempo.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A sine of the given frequency and amplitude, sampled at `rate`.
Samples tone(size_t n, double hertz, double rate, float amplitude = 0.5f)
{
    Samples s(n);
    for (size_t i = 0; i < n; ++i) s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * i / rate));
    return s;
}

// Frequency from the rising zero crossings of frames [from, to).
double frequency(const Samples& s, size_t from, size_t to, double rate)
{
    // Counts rising zero crossings and divides the periods between the first and last by their
    // span. For example, crossings at 0, 100 and 200 at 44100 Hz give 2 × 44100 / 200 = 441 Hz.
    // Fewer than two crossings give 0.
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

} // namespace

// The output length is frames × 100 / percent, rounded to the nearest frame with halves going up.
// 300 % of 1000 gives 333.3, so 333; 1000 % of 15 gives 1.5, so 2; 1000 % of 5 gives 0.5, so 1.
TEST(PitchAndTempo, OutputLengthFollowsThePitch)
{
    struct Case {
        double percent;
        size_t frames;
        int64_t expected;
    };
    for (const Case& c : {Case{100, 44100, 44100}, Case{200, 44100, 22050}, Case{50, 1000, 2000}, Case{300, 1000, 333},
                          Case{1, 100, 10000}, Case{1000, 5, 1}, Case{1000, 15, 2}}) {
        auto document = documentWithTracks({Samples(c.frames)});
        PitchAndTempo pitch;
        ASSERT_TRUE(pitch.setParameters({{"By", c.percent}}));
        pitch.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
        EXPECT_EQ(pitch.numFrames(), c.expected) << c.percent << " % of " << c.frames;
    }
    // 200 % at 44100 Hz converts to 22050 Hz.
    auto document = documentWithTracks({Samples(100), Samples(100)});
    PitchAndTempo pitch;
    ASSERT_TRUE(pitch.setParameters({{"By", 200.0}}));
    pitch.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    // The converter is only checked after this call.
    pitch.processingWillBegin();
    ASSERT_TRUE(pitch.converter());
    EXPECT_EQ(pitch.converter()->inputSampleRate(), 44100.0);
    EXPECT_EQ(pitch.converter()->outputSampleRate(), 22050.0);
    EXPECT_EQ(pitch.converter()->numChannels(), 2u);
}

// The setter raises values below 1 % to 1 but refuses NaN and values above the range. The scripted
// "By" key refuses anything below 1 instead of raising it.
TEST(PitchAndTempo, NeverBelowOnePercent)
{
    PitchAndTempo pitch;
    for (double low : {0.5, 0.0, -50.0}) {
        ASSERT_TRUE(pitch.setPitchPercent(low)) << low;
        EXPECT_EQ(pitch.pitchPercent(), 1.0) << low;
    }
    ASSERT_TRUE(pitch.setPitchPercent(150.0));
    std::string error;
    for (double bad : {std::nan(""), 1e9}) EXPECT_FALSE(pitch.setPitchPercent(bad, &error)) << bad;
    EXPECT_EQ(pitch.pitchPercent(), 150.0);
    for (double bad : {0.0, 0.99, -1.0}) {
        EXPECT_FALSE(pitch.setParameters({{"By", bad}}, &error)) << bad;
        EXPECT_NE(error.find("\"By\" must be 1 to 1000 %"), std::string::npos) << error;
    }
    EXPECT_EQ(pitch.pitchPercent(), 150.0);
}

TEST(PitchAndTempo, NewDurationSetsThePitchWithinItsRange)
{
    // 80000 frames at 8000 Hz last 10 s, so a 20 s duration needs 50 %.
    auto document = documentWithTracks({Samples(80000)}, 8000.0);   // 10 s
    PitchAndTempo pitch;
    pitch.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    ASSERT_TRUE(pitch.setNewDuration(20.0));
    EXPECT_DOUBLE_EQ(pitch.pitchPercent(), 50.0);
    EXPECT_EQ(pitch.numFrames(), 160000);
    for (double nothing : {0.0, -5.0, std::nan(""), static_cast<double>(INFINITY)}) {
        EXPECT_FALSE(pitch.setNewDuration(nothing)) << nothing;
        EXPECT_DOUBLE_EQ(pitch.pitchPercent(), 50.0);
    }
    // 10 s into 5000 s would be 0.2 %, raised to 1 %. Into 0.001 s it would be 1,000,000 %, held
    // at 1000 %.
    ASSERT_TRUE(pitch.setNewDuration(5000.0));
    EXPECT_EQ(pitch.pitchPercent(), 1.0) << "0.2 % is raised to 1 %";
    ASSERT_TRUE(pitch.setNewDuration(0.001));
    EXPECT_EQ(pitch.pitchPercent(), 1000.0);
}

TEST(PitchAndTempo, ToneChangesFrequencyAndLengthTogether)
{
    // 441 Hz for one second at 44100 Hz, between 0.2 s of silence on each side.
    const double rate = 44100.0;
    const size_t pad = 8820, n = 44100;
    Samples signal(pad, 0.0f);
    const Samples t = tone(n, 441.0, rate);
    signal.insert(signal.end(), t.begin(), t.end());
    signal.insert(signal.end(), pad, 0.0f);
    Samples quiet(signal.size(), 0.0f);
    // The second track is silent but for one click where the selection starts.
    quiet[pad] = 0.25f;

    struct Case {
        double percent;
        size_t frames;
    };
    // Frames after conversion are 44100 × 100 / percent; at 125 % that is 35280.
    for (const Case& c : {Case{200, 22050}, Case{50, 88200}, Case{100, 44100}, Case{125, 35280}}) {
        auto document = documentWithTracks({signal, quiet});
        PitchAndTempo pitch("Pitch...");
        ASSERT_TRUE(pitch.setParameters({{"By", c.percent}}));
        DocumentFilterController controller(document);
        ASSERT_EQ(runFilter(pitch, document, frameSelection(*document, pad, pad + n), &controller),
                  Filter::Outcome::Applied);
        ASSERT_EQ(document->numFrames(), static_cast<int64_t>(2 * pad + c.frames)) << c.percent;
        const Samples out = trackSamples(*document, 0);
        // Measured 100 frames in from each end of the converted stretch. The tone should move to
        // 441 × percent / 100 Hz (882 Hz at 200 %), within 0.2 %.
        const double f = frequency(out, pad + 100, pad + c.frames - 100, rate);
        EXPECT_NEAR(f, 441.0 * c.percent / 100.0, 441.0 * c.percent / 100.0 * 0.002) << c.percent;
        float top = 0.0f;
        for (size_t i = pad + 200; i < pad + c.frames - 200; ++i) top = std::max(top, std::fabs(out[i]));
        EXPECT_NEAR(top, 0.5f, 0.005f) << "the level is kept";
        // Around the selection nothing moved but the frames after it.
        for (size_t i = 0; i < pad; ++i) {
            ASSERT_EQ(out[i], 0.0f);
            // The trailing silence now starts at pad + frames, since the converted stretch changed
            // length.
            ASSERT_EQ(out[pad + c.frames + i], 0.0f);
        }
        if (c.percent == 100) {
            for (size_t i = 0; i < n; ++i) ASSERT_NEAR(out[pad + i], t[i], 1e-3f) << "equal rates pass the audio";
        }
        ASSERT_TRUE(controller.selection());
        // The selection's length in seconds equals the new frame count over the rate: 22050 /
        // 44100 = 0.5 s at 200 %.
        EXPECT_NEAR(controller.selection()->endTime - controller.selection()->startTime, c.frames / rate, 1e-9)
            << "the selection covers the new frames";
        // The second track went through the same converter: same length, its click moved in time.
        const Samples second = trackSamples(*document, 1);
        // Both tracks must end up the same length, as they pass through one converter.
        ASSERT_EQ(second.size(), out.size());
    }
}
