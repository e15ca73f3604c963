// The preview chain pulled the way a player pulls it: from another thread,
// while the settings change on this one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "FilterFixtures.h"
#include "datasource/BufferedSource.h"
#include "filters/AmplifyVolume.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Pulls the left track from `source` on the calling thread until `want` frames
// arrived, `stop` is set, or a generous deadline passes (a hang is a failure).
std::vector<float> collect(BufferedSource& source, size_t want, const std::atomic<bool>* stop = nullptr,
                           std::atomic<size_t>* collected = nullptr)
{
    std::vector<float> left;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (left.size() < want && !(stop && stop->load()) && std::chrono::steady_clock::now() < deadline) {
        // Asks for 256 frames at a time; no data or an empty track means nothing is buffered yet,
        // so it waits 1 ms and tries again.
        const TrackData* data = source.requestDataWithNumFrames(256);
        if (!data || data->empty() || (*data)[0].empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        left.insert(left.end(), (*data)[0].begin(), (*data)[0].end());
        // Publishes the count so another thread can see how far the player got.
        if (collected) collected->store(left.size());
    }
    // The last block can overshoot: if every pull gives 256 frames, 20000 takes 79 pulls, 20224
    // frames, and 224 are cut.
    if (left.size() > want) left.resize(want);
    return left;
}

// Spends a while inside the effect and says when it is there.
class SlowAmplify : public AmplifyVolume {
public:
    // inside is true for the whole pull, including a 5 ms sleep, so a stop is likely to land while
    // the worker is in the effect.
    TrackData* requestDataWithNumFrames(int32_t count) override
    {
        inside.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TrackData* data = AmplifyVolume::requestDataWithNumFrames(count);
        // pulls goes up before inside is cleared, so a counted pull has finished.
        ++pulls;
        inside.store(false);
        return data;
    }
    std::atomic<bool> inside{false};
    std::atomic<int> pulls{0};
};

} // namespace

TEST(FilterPreview, ReadsAheadAboutSeventyMilliseconds)
{
    // 70 ms of frames: 44100 gives 3087, 48000 3360, 96000 6720; 8000 gives 560, raised to 2048;
    // 1e7 gives 700000, capped at 16384; NaN also gives 2048.
    const std::pair<double, uint32_t> cases[] = {{44100.0, 3087u}, {48000.0, 3360u}, {96000.0, 6720u},
                                                 {8000.0, 2048u},  {1e7, 16384u},    {std::nan(""), 2048u}};
    for (const auto& [rate, frames] : cases) EXPECT_EQ(Filter::previewReadAhead(rate), frames) << rate;
    // With 256-frame effect blocks the read-ahead is at most four of them, 1024.
    EXPECT_EQ(Filter::previewReadAhead(44100.0, 256), 1024u) << "never beyond four of the effect's blocks";
}

TEST(FilterPreview, ThePlayerSeesTheEffectsOutputMixed)
{
    const size_t n = 30000;
    // Two tracks, so the buffered source must carry both.
    auto document = documentWithTracks({testSignal(n), testSignal(n, 1)});
    std::vector<float> reference, amplified;
    for (double dB : {0.0, -6.0}) {
        AmplifyVolume amplify;
        ASSERT_TRUE(amplify.setDecibels(dB));
        // A 20000-frame selection starting at frame 1000.
        amplify.setSource(std::make_shared<DocumentSource>(document, frameSelection(*document, 1000, 1000 + 20000)));
        auto buffered = amplify.preview(44100.0);
        ASSERT_TRUE(buffered);
        EXPECT_TRUE(amplify.isPreviewing());
        EXPECT_EQ(buffered->numTracks(), 2u);
        // The buffer's length is the read-ahead for the rate.
        EXPECT_EQ(buffered->maxLength(), 3087u) << "70 ms at 44100 Hz";
        EXPECT_EQ(amplify.preview(44100.0), nullptr) << "one preview at a time";
        std::vector<float> left;
        // The player thread is joined before the preview stops, so it pulled all 20000 frames
        // first.
        std::thread player([&] { left = collect(*buffered, 20000); });
        player.join();
        amplify.stopPreview();
        EXPECT_FALSE(amplify.isPreviewing());
        ASSERT_EQ(left.size(), 20000u);
        (dB == 0.0 ? reference : amplified) = left;
    }
    // -6 dB is a factor of about 0.501.
    const float factor = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    size_t nonZero = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        // Every frame equals the 0 dB run scaled by that factor, within 1e-6.
        ASSERT_NEAR(amplified[i], reference[i] * factor, 1e-6f) << i;
        if (reference[i] != 0.0f) ++nonZero;
    }
    // More than half the frames are non-zero, so the match is not just silence against silence.
    EXPECT_GT(nonZero, reference.size() / 2);
    EXPECT_FALSE(document->undoManager().canUndo()) << "a preview never edits";
}

