// Players on a hand-driven device: what they add into the output, how they end,
// and the document chain with rate conversion, cue and looping.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../devices/DeviceTestSupport.h"
#include "../pulse/PulseTestSupport.h"
#include "PlaybackFixtures.h"
#include "audio/AudioDevice.h"
#include "transport/AudioPlayFromFile.h"
#include "transport/AudioPlayFromSource.h"
#include "values/SoundSelection.h"
#include "foundation/Defaults.h"
#include "values/SoundSelection.h"

namespace aurovel {
namespace {

using test::FakeAudioBackend;
using test::NotificationRecorder;

// Each test gets a fresh fake backend with one stereo 44.1 kHz output device, which the tests
// drive cycle by cycle through fake->cycle.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drains main-loop work left over from an earlier test before building new state.
        test::mainLoop().processPending();
        // Clears stored output channel choices, so players start on indices 0 and 1.
        Defaults::standard().removeObjectForKey("audio.output.channel.left");
        Defaults::standard().removeObjectForKey("audio.output.channel.right");
        auto owned = std::make_shared<FakeAudioBackend>();
        // The raw pointer is for test calls; the backend shared_ptr owns the object and keeps it
        // alive.
        fake = owned.get();
        backend = owned;
        outputID = fake->add("out", 0, 2, 44100.0);
        output = AudioDevice::initWithID(outputID, backend);
    }
    void TearDown() override
    {
        // Releases the device first, then runs pending main-loop work, so deferred stops and
        // notifications of this test do not reach the next one.
        output.reset();
        test::mainLoop().processPending();
    }
    // Runs cycles of `frames` until the player has found its end (at most `limit`);
    // returns the cycles run, with every output appended to `heard`.
    int cycleUntilFinished(AudioPlayback& player, uint32_t frames, int limit, std::vector<float>* heard = nullptr)
    {
        std::vector<float> out;
        int cycles = 0;
        // The finish check runs before each cycle, so the count includes the cycle in which the
        // player found its end. A failed cycle also ends the loop.
        while (!player.hasFinishedInCycle() && cycles < limit) {
            if (!fake->cycle(outputID, frames, {}, out)) break;
            ++cycles;
            // Appends interleaved stereo, left then right per frame.
            if (heard) heard->insert(heard->end(), out.begin(), out.end());
        }
        return cycles;
    }

    FakeAudioBackend* fake = nullptr;
    std::shared_ptr<AudioBackend> backend;
    uint32_t outputID = 0;
    std::shared_ptr<AudioDevice> output;
};

TEST_F(PlaybackTest, VolumeScalesAndOneChannelForBothSidesHalvesThem)
{
    // A million frames, so the source never runs out during this test.
    auto source = std::make_shared<test::ConstantSource>(0.5f, 0.25f, 1000000);
    auto player = std::make_shared<AudioPlayFromSource>(source, output);
    EXPECT_EQ(player->leftChannelIndex(), 0);
    EXPECT_EQ(player->rightChannelIndex(), 1);
    ASSERT_TRUE(player->play());
    std::vector<float> out;
    // 16 stereo frames give 32 interleaved samples; out[0] is left and out[1] is right.
    ASSERT_TRUE(fake->cycle(outputID, 16, {}, out));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);

    // -20 dB is a factor of 10^(-20/20) = 0.1, so 0.5 becomes 0.05 and the last right sample,
    // out[31], goes from 0.25 to 0.025.
    player->setVolumeDecibels(-20.0);
    ASSERT_TRUE(fake->cycle(outputID, 16, {}, out));
    EXPECT_NEAR(out[0], 0.05f, 1e-6);
    EXPECT_NEAR(out[31], 0.025f, 1e-6);

    // Both sides now go to channel 0 at half weight: (0.5 + 0.25) * 0.1 * 0.5 = 0.0375, and
    // channel 1 receives nothing.
    player->setRightChannelIndex(0);
    ASSERT_TRUE(fake->cycle(outputID, 16, {}, out));
    EXPECT_NEAR(out[0], (0.5f + 0.25f) * 0.1f * 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(out[1], 0.0f);

    player->pause(true);
    ASSERT_TRUE(fake->cycle(outputID, 16, {}, out));
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    player->stop();
}

