/*
 * Tests AudioTrack, a track made of an ordered list of clips: inserting, removing, reading,
 * sharing clips between copies, panning, offset lookup and peak queries. The clips hold ramps, so
 * each sample shows where it came from. Clip lengths show where edits cut clips, and the read-back
 * samples show the data ended up in the right place. The last test runs hundreds of random edits
 * on thousands of clips. It compares them with the same edits on a plain vector, and checks that a
 * copy taken first stays untouched.
 */
#include <gtest/gtest.h>

#include <random>

#include "ClipFixtures.h"
#include "foundation/Log.h"
#include "wavecache/WaveformCache.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A track of clips A = 0..9, B = 100..109, C = 200..209.
std::shared_ptr<AudioTrack> abcTrack()
{
    // Clip A covers frames 0–9, B 10–19 and C 20–29, so the track is 30 frames long.
    auto track = AudioTrack::track();
    track->addClip(rampClip(0, 10));
    track->addClip(rampClip(100, 10));
    track->addClip(rampClip(200, 10));
    return track;
}

} // namespace

// Even on an empty track getMin() succeeds and gives 0 for both values. They start at 1 so the
// test shows both are written.
TEST(AudioTrack, EmptyTrack)
{
    AudioTrack track;
    EXPECT_EQ(track.length(), 0);
    EXPECT_TRUE(track.sampleDataAtOffset(0, 10).empty());
    double min = 1, max = 1;
    EXPECT_TRUE(track.getMin(min, max, 0, 100));
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 0.0);
}