TEST(FilterPreview, SettingsChangedDuringPlaybackAreNeverSeenHalfWay)
{
    // A mono DC signal: every frame the worker delivers must be the signal times
    // exactly one of the gains set, never a mixture or garbage.
    const size_t n = 400000;
    // A constant 0.5, so each delivered frame shows which gain was in force.
    auto document = documentWithTracks({Samples(n, 0.5f)});
    AmplifyVolume amplify;
    amplify.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    auto buffered = amplify.preview(44100.0);
    ASSERT_TRUE(buffered);
    std::vector<float> left;
    std::atomic<bool> stop{false};
    std::atomic<size_t> collected{0};
    // The player pulls on its own thread while the gain changes on this one.
    std::thread player([&] { left = collect(*buffered, n, &stop, &collected); });
    std::set<float> allowed;
    const std::vector<double> gains{0.0, -3.0, -6.0, -9.0, -12.0};
    // Keep changing the gain until the player has taken most of the selection.
    for (size_t round = 0; collected.load() < n - 50000 && round < 1000000; ++round) {
        // Cycles through the five gains, one every 100 µs.
        ASSERT_TRUE(amplify.setDecibels(gains[round % gains.size()]));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Ends the player's loop once enough frames were taken.
    stop = true;
    player.join();
    amplify.stopPreview();
    ASSERT_FALSE(left.empty());
    // The mixer's gain for a centred mono track, from the first frame at 0 dB.
    for (double dB : gains) allowed.insert(left[0] * static_cast<float>(std::pow(10.0, dB / 20.0)));
    // Built from the first frame, taken at 0 dB: with x = left[0], -6 dB allows about 0.501x.
    std::set<float> seen;
    for (size_t i = 0; i < left.size(); ++i) {
        seen.insert(left[i]);
        bool known = false;
        // A frame passes only if it is within 1e-6 of one of the five allowed values.
        for (float a : allowed) known = known || std::fabs(left[i] - a) <= 1e-6f;
        ASSERT_TRUE(known) << "frame " << i << " = " << left[i];
    }
    // At least two distinct values show the changes reached the player.
    EXPECT_GE(seen.size(), 2u) << "the changes reached the player";
}

TEST(FilterPreview, StopWaitsUntilTheWorkerHasLeftTheEffect)
{
    // Two million frames, so the preview cannot run out during the test.
    const size_t n = 2000000;
    auto document = documentWithTracks({Samples(n, 0.25f), Samples(n, 0.25f)});
    // Three attempts, since whether the stop lands inside a pull depends on timing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SlowAmplify amplify;
        amplify.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
        auto buffered = amplify.preview(44100.0);
        ASSERT_TRUE(buffered);
        std::atomic<bool> stop{false};
        std::thread player([&] { collect(*buffered, n, &stop); });
        // Wait until the worker is pulling, then stop while it is (likely) inside.
        const int first = amplify.pulls.load();
        while (amplify.pulls.load() < first + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Stops while the worker has made at least two pulls and is probably in a third.
        amplify.stopPreview();
        // When stopPreview returns, the worker has left the effect.
        EXPECT_FALSE(amplify.inside.load()) << "stopPreview returned while the worker was inside the effect";
        const int after = amplify.pulls.load();
        // After a 30 ms wait the pull count has not moved.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(amplify.pulls.load(), after) << "the worker reached the effect after the stop";
        stop = true;
        player.join();

        // The effect can now be run on this thread without the worker.
        ASSERT_EQ(runFilter(amplify, document, frameSelection(*document, 0, 5000)), Filter::Outcome::Applied);
        // The undo puts the document back before the next attempt.
        document->undoManager().undo();
    }
}

TEST(FilterPreview, ConvertsToTheOutputRateAndRefusesWhatItCannotPlay)
{
    auto document = documentWithTracks({testSignal(50000), testSignal(50000, 1)});
    AmplifyVolume amplify;
    // No source: no preview.
    EXPECT_EQ(amplify.preview(48000.0), nullptr) << "no source";
    amplify.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    // A zero or NaN output rate is refused too.
    EXPECT_EQ(amplify.preview(0.0), nullptr);
    EXPECT_EQ(amplify.preview(std::nan("")), nullptr);

    // 48000 Hz is not the document's rate, so the output goes through rate conversion.
    auto first = amplify.preview(48000.0);
    ASSERT_TRUE(first);
    std::vector<float> left;
    std::thread player([&] { left = collect(*first, 20000); });
    player.join();
    ASSERT_EQ(left.size(), 20000u);
    double energy = 0;
    for (float v : left) {
        // Every converted sample must be finite.
        ASSERT_TRUE(std::isfinite(v));
        energy += static_cast<double>(v) * v;
    }
    // The energy sum shows the converted output is not silence.
    EXPECT_GT(energy, 100.0);
    amplify.stopPreview();

    auto second = amplify.preview(44100.0);
    ASSERT_TRUE(second);
    // Each preview gets a new buffered source.
    EXPECT_NE(second, first);
    // bufferedSource answers the current preview's source.
    EXPECT_EQ(amplify.bufferedSource(), second);
    amplify.stopPreview();
    amplify.stopPreview();   // twice is harmless
}
