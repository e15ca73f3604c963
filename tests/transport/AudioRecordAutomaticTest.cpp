// Level-triggered start, pause on silence, and the two automatic stops, decided
// block by block in the input cycle of a hand-driven device (blocks of 0.1 s).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../devices/AllocationCounter.cpp"
#include "TransportFixtures.h"
#include "values/AudioBufferList.h"
#include "audio/AudioDevice.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/AutoRecord.h"
#include "document/MutableAudioClip.h"
#include "foundation/Defaults.h"

namespace aurovel {
namespace {

using test::decibels;
using test::FakeHardware;
using test::NotificationRecorder;

// 4410 frames at 44100 Hz are 0.1 s, so ten blocks make a second: the 3 s pause delay is 30 blocks
// and the 8 s stop delay 80 blocks.
constexpr uint32_t kBlock = 4410;

// Each test builds its recording on the fake hardware's input device with make(), drives blocks
// through the device cycle, and calls carryOutDecisions() to have the main thread act on what the
// cycle decided.
class AudioRecordAutomaticTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs whatever an earlier test left queued on the main loop before this test starts
        // counting notifications.
        test::mainLoop().processPending();
        // Removing the stored left and right input-channel keys keeps a value saved by an earlier
        // test from choosing which channels of the device reach the clips.
        Defaults::standard().removeObjectForKey("audio.input.channel.left");
        Defaults::standard().removeObjectForKey("audio.input.channel.right");
    }
    void TearDown() override
    {
        // A test that ends while still recording is stopped here; recording is null when make()
        // failed or the test already reset it.
        if (recording) recording->stop();
        recording.reset();
        // Processing pending work after the reset delivers what the stop queued, so it cannot
        // reach the next test's recorders.
        test::mainLoop().processPending();
    }
    void make(const AutoRecord& settings)
    {
        recording = AudioRecordAutomatic::initWithDevice(devices.hardware->inputDevice(), 44100.0);
        ASSERT_TRUE(recording);
        // setUpWithAutoRecord turns the settings into the recording's start, pause and stop
        // conditions, as the first test checks mode by mode.
        recording->setUpWithAutoRecord(&settings);
        ASSERT_TRUE(recording->start());
    }
    // Blocks of a square wave peaking at `level` dB. A device delivers a block every
    // 0.1 s and the recording's FIFO holds 29 of them: the blocks go no more than 16
    // ahead of the write thread, so that a busy machine cannot make the FIFO overflow.
    void feed(int blocks, float level)
    {
        // a is the sample amplitude for the wanted peak level.
        const float a = decibels(level);
        std::vector<float> in(2 * kBlock);
        // Interleaved stereo: both channels of frame i get the same value, alternating between -a
        // and +a, so every frame's magnitude is the peak.
        for (uint32_t i = 0; i < kBlock; ++i) in[2 * i] = in[2 * i + 1] = (i % 2 ? a : -a);
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            ASSERT_TRUE(devices.fake->cycle(devices.inputID, kBlock, in, out));
            if (!recording) continue;
            // The state is read after the cycle, so it reflects the block just fed: a block taken
            // while paused, after a stop was asked for, or past the frame limit adds nothing,
            // which keeps taken comparable with numFramesRecorded.
            if (!recording->isPaused() && !recording->stopWanted() && !recording->frameLimitReached()) taken += kBlock;
            // Polls every millisecond until the write thread is at most 16 blocks behind; the 5 s
            // deadline ends the wait if the writer is stuck, and the test's later checks then fail
            // instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (recording->numFramesRecorded() + 16 * int64_t{kBlock} < taken &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    int64_t stopAndCount()
    {
        recording->stop();
        // After stop(), the left clip must hold exactly the frames the recording reports, so
        // nothing is left between the cycle and the clip.
        EXPECT_EQ(recording->leftClip()->numFrames(), recording->numFramesRecorded());
        return recording->numFramesRecorded();
    }

    FakeHardware devices;
    std::shared_ptr<AudioRecordAutomatic> recording;
    int64_t taken = 0;   // frames the recording has taken from the blocks fed
};

TEST_F(AudioRecordAutomaticTest, SettingsBecomeConditionsByMode)
{
    AutoRecord settings;
    settings.setStartLevel(-30.0f);
    settings.setPauseLevel(-24.0f);
    settings.setPauseSeconds(3.0f);
    settings.setStopLevel(-36.0f);
    settings.setStopSeconds(8.0f);
    settings.setStopTotalSeconds(90.0f);
    auto r = AudioRecordAutomatic::initWithDevice(devices.hardware->inputDevice(), 44100.0);
    ASSERT_TRUE(r);
    // A level of 1.0f is what the recording holds for a level condition that is off, and a frame
    // limit of 0 means no length limit.
    r->setUpWithAutoRecord(&settings);   // modes 0: everything off
    EXPECT_EQ(r->startLevel(), 1.0f);
    EXPECT_EQ(r->pauseLevel(), 1.0f);
    EXPECT_EQ(r->stopLevel(), 1.0f);
    EXPECT_EQ(r->numFramesRecordedLimit(), 0);
    settings.setStartMode(AutoRecord::kStartOnLevel);
    settings.setPauseMode(AutoRecord::kPauseOnSilence);
    settings.setStopMode(AutoRecord::kStopAfterTotal);
    r->setUpWithAutoRecord(&settings);
    EXPECT_EQ(r->startLevel(), -30.0f);
    EXPECT_EQ(r->pauseLevel(), -24.0f);
    EXPECT_EQ(r->pauseSeconds(), 3.0f);
    // Stopping after a total leaves the stop level off and sets only the limit: 90 s × 44100 =
    // 3969000 frames.
    EXPECT_EQ(r->stopLevel(), 1.0f);
    EXPECT_EQ(r->numFramesRecordedLimit(), 3969000) << "90 s at 44100 Hz";
    settings.setStopMode(AutoRecord::kStopOnSilence);
    r->setUpWithAutoRecord(&settings);
    EXPECT_EQ(r->stopLevel(), -36.0f);
    EXPECT_EQ(r->stopSeconds(), 8.0f);
    // Switching to stop on silence drops the frame limit back to 0.
    EXPECT_EQ(r->numFramesRecordedLimit(), 0);
    // A null settings pointer turns the conditions off again.
    r->setUpWithAutoRecord(nullptr);
    EXPECT_EQ(r->startLevel(), 1.0f);
    EXPECT_EQ(r->pauseLevel(), 1.0f);
}

TEST_F(AudioRecordAutomaticTest, TheTakeStartsWithTheFirstBlockAboveTheStartLevel)
{
    AutoRecord settings;
    settings.setStartMode(AutoRecord::kStartOnLevel);
    settings.setStartLevel(-30.0f);
    // Without pre-roll the take holds only the blocks from the first loud one on.
    settings.setPreRollSeconds(0.0f);
    NotificationRecorder notes({"transportDidChange"});
    make(settings);
    // While waiting for the start level the recording reports itself paused.
    EXPECT_TRUE(recording->isPaused());
    notes.clear();
    // Five blocks at -31 dB stay under the -30 dB start level and are not kept.
    feed(5, -31.0f);
    EXPECT_FALSE(recording->isStarted());
    // The first of three -29 dB blocks starts the take, so all three are kept: 3 × 4410 = 13230
    // frames.
    feed(3, -29.0f);
    EXPECT_TRUE(recording->isStarted());
    EXPECT_FALSE(recording->isPaused());
    EXPECT_EQ(notes.count("transportDidChange"), 0) << "posted by the main thread, not the cycle";
    // carryOutDecisions is the main-thread step that posts transportDidChange for the start the
    // cycle decided.
    recording->carryOutDecisions();
    EXPECT_EQ(notes.count("transportDidChange"), 1);
    EXPECT_EQ(stopAndCount(), 3 * kBlock);
    // 100 frames from the third kept block must peak at the -29 dB amplitude, not the -31 dB one.
    const auto samples = recording->leftClip()->sampleDataAtOffset(2 * kBlock, 100);
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, decibels(-29.0f), 2e-3) << "the loud blocks, not the quiet ones";
}

