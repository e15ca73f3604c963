// Recording on a hand-driven input device: every frame the cycles deliver reaches
// the clips, converted to the document's rate, and nothing is lost at the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../devices/DeviceTestSupport.h"
#include "../pulse/PulseTestSupport.h"
#include "audio/AudioDevice.h"
#include "transport/AudioRecordToDocument.h"
#include "document/MutableAudioClip.h"
#include "foundation/Defaults.h"

namespace aurovel {
namespace {

using test::FakeAudioBackend;
using test::NotificationRecorder;

// Test fixture whose input device sits on a FakeAudioBackend. Every audio cycle is run by hand
// from feed(), so each frame the recording receives is known exactly.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drains main-loop work left from earlier tests before the defaults are cleared.
        test::mainLoop().processPending();
        // Clearing both channel keys means no left/right input channel choice saved by another
        // test applies here.
        Defaults::standard().removeObjectForKey("audio.input.channel.left");
        Defaults::standard().removeObjectForKey("audio.input.channel.right");
        // backend owns the fake, and fake is a non-owning alias used for the fake's test-only
        // calls such as cycle and setRate. It stays valid while backend holds it.
        auto owned = std::make_shared<FakeAudioBackend>();
        fake = owned.get();
        backend = owned;
    }
    void TearDown() override
    {
        // Releases the device first and then drains the main loop, so work queued by the release
        // runs before the next test starts.
        input.reset();
        test::mainLoop().processPending();
    }
    void makeInput(uint32_t channels, double rate)
    {
        // The returned id is what cycle() and setRate() later address.
        inputID = fake->add("in", 1, channels, rate);
        input = AudioDevice::initWithID(inputID, backend);
    }
    // Runs `cycles` cycles of `frames` frames of a sine (left) and its negation
    // (right, or the second channel), continuing the phase from `position`.
    void feed(int cycles, uint32_t frames, double frequency, double rate, int64_t& position, uint32_t channels = 2)
    {
        // in holds frames × channels interleaved samples and is refilled each cycle. out stays
        // empty because the device only records.
        std::vector<float> in(frames * channels);
        std::vector<float> out;
        for (int c = 0; c < cycles; ++c) {
            for (uint32_t i = 0; i < frames; ++i) {
                // The phase comes from the running position, so the sine continues without a break
                // across cycles and across feed() calls. Amplitude is 0.5.
                const float s = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(position + i) / rate));
                in[i * channels] = s;
                if (channels > 1) in[i * channels + 1] = -s;
            }
            position += frames;
            // ASSERT in a void helper only returns from the helper; the calling test keeps running
            // unless it checks for failures.
            ASSERT_TRUE(fake->cycle(inputID, frames, in, out));
        }
    }
    static std::vector<float> samples(const MutableAudioClip& clip)
    {
        return clip.sampleDataAtOffset(0, clip.numFrames());
    }

    FakeAudioBackend* fake = nullptr;
    std::shared_ptr<AudioBackend> backend;
    uint32_t inputID = 0;
    std::shared_ptr<AudioDevice> input;
};

// 100 cycles of 480 frames at 48000 Hz is one second, which must become exactly 44100 frames at
// 44100 Hz. So stop() has to flush whatever is still buffered.
TEST_F(RecordingTest, EveryFrameIsConvertedToTheDocumentRateAndInTheClipsWhenStopReturns)
{
    makeInput(2, 48000.0);
    NotificationRecorder notes({"recordingDidStop"});
    auto recording = AudioRecordToDocument::initWithDevice(input, 44100.0);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->start());
    int64_t position = 0;
    feed(100, 480, 1000.0, 48000.0, position);   // one second
    recording->stop();
    EXPECT_EQ(notes.count("recordingDidStop"), 1);
    EXPECT_EQ(recording->numFramesRecorded(), 44100) << "nothing lost in the FIFO or the converter";
    EXPECT_EQ(recording->leftClip()->numFrames(), recording->numFramesRecorded());
    EXPECT_EQ(recording->rightClip()->numFrames(), recording->numFramesRecorded());
    const std::vector<float> left = samples(*recording->leftClip());
    const std::vector<float> right = samples(*recording->rightClip());
    const test::Tone tone = test::findTone(left.data(), left.size(), 1, 0, 44100.0);
    ASSERT_TRUE(tone.found);
    EXPECT_NEAR(tone.frequency, 1000.0, 3.0);
    EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.01);
    // The right channel is fed the negated sine, so mid-recording the two clips must be exact
    // opposites.
    EXPECT_NEAR(left[20000], -right[20000], 1e-5);
    EXPECT_NEAR(recording->leftPeak(), 0.5f, 0.01f);
    // A second stop() must not post recordingDidStop again.
    recording->stop();
    EXPECT_EQ(notes.count("recordingDidStop"), 1) << "stopping twice posts once";
    // Stopping removes the recording's client from the device.
    EXPECT_EQ(input->totalNumberOfClients(), 0u);
}

