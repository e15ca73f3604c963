// Playthrough on hand-driven devices: the input is heard on the output at the
// output's rate, and the queue stays near its target when the clocks drift.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../devices/DeviceTestSupport.h"
#include "../pulse/PulseTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioPlaythrough.h"
#include "audio/AudioPlaythroughRecorder.h"
#include "foundation/Defaults.h"

namespace aurovel {
namespace {

using test::FakeAudioBackend;

class PlaythroughTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::mainLoop().processPending();
        for (const char* key : {"audio.input.channel.left", "audio.input.channel.right", "audio.output.channel.left",
                                "audio.output.channel.right"})
            Defaults::standard().removeObjectForKey(key);
        auto owned = std::make_shared<FakeAudioBackend>();
        fake = owned.get();
        backend = owned;
        inputID = fake->add("in", 1, 2, 48000.0);
        outputID = fake->add("out", 0, 2, 44100.0);
        input = AudioDevice::initWithID(inputID, backend);
        output = AudioDevice::initWithID(outputID, backend);
    }
    void TearDown() override
    {
        input.reset();
        output.reset();
        test::mainLoop().processPending();
    }
    // One input cycle of a sine (phase kept in `position`) and one output cycle;
    // the output is appended to `heard` (left channel only).
    void run(int cycles, uint32_t inFrames, uint32_t outFrames, std::vector<float>& heard, uint32_t* maxLatency = nullptr,
             AudioPlaythrough* playthrough = nullptr)
    {
        std::vector<float> in(inFrames * 2);
        std::vector<float> out;
        for (int c = 0; c < cycles; ++c) {
            for (uint32_t i = 0; i < inFrames; ++i) {
                const float s = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * static_cast<double>(position + i) / 48000.0));
                in[2 * i] = s;
                in[2 * i + 1] = s;
            }
            position += inFrames;
            ASSERT_TRUE(fake->cycle(inputID, inFrames, in, out));
            ASSERT_TRUE(fake->cycle(outputID, outFrames, {}, out));
            for (uint32_t i = 0; i < outFrames; ++i) heard.push_back(out[2 * i]);
            if (maxLatency && playthrough) *maxLatency = std::max(*maxLatency, playthrough->latency());
        }
    }

    FakeAudioBackend* fake = nullptr;
    std::shared_ptr<AudioBackend> backend;
    uint32_t inputID = 0;
    uint32_t outputID = 0;
    std::shared_ptr<AudioDevice> input;
    std::shared_ptr<AudioDevice> output;
    int64_t position = 0;
};

TEST_F(PlaythroughTest, TheInputIsHeardAtItsPitchOnAnOutputAtAnotherRate)
{
    auto playthrough = AudioPlaythrough::initWithInput(input, output);
    ASSERT_TRUE(playthrough);
    ASSERT_TRUE(playthrough->playThrough());
    std::vector<float> heard;
    run(200, 480, 441, heard);
    const test::Tone tone = test::findTone(heard.data() + 4410, heard.size() - 4410, 1, 0, 44100.0);
    ASSERT_TRUE(tone.found);
    EXPECT_NEAR(tone.frequency, 500.0, 5.0);
    EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.05);
    test::NotificationRecorder notes({"playbackDidStop"});
    playthrough->stop();
    EXPECT_EQ(notes.count("playbackDidStop"), 0) << "playthrough posts no playbackDidStop";
    EXPECT_EQ(output->totalNumberOfClients(), 0u);
    EXPECT_EQ(input->totalNumberOfClients(), 0u);
}

TEST_F(PlaythroughTest, DriftBetweenTheClocksIsAbsorbedByRepeatingOrDroppingFrames)
{
    auto playthrough = AudioPlaythrough::initWithInput(input, output);
    ASSERT_TRUE(playthrough);
    ASSERT_TRUE(playthrough->playThrough());
    std::vector<float> heard;
    uint32_t maxLatency = 0;
    // The input clock runs 0.2 % fast: without correction the queue would grow by
    // a frame a cycle, 2000 frames over the run.
    run(2000, 481, 441, heard, &maxLatency, playthrough.get());
    EXPECT_LT(maxLatency, 1800u);
    // And 0.2 % slow: the queue is stretched, and the output keeps playing.
    uint32_t ignored = 0;
    std::vector<float> slow;
    run(2000, 479, 441, slow, &ignored, playthrough.get());
    size_t silentRun = 0;
    size_t longest = 0;
    for (size_t i = 4410; i < slow.size(); ++i) {
        silentRun = slow[i] == 0.0f ? silentRun + 1 : 0;
        longest = std::max(longest, silentRun);
    }
    EXPECT_LT(longest, 300u) << "no long gap while the input runs slow";
    playthrough->stop();
}

TEST_F(PlaythroughTest, ARateChangeIsAdoptedByTheOutputCycleWhichResetsTheQueue)
{
    auto playthrough = AudioPlaythrough::initWithInput(input, output);
    ASSERT_TRUE(playthrough);
    ASSERT_TRUE(playthrough->playThrough());
    std::vector<float> heard;
    run(50, 3000, 441, heard);   // the queue fills well beyond its target
    EXPECT_GT(playthrough->recorder()->latency(), 10000u);
    fake->setRate(inputID, 44100.0);
    input->sampleRateDidChange();   // main thread: only publishes the new converter
    EXPECT_GT(playthrough->recorder()->latency(), 10000u) << "the queue is left to the output cycle";
    std::vector<float> out;
    ASSERT_TRUE(fake->cycle(outputID, 441, {}, out));
    EXPECT_LE(playthrough->latency(), AudioPlaythrough::kPrimeFrames) << "discarded, then primed with silence";
    playthrough->stop();
}

} // namespace
} // namespace aurovel