TEST_F(AudioRecordAutomaticTest, APreRollKeepsThatMuchInputFromBeforeTheFirstSampleAboveTheStartLevel)
{
    // Two seconds of near-silence, then a burst that begins 1000 frames into a block.
    constexpr uint32_t kQuietBlocks = 20;
    // The burst starts 1000 frames into the 21st block, right after the 20 quiet ones.
    constexpr uint32_t kOnset = 1000;
    struct Case {
        float preRoll;
        int64_t expectedPreRoll;   // frames kept before the onset
    };
    // Frames kept are preRoll × 44100: 0.5 s gives 22050 and 1 s gives 44100; 3 s would be 132300,
    // but only 20 × 4410 + 1000 = 89200 frames came before the onset, so all of them are kept.
    const Case cases[] = {
        {0.0f, 0},
        {0.5f, 22050},
        {1.0f, 44100},
        {3.0f, kQuietBlocks * kBlock + kOnset},   // longer than the wait: all of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preRoll);
        AutoRecord settings;
        settings.setStartMode(AutoRecord::kStartOnLevel);
        settings.setStartLevel(-30.0f);
        settings.setPreRollSeconds(c.preRoll);
        make(settings);
        // -60 dB lies below the start level, so these blocks can only reach the take as pre-roll.
        std::vector<float> quiet(2 * kBlock, decibels(-60.0f));
        std::vector<float> onset = quiet;
        // The onset block stays quiet for its first 1000 frames and is 0.5 from frame 1000 on.
        for (uint32_t i = kOnset; i < kBlock; ++i) onset[2 * i] = onset[2 * i + 1] = 0.5f;
        std::vector<float> loud(2 * kBlock, 0.5f);
        std::vector<float> out;
        for (uint32_t b = 0; b < kQuietBlocks; ++b) ASSERT_TRUE(devices.fake->cycle(devices.inputID, kBlock, quiet, out));
        EXPECT_FALSE(recording->isStarted());
        ASSERT_TRUE(devices.fake->cycle(devices.inputID, kBlock, onset, out));
        ASSERT_TRUE(devices.fake->cycle(devices.inputID, kBlock, loud, out));
        EXPECT_TRUE(recording->isStarted());

        const int64_t frames = stopAndCount();
        // Pre-roll, then the 3410 loud frames of the onset block, then the whole loud block; for
        // 0.5 s: 22050 + 3410 + 4410 = 29870 frames.
        EXPECT_EQ(frames, c.expectedPreRoll + (kBlock - kOnset) + kBlock);
        const auto samples = recording->leftClip()->sampleDataAtOffset(0, static_cast<uint32_t>(frames));
        ASSERT_EQ(static_cast<int64_t>(samples.size()), frames);
        int64_t firstLoud = 0;
        while (firstLoud < frames && samples[firstLoud] < 0.25f) ++firstLoud;
        EXPECT_EQ(firstLoud, c.expectedPreRoll) << "the burst begins exactly the pre-roll into the take";
        if (c.expectedPreRoll > 0) {
            EXPECT_NEAR(samples[0], decibels(-60.0f), 1e-5);
        }
        // Each case makes its own recording on the same fixture device; the reset and the
        // main-loop pass clear the previous case before the next make().
        recording.reset();
        test::mainLoop().processPending();
    }
}

