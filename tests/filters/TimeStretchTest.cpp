// Tempo and pitch changes on the time-stretching engine: the new length, the
// tone's duration and frequency, the selection after the run and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "filters/ChangePitch.h"
#include "filters/ChangeTempo.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kRate = 44100.0;

// Half a second of silence, `seconds` of a sine, half a second of silence.
Samples toneBurst(double seconds, double hertz)
{
    // The pad is 22050 frames on each side, so a one-second tone gives 22050 + 44100 + 22050 =
    // 88200 frames.
    const auto pad = static_cast<size_t>(0.5 * kRate);
    const auto n = static_cast<size_t>(seconds * kRate);
    Samples s(pad + n + pad, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        s[pad + i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
    }
    return s;
}

// First and last frame whose magnitude passes half the peak (the middle of the
// edges, which the stretch smears a little).
std::pair<size_t, size_t> extent(const Samples& s)
{
    // For an all-silent input, first stays at s.size() and last stays at 0.
    float peak = 0.0f;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > 0.5f * peak) {
            first = std::min(first, i);
            last = i;
        }
    }
    return {first, last};
}

// Frequency from the rising zero crossings of the middle half of [from, to).
double frequency(const Samples& s, size_t from, size_t to)
{
    // Only the middle half of the span is used, staying away from the edges that the stretch
    // smears.
    const size_t a = from + (to - from) / 4, b = to - (to - from) / 4;
    size_t first = 0, last = 0, count = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    // The count minus one gives the full periods between the first and last rising crossing; for
    // example, 440 Hz over half a second gives about 220 crossings, so 219 × 44100 divided by the
    // frame distance comes back to about 440. Fewer than two crossings gives 0.
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * kRate / static_cast<double>(last - first);
}

} // namespace

TEST(ChangeTempo, ScalesTheLengthAndKeepsThePitch)
{
    const Samples burst = toneBurst(1.0, 440.0);
    for (double tempo : {125.0, 80.0, 50.0, 200.0}) {
        auto document = documentWithTracks({burst, burst}, kRate);
        ChangeTempo change("Change Tempo...");
        ASSERT_TRUE(change.setParameters({{"Tempo", tempo}}));
        DocumentFilterController controller(document);
        ASSERT_EQ(runFilter(change, document, wholeDocument(*document), &controller), Filter::Outcome::Applied);
        // Tempo 125 gives a ratio of 0.8 and 88200 × 0.8 = 70560 frames; tempo 50 gives a ratio of
        // 2 and 176400 frames.
        const double ratio = 100.0 / tempo;
        const auto expected = static_cast<int64_t>(std::llround(static_cast<double>(burst.size()) * ratio));
        EXPECT_EQ(document->numFrames(), expected) << tempo;
        for (int t = 0; t < 2; ++t) {
            const Samples out = trackSamples(*document, t);
            ASSERT_EQ(out.size(), static_cast<size_t>(expected));
            const auto [first, last] = extent(out);
            EXPECT_NEAR(static_cast<double>(first) / kRate, 0.5 * ratio, 0.005) << tempo;
            EXPECT_NEAR(static_cast<double>(last - first) / kRate, 1.0 * ratio, 0.005) << tempo;
            // The pitch must stay within 1% of 440 Hz at every tempo.
            EXPECT_NEAR(frequency(out, first, last), 440.0, 4.4) << tempo;
        }
        ASSERT_TRUE(controller.selection());
        // After the run, the controller's selection must end at the new length in seconds.
        EXPECT_NEAR(controller.selection()->endTime, static_cast<double>(expected) / kRate, 1e-9);
        document->undoManager().undo();
        // Undo must bring back the original samples exactly.
        EXPECT_EQ(trackSamples(*document, 0), burst);
    }
}

TEST(ChangeTempo, StretchesOnlyTheSelectionAndRefusesBadTempos)
{
    const Samples burst = toneBurst(1.0, 440.0);
    auto document = documentWithTracks({burst}, kRate);
    ChangeTempo change;
    ASSERT_TRUE(change.setParameters({{"Tempo", 50.0}}));
    // From 0.5 s to 1.5 s (the tone) at half tempo: 2 s of tone, the rest kept.
    ASSERT_EQ(runFilter(change, document, frameSelection(*document, 22050, 66150)), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    ASSERT_EQ(out.size(), burst.size() + 44100);
    EXPECT_TRUE(std::equal(burst.begin(), burst.begin() + 22050, out.begin()));
    EXPECT_TRUE(std::equal(burst.end() - 22050, burst.end(), out.end() - 22050));
    // These tempos are refused, while 50, 80, 125 and 200 are accepted above.
    for (double bad : {0.0, 5.0, 1001.0, std::nan("")}) EXPECT_FALSE(change.setParameters({{"Tempo", bad}})) << bad;
}

TEST(ChangePitch, MovesTheFrequencyAndKeepsTheLength)
{
    const Samples burst = toneBurst(1.0, 440.0);
    for (double semitones : {12.0, -12.0, 7.0, 0.5}) {
        auto document = documentWithTracks({burst, burst}, kRate);
        ChangePitch change;
        ASSERT_TRUE(change.setParameters({{"Semitones", semitones}}));
        ASSERT_EQ(runFilter(change, document), Filter::Outcome::Applied);
        ASSERT_EQ(document->numFrames(), static_cast<int64_t>(burst.size()));
        const Samples out = trackSamples(*document, 1);
        const auto [first, last] = extent(out);
        // Twelve semitones give 880 Hz, −12 give 220 Hz, 7 give about 659.3 Hz, and 0.5 give about
        // 452.9 Hz; the tolerance is 1%.
        const double hertz = 440.0 * std::exp2(semitones / 12.0);
        EXPECT_NEAR(frequency(out, first, last), hertz, hertz * 0.01) << semitones;
        EXPECT_NEAR(static_cast<double>(last - first) / kRate, 1.0, 0.005) << semitones;
    }
}

TEST(ChangePitch, ThePreviewPlaysTheShiftBlockByBlock)
{
    const Samples burst = toneBurst(1.0, 440.0);
    auto document = documentWithTracks({burst, burst}, kRate);
    ChangePitch change;
    ASSERT_TRUE(change.setParameters({{"Semitones", 12.0}}));
    // The effect is driven as a preview, in the same order the fade test uses: setSource, then
    // processingWillBegin, then requests.
    change.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    change.processingWillBegin();
    Samples played;
    // More blocks than the selection holds: the engine's last frames, then silence.
    for (int i = 0; i < 30; ++i) {
        // Thirty blocks of 4096 make 122880 frames, more than the 88200 selected, so the later
        // blocks must still come back full-sized for both tracks and end in silence.
        const TrackData* block = change.requestDataWithNumFrames(4096);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->size(), 2u);
        ASSERT_EQ((*block)[1].size(), 4096u);
        played.insert(played.end(), (*block)[1].begin(), (*block)[1].end());
    }
    for (float v : played) ASSERT_TRUE(std::isfinite(v));
    const auto [first, last] = extent(played);
    // The block-by-block path is allowed 50 ms on the tone's length, against 5 ms for a full run.
    EXPECT_NEAR(static_cast<double>(last - first) / kRate, 1.0, 0.05);
    EXPECT_NEAR(frequency(played, first, last), 880.0, 8.8);
    EXPECT_EQ(played.back(), 0.0f);
}