// A 3-frame clip of 500, 501, 502 goes into a 10-frame ramp. At offset 4 the ramp splits into 4
// and 6 frames around it. At offset 20 a 10-frame silent clip first fills the gap from 10 to 20.
TEST(AudioTrack, InsertPositions)
{
    struct Case {
        const char* what;
        int64_t offset;
        std::vector<int64_t> lengths;
        std::vector<float> samples;
    };
    const std::vector<Case> cases{
        {"at frame 0 goes first", 0, {3, 10}, concat({ramp(500, 3), ramp(0, 10)})},
        {"inside a clip cuts it", 4, {4, 3, 6}, concat({ramp(0, 4), ramp(500, 3), ramp(4, 6)})},
        {"at the end appends", 10, {10, 3}, concat({ramp(0, 10), ramp(500, 3)})},
        {"past the end pads with silence", 20, {10, 10, 3},
         concat({ramp(0, 10), std::vector<float>(10, 0.0f), ramp(500, 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto track = AudioTrack::track();
        track->addClip(rampClip(0, 10));
        track->insertClip(rampClip(500, 3), c.offset);
        EXPECT_EQ(clipLengths(*track), c.lengths);
        EXPECT_EQ(readAll(*track), c.samples);
    }
}

// The null entry in the list is skipped: only the 3-frame and 2-frame clips appear, in the order
// given. At offset 12, 2 frames of silence come before them.
TEST(AudioTrack, InsertSeveralClipsKeepsTheirOrder)
{
    struct Case {
        const char* what;
        int64_t offset;
        std::vector<int64_t> lengths;
        std::vector<float> samples;
    };
    const std::vector<Case> cases{
        {"at frame 0", 0, {3, 2, 10}, concat({ramp(500, 3), ramp(700, 2), ramp(0, 10)})},
        {"inside a clip", 4, {4, 3, 2, 6}, concat({ramp(0, 4), ramp(500, 3), ramp(700, 2), ramp(4, 6)})},
        {"past the end", 12, {10, 2, 3, 2},
         concat({ramp(0, 10), std::vector<float>(2, 0.0f), ramp(500, 3), ramp(700, 2)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto track = AudioTrack::track();
        track->addClip(rampClip(0, 10));
        track->insertClips(ClipList{rampClip(500, 3), nullptr, rampClip(700, 2)}, c.offset);
        EXPECT_EQ(clipLengths(*track), c.lengths);
        EXPECT_EQ(readAll(*track), c.samples);
    }
}

// Offset 10 is the boundary between A and B, so the new clip sits between them and no clip is
// split.
TEST(AudioTrack, InsertAtBoundaryCutsNothing)
{
    auto track = abcTrack();
    track->insertClip(rampClip(500, 2), 10);
    EXPECT_EQ(clipLengths(*track), (std::vector<int64_t>{10, 2, 10, 10}));
}

// The same clip object appears twice. Offset 15 is 5 frames into the second occurrence, so only
// that occurrence splits into 5 + 5. The first entry stays the very same shared object.
TEST(AudioTrack, InsertIntoRepeatedClipCutsOnlyThatOccurrence)
{
    auto shared = rampClip(0, 10);
    auto track = AudioTrack::track();
    track->addClip(shared);
    track->addClip(shared);
    track->insertClip(rampClip(500, 1), 15);
    ASSERT_EQ(clipLengths(*track), (std::vector<int64_t>{10, 5, 1, 5}));
    EXPECT_EQ(track->clips()[0], shared);
    EXPECT_EQ(readAll(*track), concat({ramp(0, 10), ramp(0, 5), {500}, ramp(5, 5)}));
}

TEST(AudioTrack, RemoveRanges)
{
    struct Case {
        const char* what;
        int64_t offset, length;
        std::vector<int64_t> lengths;
        std::vector<float> samples;
    };
    // Trace of "past the end": the 100-frame remove from offset 25 is cut to frames 25–29, so C
    // keeps 5 frames. Removing all 30 frames from 0 leaves two zero-length clips behind, not an
    // empty list.
    const std::vector<Case> cases{
        {"inside one clip leaves head and tail", 12, 3, {10, 2, 5, 10},
         concat({ramp(0, 10), ramp(100, 2), ramp(105, 5), ramp(200, 10)})},
        {"from a clip's first frame leaves its tail", 10, 4, {10, 6, 10},
         concat({ramp(0, 10), ramp(104, 6), ramp(200, 10)})},
        {"a whole clip leaves nothing of it", 10, 10, {10, 10}, concat({ramp(0, 10), ramp(200, 10)})},
        {"first of A to last of C leaves empty pieces", 0, 30, {0, 0}, {}},
        {"across clips keeps head and tail", 5, 20, {5, 5}, concat({ramp(0, 5), ramp(205, 5)})},
        {"past the end is limited to the end", 25, 100, {10, 10, 5}, concat({ramp(0, 10), ramp(100, 10), ramp(200, 5)})},
        {"at the end does nothing", 30, 5, {10, 10, 10}, concat({ramp(0, 10), ramp(100, 10), ramp(200, 10)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto track = abcTrack();
        track->removeDataAtOffset(c.offset, c.length);
        EXPECT_EQ(clipLengths(*track), c.lengths);
        EXPECT_EQ(readAll(*track), c.samples);
    }
}

TEST(AudioTrack, ReadsAcrossClipsAndBeforeStart)
{
    auto track = abcTrack();
    // A negative offset reads zeros for the frames before the track: -4 with 10 frames gives 4
    // zeros then A's samples 0–5.
    EXPECT_EQ(track->sampleDataAtOffset(-4, 10), concat({std::vector<float>(4, 0.0f), ramp(0, 6)}));
    EXPECT_EQ(track->sampleDataAtOffset(8, 14), concat({ramp(8, 2), ramp(100, 10), ramp(200, 2)}));
    // A read past the end is cut short: only frames 28 and 29 exist.
    EXPECT_EQ(track->sampleDataAtOffset(28, 10), ramp(208, 2));   // shorter at the end
    EXPECT_TRUE(track->sampleDataAtOffset(30, 10).empty());
}

TEST(AudioTrack, ClipsAtOffset)
{
    auto track = abcTrack();
    // clipsAtOffset() returns a nullable list of clips covering the range. Inside one clip, it is
    // a single 3-frame clip starting at B's frame 2.
    auto inside = track->clipsAtOffset(12, 3);
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->size(), 1u);
    EXPECT_EQ((*inside)[0]->sampleDataAtOffset(0, 3), ramp(102, 3));

    // Frames 5–24 give A's last 5 frames, all of B and C's first 5 frames.
    auto across = track->clipsAtOffset(5, 20);
    ASSERT_TRUE(across);
    ASSERT_EQ(across->size(), 3u);
    EXPECT_EQ((*across)[1], track->clips()[1]);   // the middle clip is shared, not copied
    EXPECT_EQ((*across)[0]->numFrames(), 5);
    EXPECT_EQ((*across)[2]->numFrames(), 5);

    // Both a range starting at the end and a zero-length range return nothing.
    EXPECT_FALSE(track->clipsAtOffset(30, 5));
    EXPECT_FALSE(track->clipsAtOffset(3, 0));
}

TEST(AudioTrack, StereoGainsFollowPanning)
{
    struct Case {
        float panning, volume, left, right;
    };
    // The sample value is 1. The side panned away from is scaled by 1 - |panning| and the other is
    // kept, then both are multiplied by the volume. For example, panning 0.25 at volume 2 gives
    // left 0.75 × 2 = 1.5 and right 2.
    for (const Case& c : std::vector<Case>{{-0.5f, 1.0f, 1.0f, 0.5f}, {0.25f, 2.0f, 1.5f, 2.0f}, {0.0f, 0.5f, 0.5f, 0.5f}}) {
        auto track = AudioTrack::track();
        track->addClip(rampClip(1, 1));
        track->setPanning(c.panning);
        track->setScalarVolume(c.volume);
        EXPECT_EQ(track->stereoDataAtOffset(0, 1), (std::vector<float>{c.left, c.right})) << c.panning;
    }
}

TEST(AudioTrack, CopyKeepsClipsAndMixSettings)
{
    auto track = abcTrack();
    track->setPanning(0.3f);
    track->setScalarVolume(0.7f);
    // initWithTrack() gives the copy its own clip list, so removing 10 frames from the copy leaves
    // the original at 30.
    auto copy = AudioTrack::initWithTrack(*track);
    copy->removeDataAtOffset(0, 10);
    EXPECT_EQ(track->length(), 30);   // the original is untouched
    EXPECT_EQ(copy->length(), 20);
    EXPECT_FLOAT_EQ(copy->panning(), 0.3f);
    EXPECT_FLOAT_EQ(copy->scalarVolume(), 0.7f);
}

TEST(AudioTrack, IndexAndOffsetLogsAMiss)
{
    auto track = abcTrack();
    int64_t mark = -1;
    // Offset 15 falls in B, the clip at index 1. mark is set to 10, the frame where B starts.
    EXPECT_EQ(AudioTrack::indexAndOffset(mark, 15, track->clips()), 1);
    EXPECT_EQ(mark, 10);
    LogCapture log;
    // Offset 30 is the track's end, which no clip contains. The lookup returns -1 and logs the
    // message that LogCapture collects.
    EXPECT_EQ(AudioTrack::indexAndOffset(mark, 30, track->clips()), -1);
    EXPECT_TRUE(log.contains("clip not found: target offset out of range."));
}

TEST(AudioTrack, PeaksComeFromTheClipsCaches)
{
    // Constant clips whose caches are filled like a writer fills them.
    auto constant = [](float value, int frames, bool withPeaks) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        std::vector<float> samples(static_cast<size_t>(frames), value);
        clip->appendData(samples);
        if (withPeaks) {
            // Appending the samples to the clip's waveform cache and finalizing it gives the clip
            // peak data that getMin() can use.
            clip->waveformCache()->appendFloatData(samples);
            clip->waveformCache()->finalize();
        }
        return clip;
    };
    auto track = AudioTrack::track();
    track->addClip(constant(0.5f, 1024, true));
    track->addClip(AudioClip::silence(512));
    track->addClip(constant(-0.25f, 1024, true));
    double min = 0, max = 0;
    // The last two arguments are start 512 and length 1536, reaching frame 2048. That covers half
    // the 0.5 clip, all the silence and the first 512 frames of the -0.25 clip. A negative start
    // is refused.
    ASSERT_TRUE(track->getMin(min, max, 512, 1536));
    EXPECT_NEAR(min, -0.25, 1e-4);
    EXPECT_NEAR(max, 0.5, 1e-4);
    EXPECT_FALSE(track->getMin(min, max, -1, 10));

    // A clip with no cache inside the queried range makes the whole query fail rather than give
    // partial peaks.
    track->addClip(constant(0.75f, 512, false));   // no peaks: the track cannot answer
    EXPECT_FALSE(track->getMin(min, max, 0, track->length()));
}

TEST(AudioTrack, ManyEditsOnThousandsOfClipsMatchAPlainList)
{
    // Random inserts, removals and copy-and-paste on a track of thousands of short
    // clips (some empty), checked against the same edits on a plain sample list;
    // a copy taken before the edits must not change.
    std::mt19937 random(12345);
    // uniform_int_distribution includes both ends, so pick(lo, hi) can return hi. The fixed seed
    // makes every run do the same edits.
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    auto track = AudioTrack::track();
    std::vector<float> expected;
    float next = 0;
    // Clips are 0 to 6 frames long, so some are empty. Their ramps start 10 apart, so no two clips
    // share sample values.
    auto freshClip = [&] {
        const int n = static_cast<int>(pick(0, 6));
        auto clip = rampClip(next, n);
        next += 10;
        return clip;
    };
    for (int i = 0; i < 3000; ++i) track->addClip(freshClip());
    expected = readAll(*track);
    const auto before = AudioTrack::initWithTrack(*track);
    const std::vector<float> beforeSamples = expected;

    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const int64_t length = static_cast<int64_t>(expected.size());
        ASSERT_EQ(track->length(), length);
        switch (pick(0, 2)) {
        case 0: {   // insert a few fresh clips, sometimes past the end
            ClipList clips;
            std::vector<float> samples;
            for (int64_t n = pick(1, 4); n > 0; --n) {
                clips.push_back(freshClip());
                const auto s = clips.back()->sampleDataAtOffset(0, clips.back()->numFrames());
                samples.insert(samples.end(), s.begin(), s.end());
            }
            // The insert point can be up to 5 frames past the end. The expected list then gets
            // zeros to match the silence the track adds.
            const int64_t at = pick(0, length + 5);
            if (at > length) expected.resize(static_cast<size_t>(at), 0.0f);
            expected.insert(expected.begin() + at, samples.begin(), samples.end());
            track->insertClips(clips, at);
            break;
        }
        case 1: {   // remove a range, now and then a long one across many chunks
            if (length == 0) break;
            const int64_t at = pick(0, length - 1);
            // One time in ten the removal can reach 4000 frames, so it crosses many clips. It is
            // always cut to the frames left after at.
            const int64_t n = std::min(length - at, pick(0, 9) == 0 ? pick(1, 4000) : pick(1, 40));
            expected.erase(expected.begin() + at, expected.begin() + at + n);
            track->removeDataAtOffset(at, n);
            break;
        }
        default: {   // copy a range and paste it elsewhere
            if (length == 0) break;
            const int64_t at = pick(0, length - 1);
            const int64_t n = std::min(length - at, pick(1, 600));
            const auto copied = track->clipsAtOffset(at, n);
            ASSERT_TRUE(copied);
            const std::vector<float> samples(expected.begin() + at, expected.begin() + at + n);
            const int64_t to = pick(0, length);
            expected.insert(expected.begin() + to, samples.begin(), samples.end());
            // The copied clips are pasted back into the same track, so the track then holds clips
            // that are also used elsewhere.
            track->insertClips(*copied, to);
            break;
        }
        }
        ASSERT_EQ(track->length(), static_cast<int64_t>(expected.size()));
        if (!expected.empty()) {
            // After every edit, a random read of up to 300 frames must match, and it is cut short
            // at the end like the track's own reads.
            const int64_t at = pick(0, static_cast<int64_t>(expected.size()) - 1);
            const int64_t n = pick(1, 300);
            const auto end = expected.begin() + std::min<int64_t>(at + n, static_cast<int64_t>(expected.size()));
            ASSERT_EQ(track->sampleDataAtOffset(at, n), std::vector<float>(expected.begin() + at, end));
        }
        if (step % 100 == 99) ASSERT_EQ(readAll(*track), expected);
    }
    EXPECT_EQ(readAll(*track), expected);
    // The list from clips() and the numClips() count must agree after all the edits.
    EXPECT_EQ(track->clips().size(), track->numClips());
    // The copy taken before any edit still reads its original samples, so no edit changed a clip
    // it shares.
    EXPECT_EQ(readAll(*before), beforeSamples);
}