TEST_F(AudioRecordAutomaticTest, SilenceLongerThanThePauseDelayIsLeftOutAndSoundResumes)
{
    AutoRecord settings;
    settings.setPauseMode(AutoRecord::kPauseOnSilence);
    settings.setPauseLevel(-24.0f);
    settings.setPauseSeconds(3.0f);
    NotificationRecorder notes({"transportDidChange"});
    make(settings);
    notes.clear();
    // One second above the -24 dB pause level, all of it kept.
    feed(10, -20.0f);
    feed(50, -30.0f);   // 5 s: about 3 s recorded, then paused
    EXPECT_TRUE(recording->isPaused());
    recording->carryOutDecisions();
    feed(10, -24.0f);   // at the level: resumes
    EXPECT_FALSE(recording->isPaused());
    recording->carryOutDecisions();
    // One notification for the pause and one for the resume, each posted only when
    // carryOutDecisions ran.
    EXPECT_EQ(notes.count("transportDidChange"), 2);
    const int64_t frames = stopAndCount();
    // 10 loud and 10 resumed blocks make 20, plus the roughly 30 quiet blocks of the 3 s delay;
    // the bounds allow one block of difference in where the pause takes effect.
    EXPECT_GE(frames, (20 + 29) * kBlock);
    EXPECT_LE(frames, (20 + 30) * kBlock);
}