TEST_F(PlaybackTest, OutputChannelSettingsAreOneBasedAndAChannelOutsideTheDeviceGoesToChannelZero)
{
    // Stored values are one-based: 2 and 5 become indices 1 and 4. Index 4 is beyond the
    // two-channel device.
    Defaults::standard().setInteger("audio.output.channel.left", 2);
    Defaults::standard().setInteger("audio.output.channel.right", 5);
    auto player = std::make_shared<AudioPlayFromSource>(std::make_shared<test::ConstantSource>(0.5f, 0.25f, 1000), output);
    EXPECT_EQ(player->leftChannelIndex(), 1);
    EXPECT_EQ(player->rightChannelIndex(), 4);
    ASSERT_TRUE(player->play());
    std::vector<float> out;
    ASSERT_TRUE(fake->cycle(outputID, 8, {}, out));
    EXPECT_FLOAT_EQ(out[0], 0.25f);   // the right side, from a channel the device lacks
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    // A change notification with a stored 0 leaves the earlier index in place.
    Defaults::standard().setInteger("audio.output.channel.left", 0);
    NotificationCenter::defaultCenter().post("audioOutputChannelsDidChange");
    EXPECT_EQ(player->leftChannelIndex(), 1) << "a stored 0 keeps the index";
    player->stop();
    Defaults::standard().removeObjectForKey("audio.output.channel.left");
    Defaults::standard().removeObjectForKey("audio.output.channel.right");
}

TEST_F(PlaybackTest, ASourceThatEndsStopsOnTheMainThreadInTheSixthEmptyCycleAndPostsOnce)
{
    NotificationRecorder recorder({"playbackDidStop"});
    // 100 frames read in cycles of 64 give one full cycle, one of 36, and then empty answers.
    auto player = std::make_shared<AudioPlayFromSource>(std::make_shared<test::ConstantSource>(0.5f, 0.5f, 100), output);
    ASSERT_TRUE(player->play());
    std::vector<float> heard;
    const int cycles = cycleUntilFinished(*player, 64, 50, &heard);
    // Two cycles carry data; the sixth empty cycle marks the end.
    EXPECT_EQ(cycles, 2 + 6);
    size_t nonZero = 0;
    // Counts left-channel samples; exactly 100 nonzero means each source frame was heard once.
    for (size_t i = 0; i < heard.size(); i += 2) nonZero += heard[i] != 0.0f;
    EXPECT_EQ(nonZero, 100u);
    // Ended in the cycle: still registered, silent, nothing posted yet.
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(recorder.count("playbackDidStop"), 0);
    std::vector<float> out;
    // A cycle after the end but before the main-loop stop adds silence.
    ASSERT_TRUE(fake->cycle(outputID, 64, {}, out));
    EXPECT_FLOAT_EQ(out[0], 0.0f);

    // The stop itself happens on the main loop, so the test waits for it.
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return !player->isPlaying(); }, test::kTimeout));
    ASSERT_EQ(recorder.count("playbackDidStop"), 1);
    EXPECT_TRUE(recorder.entries()[0].onMainThread);
    EXPECT_EQ(recorder.entries()[0].object, player.get());
    EXPECT_EQ(output->totalNumberOfClients(), 0u);
    player->stop();
    // Leaves time for any second notification to arrive before counting.
    test::mainLoop().runFor(0.1);
    EXPECT_EQ(recorder.count("playbackDidStop"), 1) << "stop on a stopped player posts nothing";
}

TEST_F(PlaybackTest, AnAnswerWithOneTrackStopsThePlayer)
{
    NotificationRecorder recorder({"playbackDidStop"});
    // Passing 1 for tracks makes each answer carry a single track, which ends playback in the
    // first cycle.
    auto player = std::make_shared<AudioPlayFromSource>(std::make_shared<test::ConstantSource>(0.5f, 0.5f, 1000, 1), output);
    ASSERT_TRUE(player->play());
    EXPECT_EQ(cycleUntilFinished(*player, 64, 50), 1);
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return recorder.count("playbackDidStop") > 0; }, test::kTimeout));
    EXPECT_EQ(recorder.count("playbackDidStop"), 1);
}

