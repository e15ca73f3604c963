/*
 * Checks DocumentSource, which reads a document's track samples over a frame range: the range
 * comes from a selection's times rounded to frames, or the whole document by default. The tests
 * cover block sizes up to the limit, looping that restarts at the start, a mark past the limit,
 * the rounding of start, end and length, silence for short or missing tracks, fresh buffers per
 * answer, and mixer components mapped from the range's tracks. rampDocument builds ramp tracks of
 * the given lengths at an optional sample rate, 44100 by default judging by the duration check.
 */
#include <gtest/gtest.h>

#include "SourceFixtures.h"
#include "datasource/DocumentSource.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

SoundSelection selection(double start, double end, int32_t firstTrack, int32_t numTracks)
{
    // Fills only the four fields the tests vary; the others keep their defaults.
    SoundSelection s;
    s.startTime = start;
    s.endTime = end;
    s.firstTrack = firstTrack;
    s.numTracks = numTracks;
    return s;
}

// Frame counts of the answers to `requests` requests of `block` frames (0 for none).
std::vector<size_t> answerSizes(DocumentSource& source, int32_t block, int requests)
{
    std::vector<size_t> sizes;
    for (int i = 0; i < requests; ++i) {
        TrackData* answer = source.requestDataWithNumFrames(block);
        // A null answer and an answer with no tracks both count as 0 frames.
        sizes.push_back(answer && !answer->empty() ? (*answer)[0].size() : 0);
    }
    return sizes;
}

} // namespace

TEST(DocumentSource, WholeDocumentReadsEveryTrackInBlocks)
{
    // Without a selection the range is the whole document: start 0, end and limit at the track
    // length, all tracks from track 0.
    auto document = rampDocument({100, 100, 100});
    DocumentSource source(document);
    EXPECT_EQ(source.start(), 0);
    EXPECT_EQ(source.end(), 100);
    EXPECT_EQ(source.limit(), 100);
    EXPECT_EQ(source.mark(), 0);
    EXPECT_EQ(source.numTracks(), 3);
    EXPECT_EQ(source.firstTrack(), 0);
    EXPECT_DOUBLE_EQ(source.duration(), 100.0 / 44100.0);
    EXPECT_EQ(source.selectionNumFrames(), 100);

    // Reading in 30-frame blocks must still give every frame of every track in order.
    TrackData all = drain(source, 30);
    ASSERT_EQ(all.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(all[t].size(), 100u);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(all[t][i], rampValue(t, i)) << "track " << t << " frame " << i;
    }
    EXPECT_EQ(source.mark(), 100);
    // Unlike BufferedSource, a drained DocumentSource answers null.
    EXPECT_EQ(source.requestDataWithNumFrames(30), nullptr);
}

TEST(DocumentSource, AnswerSizesForRangesAndLooping)
{
    struct Case {
        const char* name;
        int64_t mark, limit;
        bool looping;
        int32_t block;
        std::vector<size_t> sizes;
    };
    // Looping never joins tail and head in one answer: with 1000 frames and 600-frame blocks, the
    // second answer stops at 400 and the third starts again at 600.
    const Case cases[] = {
        {"one short answer, then nothing", 0, 1000, false, 4096, {1000, 0, 0}},
        {"blocks then the tail", 0, 1000, false, 300, {300, 300, 300, 100, 0}},
        {"looping keeps tail and head apart", 0, 1000, true, 600, {600, 400, 600, 400, 600}},
        {"looping with exact blocks", 0, 1000, true, 500, {500, 500, 500, 500}},
        {"zero frames asked", 0, 1000, false, 0, {0, 0}},
        {"negative frames asked", 0, 1000, false, -5, {0, 0}},
        {"mark at the limit", 1000, 1000, false, 100, {0}},
    };
    // One document serves all cases; each case gets its own source, so mark, limit and looping
    // don't leak between them.
    auto document = rampDocument({1000, 1000});
    for (const Case& c : cases) {
        DocumentSource source(document);
        source.setMark(c.mark);
        source.setLimit(c.limit);
        source.setLooping(c.looping);
        EXPECT_EQ(answerSizes(source, c.block, static_cast<int>(c.sizes.size())), c.sizes) << c.name;
    }
}

TEST(DocumentSource, ZeroOrNegativeRequestLeavesTheMark)
{
    auto document = rampDocument({100});
    DocumentSource source(document);
    source.setMark(40);
    EXPECT_EQ(source.requestDataWithNumFrames(0), nullptr);
    EXPECT_EQ(source.requestDataWithNumFrames(-7), nullptr);
    EXPECT_EQ(source.mark(), 40);
}

