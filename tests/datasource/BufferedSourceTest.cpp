/*
 * Checks BufferedSource, which fills per-track rings from an upstream source at creation and then
 * refills them on a worker thread while a consumer pulls frames. The tests cover the refill length
 * derived from the ring length, zero and oversized requests, how the mark wraps between start and
 * end, refusal to create on bad input or an early source failure, and long, endless, failing and
 * short-track sources read across the worker. RampSource gives each track a known value per frame,
 * so any lost, repeated or misordered frame shows as a mismatch.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SourceFixtures.h"
#include "datasource/BufferedSource.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// The consumer side of a threaded test: pulls until `wanted` frames have arrived
// (yielding while the worker catches up) and checks each frame on every track.
// Request sizes cycle through `sizes`. Returns the frames received; gives up after
// `maxRequests` requests so that a lost wake-up fails instead of hanging.
int64_t consume(BufferedSource& buffered, int tracks, int64_t wanted, const std::vector<int32_t>& sizes,
                int64_t maxRequests = 50'000'000)
{
    int64_t received = 0;
    for (int64_t r = 0; r < maxRequests && received < wanted; ++r) {
        // Each request is capped at the frames still wanted, so the consumer never asks past the
        // total it expects.
        const int32_t size = static_cast<int32_t>(std::min<int64_t>(sizes[r % sizes.size()], wanted - received));
        TrackData* answer = buffered.requestDataWithNumFrames(size);
        // Every answer, even an empty one, must be non-null with the expected number of tracks.
        if (!answer || answer->size() != static_cast<size_t>(tracks)) {
            ADD_FAILURE() << "answer without " << tracks << " tracks";
            return received;
        }
        // Track 0 sets the frame count of the answer; every other track must match it, or the
        // rings have fallen out of step.
        const size_t frames = (*answer)[0].size();
        if (frames > static_cast<size_t>(size)) {
            ADD_FAILURE() << "more frames than asked for";
            return received;
        }
        for (int t = 0; t < tracks; ++t) {
            const std::vector<float>& track = (*answer)[t];
            if (track.size() != frames) {
                ADD_FAILURE() << "tracks out of step at frame " << received;
                return received;
            }
            for (size_t i = 0; i < frames; ++i) {
                // Values are compared exactly against the ramp at the absolute frame index,
                // counting all frames received so far.
                if (track[i] != rampValue(t, received + static_cast<int64_t>(i))) {
                    ADD_FAILURE() << "track " << t << " frame " << received + static_cast<int64_t>(i) << " is "
                                  << track[i];
                    return received;
                }
            }
        }
        received += static_cast<int64_t>(frames);
        // An empty answer means the worker has not refilled yet; yielding lets it run instead of
        // spinning hard.
        if (frames == 0) std::this_thread::yield();
    }
    return received;
}

} // namespace

TEST(BufferedSource, RefillLengthFollowsTheRingLength)
{
    // For large rings the refill length is 1024 frames short of the ring (16384 → 15360, 98304 →
    // 97280); smaller rings get about half (1000 → 500, 2049 → 1025, 1 → 0).
    const std::pair<uint32_t, uint32_t> cases[] = {
        {2048, 1024}, {2049, 1025}, {1000, 500}, {16384, 15360}, {98304, 97280}, {1, 0}, {0, 0},
    };
    for (const auto& [maxLength, refill] : cases) EXPECT_EQ(BufferedSource::refillLengthForMaxLength(maxLength), refill);
    // Creation works even on a source of zero frames, and the instance reports the refill length
    // of its own ring.
    auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(2, 0), 2, 16384);
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->refillLength(), 15360u);
}

TEST(BufferedSource, ShortSourceIsReadAtCreationThenEmptyBuffersNeverNull)
{
    auto source = std::make_shared<RampSource>(2, 500);
    // A 500-frame source fits the 98304-frame ring, so creation reads it completely: the source's
    // position is already 500.
    auto buffered = BufferedSource::initWithSource(source, 2, 98304);
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(source->position(), 500);
    EXPECT_EQ(buffered->framesBuffered(), 500u);

    EXPECT_EQ(consume(*buffered, 2, 500, {128, 300, 7}), 500);
    // Once drained, each answer is two empty tracks, never null.
    for (int i = 0; i < 3; ++i) {
        TrackData* answer = buffered->requestDataWithNumFrames(256);
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(answer->size(), 2u);
        EXPECT_TRUE((*answer)[0].empty());
        EXPECT_TRUE((*answer)[1].empty());
    }
}

TEST(BufferedSource, RequestLargerThanHeldReturnsWhatIsHeld)
{
    auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(1, 300), 1, 1024);
    ASSERT_NE(buffered, nullptr);
    // Asking 5000 frames with only 300 held gives all 300, and the mark advances by the frames
    // actually delivered.
    TrackData* answer = buffered->requestDataWithNumFrames(5000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ((*answer)[0].size(), 300u);
    EXPECT_EQ(buffered->mark(), 300);
}

TEST(BufferedSource, ZeroFrameRequestDeliversNothingAndKeepsTheMark)
{
    auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(2, 300), 2, 1024);
    ASSERT_NE(buffered, nullptr);
    buffered->setMark(17);
    // Both a zero and a negative request give an empty non-null answer and consume nothing from
    // the ring.
    for (int32_t n : {0, -3}) {
        TrackData* answer = buffered->requestDataWithNumFrames(n);
        ASSERT_NE(answer, nullptr);
        EXPECT_TRUE((*answer)[0].empty());
    }
    EXPECT_EQ(buffered->mark(), 17);
    EXPECT_EQ(buffered->framesBuffered(), 300u);
}

TEST(BufferedSource, MarkWrapsAroundTheLoopRange)
{
    struct Case {
        int64_t start, end, mark;
        int32_t frames;
        int64_t expected;
    };
    // Example of the first case: 190 + 30 = 220 lies 20 frames past the end 200, so the mark lands
    // 20 frames after start, at 120. In the last case the expected 5 is the remainder of 1e12 + 5
    // over the 10-frame loop.
    const Case cases[] = {
        {100, 200, 190, 30, 120},
        {100, 200, 190, 10, 200},          // exactly at the end stays there
        {100, 200, 150, 0, 150},
        {200, 200, 190, 30, 220},          // end <= start: never wrapped
        {300, 200, 190, 30, 220},
        {0, 10, 1'000'000'000'000, 5, 5},  // far past the end: one step, not a long loop
    };
    for (const Case& c : cases) {
        auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(1, 1000), 1, 1024);
        ASSERT_NE(buffered, nullptr);
        buffered->setStart(c.start);
        buffered->setEnd(c.end);
        buffered->setMark(c.mark);
        buffered->requestDataWithNumFrames(c.frames);
        EXPECT_EQ(buffered->mark(), c.expected) << c.start << " " << c.end << " " << c.mark;
        // Whatever the case, the mark never goes beyond the larger of the end and the unwrapped
        // mark.
        EXPECT_LE(buffered->mark(), std::max(c.end, c.mark + c.frames));
    }
}

TEST(BufferedSource, WrongTrackCountRefusesCreation)
{
    LogCapture log;
    // A three-track source offered as two tracks is refused and logged.
    EXPECT_EQ(BufferedSource::initWithSource(std::make_shared<RampSource>(3, 1000), 2, 1024), nullptr);
    EXPECT_TRUE(log.contains("Inconsistent number of tracks."));
    // A null source is also refused.
    EXPECT_EQ(BufferedSource::initWithSource(nullptr, 2, 1024), nullptr);
}

TEST(BufferedSource, OutputRateIsPassedToTheSource)
{
    auto source = std::make_shared<RampSource>(2, 10);
    auto buffered = BufferedSource::initWithSource(source, 2, 1024);
    ASSERT_NE(buffered, nullptr);
    buffered->setOutputSampleRate(48000.0);
    // The output rate set on the buffered source is forwarded to the upstream source.
    EXPECT_EQ(source->outputRate(), 48000.0);
}

// Everything the source holds arrives, complete and in order on every track, while
// the worker refills the rings between the consumer's requests.
TEST(BufferedSource, LongSourceArrivesCompleteAndInOrderAcrossTheWorker)
{
    struct Case {
        int tracks;
        uint32_t maxLength;
        int64_t total;
        std::vector<int32_t> sizes;
    };
    // The ring lengths include 1000, which is not a power of two, and the request sizes include
    // ones larger than the ring (3000 against 2048, 9999 against 4096), so answers are capped by
    // what the ring holds.
    const Case cases[] = {
        {2, 4096, 400'000, {512, 1, 4096, 333, 2000}},
        {1, 2048, 200'000, {1024, 77, 3000}},
        {3, 1000, 150'000, {499, 500, 501, 13}},
        {2, 98304, 600'000, {512, 4096, 9999}},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<RampSource>(c.tracks, c.total);
        auto buffered = BufferedSource::initWithSource(source, static_cast<uint32_t>(c.tracks), c.maxLength);
        ASSERT_NE(buffered, nullptr);
        EXPECT_EQ(consume(*buffered, c.tracks, c.total, c.sizes), c.total) << c.maxLength;
        // The source has ended and the rings are drained: nothing more comes.
        TrackData* answer = buffered->requestDataWithNumFrames(100);
        ASSERT_NE(answer, nullptr);
        EXPECT_TRUE((*answer)[0].empty());
        // The mark counts every frame delivered, so it ends at the source's total.
        EXPECT_EQ(buffered->mark(), c.total);
    }
}

// An endless source under many small requests: the worker and the consumer meet
// on every ring for a long time; ASan and UBSan watch the memory.
TEST(BufferedSource, EndlessSourceUnderManyRequests)
{
    // A total of −1 frames gives a RampSource that never ends; the request sizes straddle the ring
    // length of 2048.
    auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(2, -1), 2, 2048);
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(consume(*buffered, 2, 1'000'000, {1, 3, 64, 200, 1023, 1024, 1025, 2048}), 1'000'000);
}

// A later answer with a missing track: the rings stay in step and the missing
// track plays silence.
TEST(BufferedSource, MissingTrackInALaterAnswerIsSilence)
{
    std::vector<float> ramp0(2048), ramp1(2048), tail(1024);
    for (int i = 0; i < 2048; ++i) {
        ramp0[i] = rampValue(0, i);
        ramp1[i] = rampValue(1, i);
    }
    for (int i = 0; i < 1024; ++i) tail[i] = rampValue(0, 2048 + i);
    // The first scripted answer has 2048 frames on both tracks; the second has only track 0, with
    // 1024 frames.
    auto source = std::make_shared<ScriptedSource>(std::vector<TrackData>{{ramp0, ramp1}, {tail}});
    auto buffered = BufferedSource::initWithSource(source, 2, 2048);
    ASSERT_NE(buffered, nullptr);

    std::vector<float> left, right;
    // The loop bound keeps a lost refill from hanging the test.
    for (int r = 0; r < 50'000'000 && left.size() < 3072; ++r) {
        TrackData* answer = buffered->requestDataWithNumFrames(512);
        // Both tracks of every answer must stay the same length even when the source sent one
        // track.
        ASSERT_EQ((*answer)[0].size(), (*answer)[1].size());
        left.insert(left.end(), (*answer)[0].begin(), (*answer)[0].end());
        right.insert(right.end(), (*answer)[1].begin(), (*answer)[1].end());
        if ((*answer)[0].empty()) std::this_thread::yield();
    }
    ASSERT_EQ(left.size(), 3072u);
    for (int i = 0; i < 3072; ++i) {
        ASSERT_EQ(left[i], rampValue(0, i)) << i;
        // From frame 2048 on, track 1 must be zeros while track 0 continues the ramp.
        ASSERT_EQ(right[i], i < 2048 ? rampValue(1, i) : 0.0f) << i;
    }
}

TEST(BufferedSource, SourceFailureEndsTheWorkerAndTheRingsDrain)
{
    LogCapture log;
    // The first fill of 2048 frames takes two requests; the third, the worker's, throws.
    auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(2, -1, 2), 2, 2048);
    ASSERT_NE(buffered, nullptr);
    // Only the 2048 frames of the first fill arrive before the worker fails.
    EXPECT_EQ(consume(*buffered, 2, 2048, {700}), 2048);
    // The consumer keeps being answered, with empty buffers once the worker is gone.
    bool logged = false;
    // Polls until the worker's failure is logged; every answer meanwhile must be non-null and
    // empty.
    for (int r = 0; r < 50'000'000 && !logged; ++r) {
        TrackData* answer = buffered->requestDataWithNumFrames(700);
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE((*answer)[0].empty());
        logged = log.contains("Exception caught in read thread.");
        if (!logged) std::this_thread::yield();
    }
    EXPECT_TRUE(logged);
}

TEST(BufferedSource, SourceFailureDuringTheFirstFillRefusesCreation)
{
    LogCapture log;
    // Failing on the very first request makes creation fail and log the same message.
    EXPECT_EQ(BufferedSource::initWithSource(std::make_shared<RampSource>(2, -1, 0), 2, 2048), nullptr);
    EXPECT_TRUE(log.contains("Exception caught in read thread."));
}

TEST(BufferedSource, StopAndDestroyWhileTheWorkerIsBusy)
{
    for (int round = 0; round < 50; ++round) {
        auto source = std::make_shared<RampSource>(2, -1);
        auto buffered = BufferedSource::initWithSource(source, 2, 4096);
        ASSERT_NE(buffered, nullptr);
        // Consuming a different amount each round (2000 + 97 × round) stops the worker at varied
        // points of its refill; odd rounds also call stop() before destruction.
        consume(*buffered, 2, 2000 + round * 97, {1500});
        if (round % 2) buffered->stop();
        buffered.reset();   // joins the worker
        // Only the test still holds the source, so destruction released every reference the
        // buffered source and its worker kept.
        EXPECT_EQ(source.use_count(), 1);
    }
}

TEST(BufferedSource, NoTracks)
{
    // With no tracks the answer is an empty TrackData, not null, and the mark stays at 0.
    auto buffered = BufferedSource::initWithSource(std::make_shared<RampSource>(0, 100), 0, 1024);
    ASSERT_NE(buffered, nullptr);
    TrackData* answer = buffered->requestDataWithNumFrames(10);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->empty());
    EXPECT_EQ(buffered->mark(), 0);
}