TEST_F(PlaybackTest, ADocumentAtHalfTheDeviceRatePlaysThroughTheConverterAtTheRightPitchAndLength)
{
    NotificationRecorder recorder({"playbackDidStop"});
    // 11025 frames at 22050 Hz last 0.5 s. On the 44.1 kHz device that should take about 22050
    // frames at the same pitch.
    auto document = test::toneDocument(1000.0, 22050.0, 11025);
    auto player = AudioPlayFromFile::initWithDocument(document, output);
    ASSERT_TRUE(player);
    EXPECT_DOUBLE_EQ(player->outputSampleRate(), 44100.0);
    // Plays the first half second of both tracks from cue 0 without looping.
    ASSERT_TRUE(player->playSelection({0.0, 0.5, 0, 2}, 0.0, false));
    std::vector<float> heard;
    cycleUntilFinished(*player, 512, 1000, &heard);
    ASSERT_TRUE(player->hasFinishedInCycle());
    const test::Tone tone = test::findTone(heard.data(), heard.size() / 2, 2, 0, 44100.0, 0.02f);
    ASSERT_TRUE(tone.found);
    EXPECT_NEAR(tone.frequency, 1000.0, 5.0);
    EXPECT_NEAR(static_cast<double>(tone.activeFrames()), 22050.0, 40.0);
    // The cue is reported in document seconds, not device frames, so it reads 0.5 rather than a
    // device position.
    EXPECT_NEAR(player->cueTime(), 0.5, 0.01) << "document seconds";
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return recorder.count("playbackDidStop") > 0; }, test::kTimeout));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PlaybackTest, OneChannelOfAStereoDocumentAtAnotherRateIsNotGarbled)
{
    // 4410 frames at 22050 Hz are 0.2 s, so about 8820 device frames.
    auto document = test::toneDocument(500.0, 22050.0, 4410);
    auto player = AudioPlayFromFile::initWithDocument(document, output);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->playSelection({0.0, 0.2, 1, 1}, 0.0, false));
    std::vector<float> heard;
    cycleUntilFinished(*player, 512, 1000, &heard);
    // Only the second track was selected, so the tone is looked for on output channel 1.
    const test::Tone tone = test::findTone(heard.data(), heard.size() / 2, 2, 1, 44100.0, 0.02f);
    ASSERT_TRUE(tone.found);
    EXPECT_NEAR(tone.frequency, 500.0, 5.0);
    EXPECT_NEAR(static_cast<double>(tone.activeFrames()), 8820.0, 40.0);
    player->stop();
}

TEST_F(PlaybackTest, WithLoopingTheCueTimeReturnsToTheStart)
{
    // At 441 Hz and 44100 Hz a period is 100 samples, so three consecutive left samples are all
    // zero only if nothing is playing.
    auto document = test::toneDocument(441.0, 44100.0, 44100);
    auto player = AudioPlayFromFile::initWithDocument(document, output);
    ASSERT_TRUE(player);
    // The loop from 0.2 to 0.3 s is 4410 frames. Forty cycles of 512 give 20480 frames, more than
    // four passes, so a wrap has to show.
    ASSERT_TRUE(player->playSelection({0.2, 0.3, 0, 2}, 0.2, true));
    std::vector<float> out;
    double previous = player->cueTime();
    EXPECT_NEAR(previous, 0.2, 1e-6);
    bool wrapped = false;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(fake->cycle(outputID, 512, {}, out));
        const double now = player->cueTime();
        EXPECT_GE(now, 0.2 - 1e-6);
        EXPECT_LE(now, 0.3 + 1e-6);
        if (now < previous) wrapped = true;
        previous = now;
        EXPECT_NE(out[0] == 0.0f && out[2] == 0.0f && out[4] == 0.0f, true) << "looping never goes silent, cycle " << i;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_FALSE(player->hasFinishedInCycle());
    // Created after the loop, so it counts only what stop posts. The count is checked right after
    // the call.
    NotificationRecorder recorder({"playbackDidStop"});
    player->stop();
    EXPECT_EQ(recorder.count("playbackDidStop"), 1);
    EXPECT_EQ(output->totalNumberOfClients(), 0u);
}

TEST_F(PlaybackTest, ACueBeyondTheEndDeliversNothingAndStopsOnce)
{
    NotificationRecorder recorder({"playbackDidStop"});
    auto document = test::toneDocument(441.0, 44100.0, 44100);
    auto player = AudioPlayFromFile::initWithDocument(document, output);
    ASSERT_TRUE(player);
    // A cue at 0.8 s is past the selection end of 0.5 s, so no sample is delivered, and the player
    // ends in its sixth empty cycle.
    ASSERT_TRUE(player->playSelection({0.0, 0.5, 0, 2}, 0.8, false));
    std::vector<float> heard;
    EXPECT_EQ(cycleUntilFinished(*player, 256, 100, &heard), 6);
    for (float s : heard) ASSERT_EQ(s, 0.0f);
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return recorder.count("playbackDidStop") > 0; }, test::kTimeout));
    test::mainLoop().runFor(0.1);
    EXPECT_EQ(recorder.count("playbackDidStop"), 1);
}

TEST_F(PlaybackTest, TwoPlayersOnOneDeviceAreMixed)
{
    // Both players add into the left channel: 0.25 + 0.5 = 0.75.
    auto a = std::make_shared<AudioPlayFromSource>(std::make_shared<test::ConstantSource>(0.25f, 0.0f, 1000), output);
    auto b = std::make_shared<AudioPlayFromSource>(std::make_shared<test::ConstantSource>(0.5f, 0.0f, 1000), output);
    ASSERT_TRUE(a->play());
    ASSERT_TRUE(b->play());
    std::vector<float> out;
    ASSERT_TRUE(fake->cycle(outputID, 8, {}, out));
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    a->stop();
    b->stop();
}

} // namespace
} // namespace aurovel