TEST(DocumentSource, LoopingRestartsAtTheStartWithTheSameSamples)
{
    auto document = rampDocument({50}, 10.0);
    // At 10 frames per second, 1.0 to 3.0 seconds selects frames 10 to 29, 20 frames in all.
    DocumentSource source(document, selection(1.0, 3.0, 0, 1));   // frames 10 ... 29
    source.setLooping(true);
    std::vector<float> got;
    // Six 15-frame requests answer 15, 5, 15, 5, 15, 5 frames: exactly three passes over the 20
    // frames.
    for (int i = 0; i < 6; ++i) {
        TrackData* answer = source.requestDataWithNumFrames(15);
        ASSERT_NE(answer, nullptr);
        got.insert(got.end(), (*answer)[0].begin(), (*answer)[0].end());
    }
    std::vector<float> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 10; i < 30; ++i) expected.push_back(rampValue(0, i));
    EXPECT_EQ(got, expected);
}

TEST(DocumentSource, MarkPastTheLimitMovesBackWithoutLooping)
{
    auto document = rampDocument({100});
    DocumentSource source(document);
    // With looping off, a mark past the limit answers null and is pulled back to the limit.
    source.setMark(150);
    EXPECT_EQ(source.requestDataWithNumFrames(10), nullptr);
    EXPECT_EQ(source.mark(), 100);
}

TEST(DocumentSource, SelectionRoundsHalvesAwayFromZeroAndSwapsReversedTimes)
{
    auto document = rampDocument({100}, 10.0);
    // At 10 frames per second, 0.25 s is 2.5 frames and rounds to 3, and 0.85 s is 8.5 and rounds
    // to 9; giving the times in reverse order must give the same range.
    for (const auto& s : {selection(0.25, 0.85, 0, 1), selection(0.85, 0.25, 0, 1)}) {
        DocumentSource source(document, s);
        EXPECT_EQ(source.start(), 3);   // 2.5 frames
        EXPECT_EQ(source.selectionStartOffset(), 3);
        EXPECT_EQ(source.end(), 9);     // 8.5 frames
        EXPECT_EQ(source.mark(), 3);
        EXPECT_NEAR(source.duration(), 0.6, 1e-12);
        // The range 3 to 9 reads six frames, ramp frames 3 through 8.
        TrackData all = drain(source, 4096);
        ASSERT_EQ(all.size(), 1u);
        ASSERT_EQ(all[0].size(), 6u);
        EXPECT_EQ(all[0].front(), rampValue(0, 3));
        EXPECT_EQ(all[0].back(), rampValue(0, 8));
    }
}

// Rounding the two ends separately can make end - start differ by one frame from
// the rounded duration that an effect replaces; the frames read must be exactly
// the frames replaced, so the limit follows the duration.
TEST(DocumentSource, RangeReadIsExactlySelectionNumFrames)
{
    struct Case {
        double start, end;
        int64_t startFrame, endFrame, numFrames;
    };
    const Case cases[] = {
        {0.06, 0.31, 1, 3, 3},   // 0.6 -> 1, 3.1 -> 3, duration 2.5 -> 3
        {0.04, 0.26, 0, 3, 2},   // 0.4 -> 0, 2.6 -> 3, duration 2.2 -> 2
        {0.0, 0.5, 0, 5, 5},
    };
    auto document = rampDocument({100}, 10.0);
    for (const Case& c : cases) {
        DocumentSource source(document, selection(c.start, c.end, 0, 1));
        EXPECT_EQ(source.start(), c.startFrame) << c.start;
        EXPECT_EQ(source.end(), c.endFrame) << c.end;
        EXPECT_EQ(source.selectionNumFrames(), c.numFrames) << c.start;
        // The limit is start plus the selection's frame count, so in the second case it is 2, one
        // frame before the rounded end of 3.
        EXPECT_EQ(source.limit(), c.startFrame + c.numFrames) << c.start;
        TrackData all = drain(source, 4096);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(static_cast<int64_t>(all[0].size()), c.numFrames) << c.start;
    }
}

TEST(DocumentSource, ShortTracksArePaddedWithSilence)
{
    auto document = rampDocument({100, 60});
    DocumentSource source(document);
    // A 60-frame track next to a 100-frame one is padded to 100 frames of zeros after its own
    // samples.
    TrackData all = drain(source, 64);
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0].size(), 100u);
    ASSERT_EQ(all[1].size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(all[0][i], rampValue(0, i));
        EXPECT_EQ(all[1][i], i < 60 ? rampValue(1, i) : 0.0f) << i;
    }
}

