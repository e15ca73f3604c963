// The cleaning effects previewed: what the player hears is what a run writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "FilterFixtures.h"
#include "datasource/BufferedSource.h"
#include "filters/AmplifyVolume.h"
#include "filters/FilterCatalogue.h"
#include "filters/NoiseReduction.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// The left track of `want` frames of a preview, pulled on another thread.
std::vector<float> previewed(Filter& filter, size_t want)
{
    // The player thread pulls 256-frame blocks until it has `want` frames or 60 seconds pass.
    auto buffered = filter.preview(44100.0);
    EXPECT_TRUE(buffered);
    if (!buffered) return {};
    std::vector<float> left;
    std::thread player([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (left.size() < want && std::chrono::steady_clock::now() < deadline) {
            const TrackData* data = buffered->requestDataWithNumFrames(256);
            // An empty block means the preview has nothing ready yet, so the thread waits and
            // tries again instead of stopping.
            if (!data || data->empty() || (*data)[0].empty()) {
                std::this_thread::yield();
                continue;
            }
            left.insert(left.end(), (*data)[0].begin(), (*data)[0].end());
        }
    });
    player.join();
    // The preview is stopped only after the player has finished pulling.
    filter.stopPreview();
    // Blocks of 256 can overshoot `want`, so the extra frames are dropped.
    if (left.size() > want) left.resize(want);
    return left;
}

// Quiet noise under a 440 Hz tone of amplitude 0.3 at 44.1 kHz, with +0.6 clicks at frames 5000,
// 12000 and 19000.
Samples noisyToneWithClicks(size_t n, int seed)
{
    Samples s = testSignal(n, seed);
    for (size_t i = 0; i < n; ++i)
        s[i] = 0.01f * s[i] + static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0));
    for (size_t at : {5000, 12000, 19000}) s[at] += 0.6f;
    return s;
}

} // namespace

TEST(CleanupPreview, ThePlayerHearsWhatARunWrites)
{
    const size_t n = 30000;
    // The range covers frames 1000 to 20999, which holds all three clicks.
    const int64_t from = 1000, length = 20000;
    for (const char* className : {"NoiseReduction", "ClickRemoval"}) {
        SCOPED_TRACE(className);
        const std::vector<Samples> tracks{noisyToneWithClicks(n, 1), noisyToneWithClicks(n, 2)};
        auto original = documentWithTracks(tracks, 44100.0, Caches::Off);
        auto processed = documentWithTracks(tracks, 44100.0, Caches::Off);
        // Both documents keep the same noise profile, measured from their first 4096 frames, so
        // the run and the preview reduce noise alike.
        for (const auto& document : {original, processed}) {
            NoiseReduction::keepProfile(document,
                                        NoiseReduction::measureProfile(document, frameSelection(*document, 0, 4096)));
        }
        FilterPointer run = FilterCatalogue::createFilter(className);
        ASSERT_EQ(runFilter(*run, processed, frameSelection(*processed, from, from + length)),
                  Filter::Outcome::Applied);

        // The processed document through an effect that changes nothing, and the
        // original through the effect: the same mix reaches the player.
        AmplifyVolume unchanged;
        // AmplifyVolume at its default changes nothing, so this preview passes the processed
        // samples through the same player path.
        unchanged.setSource(std::make_shared<DocumentSource>(processed, frameSelection(*processed, from, from + length)));
        const std::vector<float> expected = previewed(unchanged, static_cast<size_t>(length));
        FilterPointer effect = FilterCatalogue::createFilter(className);
        effect->setSource(std::make_shared<DocumentSource>(original, frameSelection(*original, from, from + length)));
        const std::vector<float> got = previewed(*effect, static_cast<size_t>(length));
        ASSERT_EQ(got.size(), static_cast<size_t>(length));
        ASSERT_EQ(expected.size(), got.size());
        // Frame by frame, the preview of the original must be within 1e-6 of what the run wrote.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-6f) << i;
        EXPECT_NE(trackSamples(*processed, 0), tracks[0]) << "the run changed something";
        EXPECT_FALSE(original->undoManager().canUndo()) << "a preview never edits";
    }
}

TEST(CleanupPreview, ClickRemovalFollowsAThresholdChangedBetweenBlocks)
{
    // Pulled block by block as the preview's worker does: a threshold raised past
    // every click midway leaves the later clicks in.
    const size_t n = 60000;
    auto document = documentWithTracks({noisyToneWithClicks(n, 3)}, 44100.0, Caches::Off);
    FilterPointer effect = FilterCatalogue::createFilter("ClickRemoval");
    effect->setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    // Processing is started before the first block is pulled, as a preview's worker does.
    effect->processingWillBegin();
    std::vector<float> out;
    while (const TrackData* data = effect->requestDataWithNumFrames(4096)) {
        out.insert(out.end(), (*data)[0].begin(), (*data)[0].end());
        // After two 4096-frame blocks the threshold is raised once. The check on its current value
        // stops it being set again on later blocks.
        if (out.size() >= 8192 && effect->parameterValue("Threshold").number() != 60.0) {
            ASSERT_TRUE(effect->setParameterValue("Threshold", ParameterValue(60.0)));
        }
    }
    const Samples in = trackSamples(*document, 0);
    ASSERT_EQ(out.size(), n);
    // The click at frame 5000 falls in the first block, before the change, so it was removed. The
    // click at 19000 comes after it and stays.
    EXPECT_NE(out[5000], in[5000]) << "found before the change";
    EXPECT_EQ(out[19000], in[19000]) << "left after it";
}