TEST_F(AudioRecordAutomaticTest, ALengthLimitStopsAtExactlyThatManyFrames)
{
    AutoRecord settings;
    settings.setStopMode(AutoRecord::kStopAfterTotal);
    settings.setStopTotalSeconds(1.5f);
    NotificationRecorder notes({"recordingDidStop"});
    make(settings);
    const int64_t limit = recording->numFramesRecordedLimit();
    // 1.5 s × 44100 = 66150 frames, which is 15 blocks.
    EXPECT_EQ(limit, 66150);
    // 14 blocks are 61740 frames, still under the limit.
    feed(14, -6.0f);
    recording->carryOutDecisions();
    EXPECT_TRUE(recording->isRecording());
    // The 15th block reaches the limit and the 16th would pass it; the take must end at exactly
    // 66150 frames, not 16 × 4410 = 70560.
    feed(2, -6.0f);
    recording->carryOutDecisions();
    EXPECT_FALSE(recording->isRecording()) << "Auto stop";
    EXPECT_EQ(notes.count("recordingDidStop"), 1);
    EXPECT_EQ(recording->numFramesRecorded(), limit);
    // shouldStop stays true once the limit has stopped the recording.
    EXPECT_TRUE(recording->shouldStop());
}

TEST_F(AudioRecordAutomaticTest, SustainedSilenceStopsAlsoWhilePaused)
{
    AutoRecord settings;
    settings.setPauseMode(AutoRecord::kPauseOnSilence);
    settings.setPauseLevel(-24.0f);
    settings.setPauseSeconds(3.0f);
    settings.setStopMode(AutoRecord::kStopOnSilence);
    settings.setStopLevel(-36.0f);
    settings.setStopSeconds(8.0f);
    make(settings);
    feed(5, -12.0f);
    // 7.5 s under both levels: after 3 s the take pauses, and the 8 s stop delay is not yet
    // reached.
    feed(75, -40.0f);
    EXPECT_TRUE(recording->isPaused());
    recording->carryOutDecisions();
    EXPECT_TRUE(recording->isRecording()) << "7.5 s of silence";
    // Ten more blocks bring the silence to 8.5 s, past the stop delay, and the stop is wanted even
    // though the take is paused.
    feed(10, -40.0f);
    recording->carryOutDecisions();
    EXPECT_FALSE(recording->isRecording());
    // Kept: the 5 loud blocks and about 3 s of silence before the pause, 34 or 35 blocks in all.
    EXPECT_LE(recording->numFramesRecorded(), (5 + 30) * kBlock);
    EXPECT_GE(recording->numFramesRecorded(), (5 + 29) * kBlock);
}

TEST_F(AudioRecordAutomaticTest, TheCycleDecidesWithoutAllocatingOrPosting)
{
    AutoRecord settings;
    settings.setStartMode(AutoRecord::kStartOnLevel);
    settings.setStartLevel(-30.0f);
    settings.setPauseMode(AutoRecord::kPauseOnSilence);
    settings.setPauseLevel(-24.0f);
    // Short delays decide within a few blocks: 0.2 s is 2 blocks and 0.5 s is 5.
    settings.setPauseSeconds(0.2f);
    settings.setStopMode(AutoRecord::kStopOnSilence);
    settings.setStopLevel(-50.0f);
    settings.setStopSeconds(0.5f);
    make(settings);
    // Made after make(), so only notifications from the cycles on are counted.
    NotificationRecorder notes({"transportDidChange", "recordingDidStop"});

    std::vector<float> loud(2 * kBlock, decibels(-10.0f));
    std::vector<float> quiet(2 * kBlock, decibels(-40.0f));
    std::vector<float> silent(2 * kBlock, 0.0f);
    // processInputBuffer is called directly with one interleaved stereo buffer, without the
    // device, so the watch sees only the recording's own input path.
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    auto cycle = [&](std::vector<float>& samples) {
        // Two channels, the byte size of the whole vector, and the samples.
        list.mBuffers[0] = {2, static_cast<uint32_t>(samples.size() * sizeof(float)), samples.data()};
        recording->processInputBuffer(&list);
    };
    // Allocations counted while the watch lives must not grow at all.
    const uint64_t before = test::watchedAllocations();
    {
        test::AllocationWatch watch;
        cycle(quiet);    // waits
        cycle(loud);     // starts
        cycle(quiet);
        cycle(quiet);
        cycle(quiet);    // paused
        cycle(loud);     // resumed
        // Six silent blocks are 0.6 s at zero, past the 0.5 s delay below -50 dB.
        for (int i = 0; i < 6; ++i) cycle(silent);   // stop wanted
    }
    EXPECT_EQ(test::watchedAllocations() - before, 0u);
    EXPECT_EQ(notes.count("transportDidChange"), 0);
    // The stop is only wanted: recording continues until the main thread carries it out.
    EXPECT_TRUE(recording->isRecording());
    recording->carryOutDecisions();
    EXPECT_FALSE(recording->isRecording());
    EXPECT_EQ(notes.count("recordingDidStop"), 1);
}

} // namespace
} // namespace aurovel