TEST(DocumentSource, MissingTracksAreSilenceOfTheLengthAsked)
{
    struct Case {
        int32_t firstTrack, numTracks;
        std::vector<int> documentTrack;   // -1: silence
    };
    const Case cases[] = {
        {1, 3, {1, -1, -1}},
        {-1, 2, {-1, 0}},
        {5, 1, {-1}},
    };
    auto document = rampDocument({40, 40}, 10.0);
    for (const Case& c : cases) {
        DocumentSource source(document, selection(0.0, 4.0, c.firstTrack, c.numTracks));
        TrackData* answer = source.requestDataWithNumFrames(25);
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(answer->size(), c.documentTrack.size());
        for (size_t t = 0; t < answer->size(); ++t) {
            // A silent track is still as long as the frames requested, 25 here.
            ASSERT_EQ((*answer)[t].size(), 25u) << "first " << c.firstTrack << " track " << t;
            for (int i = 0; i < 25; ++i) {
                const float expected = c.documentTrack[t] < 0 ? 0.0f : rampValue(c.documentTrack[t], i);
                ASSERT_EQ((*answer)[t][i], expected) << "first " << c.firstTrack << " track " << t;
            }
        }
    }
}

TEST(DocumentSource, AnswersAreNewBuffersTheRequesterMayTake)
{
    auto document = rampDocument({100});
    DocumentSource source(document);
    TrackData* first = source.requestDataWithNumFrames(10);
    ASSERT_NE(first, nullptr);
    // Taking the buffer out of the first answer and changing it must not touch the second answer,
    // which is filled anew from frame 10.
    std::vector<float> kept = std::move((*first)[0]);
    kept[0] = -1.0f;
    TrackData* second = source.requestDataWithNumFrames(10);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ((*second)[0].size(), 10u);
    EXPECT_EQ((*second)[0][0], rampValue(0, 10));
    EXPECT_EQ(kept[1], rampValue(0, 1));
}

TEST(DocumentSource, MixerComponentsFollowTheTracksOfTheRange)
{
    auto document = rampDocument({10, 10, 10});
    const auto tracks = document->tracks();
    for (size_t t = 0; t < 3; ++t) {
        (*tracks)[t]->setPanning(-0.5f + 0.5f * static_cast<float>(t));
        (*tracks)[t]->setScalarVolume(0.25f * static_cast<float>(t + 1));
    }
    // With first track 1 and three tracks, component 0 maps to document track 1 and component 1 to
    // document track 2; the third lies past the document.
    DocumentSource source(document, selection(0.0, 0.0001, 1, 3));   // tracks 1, 2 and a missing one

    // Document track 1 had pan 0 and volume 0.5.
    auto c0 = source.mixerComponentOfTrackNumber(0);
    ASSERT_TRUE(c0.has_value());
    EXPECT_DOUBLE_EQ(c0->pan(), 0.0);
    EXPECT_DOUBLE_EQ(c0->volume(), 0.5);
    auto c1 = source.mixerComponentOfTrackNumber(1);
    ASSERT_TRUE(c1.has_value());
    EXPECT_DOUBLE_EQ(c1->pan(), 0.5);
    EXPECT_DOUBLE_EQ(c1->volume(), 0.75);
    EXPECT_FALSE(source.mixerComponentOfTrackNumber(2).has_value());   // past the document
    EXPECT_FALSE(source.mixerComponentOfTrackNumber(3).has_value());   // numTracks
    EXPECT_FALSE(source.mixerComponentOfTrackNumber(-1).has_value());
}

TEST(DocumentSource, DocumentGivesMixerComponentsByTrackIndex)
{
    auto document = rampDocument({10, 10});
    (*document->tracks())[1]->setPanning(0.25f);
    (*document->tracks())[1]->setScalarVolume(0.5f);
    // The document maps track indices directly, with no selection offset; index 2 lies past its
    // two tracks.
    auto component = document->mixerComponentOfTrackNumber(1);
    ASSERT_TRUE(component.has_value());
    EXPECT_DOUBLE_EQ(component->pan(), 0.25);
    EXPECT_DOUBLE_EQ(component->volume(), 0.5);
    EXPECT_FALSE(document->mixerComponentOfTrackNumber(2).has_value());
}


TEST(DocumentSource, WithoutDocumentAnswersNothing)
{
    // A source without a document answers null and has no mixer components.
    DocumentSource source(nullptr);
    EXPECT_EQ(source.requestDataWithNumFrames(10), nullptr);
    EXPECT_FALSE(source.mixerComponentOfTrackNumber(0).has_value());
}