// When the device and document rates are equal, no conversion may alter the samples. 37 × 333 =
// 12321 frames are fed in uneven cycles.
TEST_F(RecordingTest, AtTheDeviceRateTheSamplesPassUnchanged)
{
    makeInput(2, 44100.0);
    auto recording = AudioRecordToDocument::initWithDevice(input, 44100.0);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->start());
    int64_t position = 0;
    feed(37, 333, 440.0, 44100.0, position);
    recording->stop();
    ASSERT_EQ(recording->numFramesRecorded(), 37 * 333);
    const std::vector<float> left = samples(*recording->leftClip());
    // Samples every 97th frame, keeping 200 frames away from both ends, and compares each with the
    // sine computed directly.
    for (size_t i = 200; i + 200 < left.size(); i += 97) {
        const float expected = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
        ASSERT_NEAR(left[i], expected, 1e-3) << "frame " << i;
    }
}

TEST_F(RecordingTest, AMonoDeviceRecordsItsOneChannelOnBothSides)
{
    makeInput(1, 44100.0);
    auto recording = AudioRecordToDocument::initWithDevice(input, 44100.0);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->start());
    int64_t position = 0;
    // A one-channel feed: 10 cycles × 441 frames = 4410 frames, and each side must get all of
    // them.
    feed(10, 441, 441.0, 44100.0, position, 1);
    recording->stop();
    const std::vector<float> left = samples(*recording->leftClip());
    const std::vector<float> right = samples(*recording->rightClip());
    ASSERT_EQ(left.size(), 4410u);
    ASSERT_EQ(right.size(), 4410u);
    for (size_t i = 0; i < left.size(); i += 10) ASSERT_FLOAT_EQ(left[i], right[i]);
}

// Halfway through, the device rate changes from 48000 to 22050 Hz. Each part must be converted
// from its own rate.
TEST_F(RecordingTest, ADeviceRateChangeIsFollowedByTheNextPass)
{
    makeInput(2, 48000.0);
    auto recording = AudioRecordToDocument::initWithDevice(input, 44100.0);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->start());
    int64_t position = 0;
    // 24000 frames at 48000 Hz become 22050 frames at 44100 Hz.
    feed(50, 480, 1000.0, 48000.0, position);   // 0.5 s at 48000
    fake->setRate(inputID, 22050.0);
    // Changing the fake's rate alone is not enough; the device has to be told before the next
    // cycle.
    input->sampleRateDidChange();
    // Restarts the phase for the new rate.
    position = 0;
    feed(50, 441, 1000.0, 22050.0, position);   // 1 s at 22050
    recording->stop();
    // 22050 + 44100 = 66150, with 2 frames of slack for rounding where the two conversions meet.
    EXPECT_NEAR(static_cast<double>(recording->numFramesRecorded()), 22050.0 + 44100.0, 2.0);
    const std::vector<float> left = samples(*recording->leftClip());
    // Frame 30000 lies past the 22050 frames of the first part, so this analyses only the second
    // part. If that part were converted with the old ratio, its pitch would be off.
    const test::Tone tail = test::findTone(left.data() + 30000, left.size() - 30000, 1, 0, 44100.0);
    ASSERT_TRUE(tail.found);
    EXPECT_NEAR(tail.frequency, 1000.0, 5.0) << "the second part is converted from its own rate";
}

// 2 cycles recorded, 3 paused and 1 more recorded: 300 frames. The repeated pause(true) changes
// nothing, so only the pause and the resume post transportDidChange.
TEST_F(RecordingTest, PausedCyclesAreNotRecordedAndOnlyChangesPostTransportDidChange)
{
    makeInput(2, 44100.0);
    NotificationRecorder notes({"transportDidChange"});
    auto recording = AudioRecordToDocument::initWithDevice(input, 44100.0);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->start());
    int64_t position = 0;
    feed(2, 100, 441.0, 44100.0, position);
    recording->pause(true);
    recording->pause(true);
    feed(3, 100, 441.0, 44100.0, position);
    recording->pause(false);
    feed(1, 100, 441.0, 44100.0, position);
    recording->stop();
    EXPECT_EQ(notes.count("transportDidChange"), 2);
    EXPECT_EQ(recording->numFramesRecorded(), 300);
}

// The limit counts device frames. 1000 frames at 44100 Hz become 500 at 22050 Hz, and the second
// 512-frame cycle crosses the limit, so the rest of that cycle and all of the third are dropped.
TEST_F(RecordingTest, AFrameLimitRecordsExactlyThatMany)
{
    makeInput(2, 44100.0);
    auto recording = AudioRecordToDocument::initWithDevice(input, 22050.0);
    ASSERT_TRUE(recording);
    recording->setFrameLimit(1000);
    ASSERT_TRUE(recording->start());
    int64_t position = 0;
    feed(3, 512, 441.0, 44100.0, position);
    EXPECT_TRUE(recording->frameLimitReached());
    recording->stop();
    EXPECT_EQ(recording->numFramesRecorded(), 500);
}

} // namespace
} // namespace aurovel
