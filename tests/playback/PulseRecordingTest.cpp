// Recording from the private sound server: a tone played into a null sink is
// recorded from the sink's monitor at the document's rate, at its pitch, and for
// exactly the frames asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "../pulse/PulseTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioRecordToDocument.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "platform/pulse/PulseAudioBackend.h"

namespace aurovel {
namespace {

using test::LoadedSink;
using test::mainLoop;
using test::TonePlayer;

// Also sets the wait thresholds: 8820 frames is 0.2 s at this rate, and the 1.5 s frame limit is
// 66150 device frames.
constexpr double kRate = 44100.0;   // the null sinks' rate on the private server

// Hands the base fixture the input-channel defaults keys, the same keys RecordingTest clears in
// its SetUp.
class PulseRecordingTest : public test::PulseHardwareTest {
protected:
    PulseRecordingTest() : PulseHardwareTest({"audio.input.channel.left", "audio.input.channel.right"}) {}
};

// Plays 600 Hz left and 900 Hz right into the sink and records the sink's monitor at a document
// rate of half the device rate, so the conversion has to halve the frame count.
TEST_F(PulseRecordingTest, AToneOnTheMonitorIsRecordedAtTheDocumentRateForExactlyTheDuration)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    // Bounds the whole test to 120 s, so a wait that never ends cannot hold up the run.
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("rec"));
    // The monitor source appears separately from the sink, so the test waits for both before it
    // looks either one up.
    ASSERT_TRUE(waitForDevice(sink.sinkUID()));
    ASSERT_TRUE(waitForDevice(sink.monitorUID()));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());
    std::shared_ptr<AudioDevice> input = device(sink.monitorUID());

    // Arguments are rate, left and right frequency, amplitude 0.25 and 441000 frames (10 s). The
    // tone therefore outlasts the 1.5 s recording and the time spent waiting before it.
    auto player = std::make_shared<TonePlayer>(kRate, 600.0, 900.0, 0.25f, static_cast<uint64_t>(kRate * 10));
    output->addPlaybackClient(player);
    // Waits until 0.2 s of tone has been played, so the monitor already carries the signal when
    // recording begins.
    ASSERT_TRUE(mainLoop().runUntil([&] { return player->played.load() > 8820; }, test::kTimeout));

    auto recording = AudioRecordToDocument::initWithDevice(input, 22050.0);
    ASSERT_TRUE(recording);
    // The limit counts device frames: 1.5 × 44100 = 66150 at the device rate.
    recording->setFrameLimit(static_cast<int64_t>(kRate * 1.5));
    ASSERT_TRUE(recording->start());
    // Ends on the recording's own limit flag rather than on a timer, so the frame count below is
    // exact.
    ASSERT_TRUE(mainLoop().runUntil([&] { return recording->frameLimitReached(); }, test::kTimeout));
    recording->stop();
    output->removePlaybackClient(player);

    // 66150 device frames × 22050 / 44100 = 33075 document frames.
    EXPECT_EQ(recording->numFramesRecorded(), 33075) << "1.5 s at 22050 Hz";
    EXPECT_EQ(recording->leftClip()->numFrames(), recording->numFramesRecorded());
    const std::vector<float> left = recording->leftClip()->sampleDataAtOffset(0, recording->leftClip()->numFrames());
    const std::vector<float> right = recording->rightClip()->sampleDataAtOffset(0, recording->rightClip()->numFrames());
    // Arguments are the samples, their frame count, one interleaved channel, channel index 0 and
    // the rate the samples are at.
    const test::Tone l = test::findTone(left.data(), left.size(), 1, 0, 22050.0);
    const test::Tone r = test::findTone(right.data(), right.size(), 1, 0, 22050.0);
    ASSERT_TRUE(l.found);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(l.frequency, 600.0, 10.0);
    EXPECT_NEAR(r.frequency, 900.0, 10.0);
    // A sine of amplitude A has an RMS of A/√2, here 0.25 / 1.414 ≈ 0.177.
    EXPECT_NEAR(l.rms, 0.25 / std::sqrt(2.0), 0.03);
    EXPECT_GT(recording->leftPeak(), 0.2f);
}

TEST_F(PulseRecordingTest, TheCommandLineRecordsTheMonitorIntoAFile)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("clirec"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID()));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());
    // A 700 Hz tone on both channels lasting 20 s, long enough to cover the command's start-up and
    // its 1 s recording.
    auto player = std::make_shared<TonePlayer>(kRate, 700.0, 700.0, 0.25f, static_cast<uint64_t>(kRate * 20));
    output->addPlaybackClient(player);
    ASSERT_TRUE(mainLoop().runUntil([&] { return player->played.load() > 8820; }, test::kTimeout));

    // The process id in the name keeps concurrent runs from writing the same file.
    const std::string path = "/tmp/aurovel_rec_" + std::to_string(getpid()) + ".wav";
    std::string out;
    // -1 means "still running"; the thread overwrites it with the command's exit status.
    std::atomic<int> status{-1};
    // Runs the command on another thread, so this thread can keep running the main loop while the
    // command records.
    std::thread command([&] {
        // timeout 60 kills a hung command, and 2>&1 puts its error text into out for the failure
        // message.
        status = test::runCommand("timeout 60 " + test::shellQuote(AUROVEL_CLI_PATH) + " record " + test::shellQuote(path) +
                                      " --duration 1 --rate 48000 --backend pulse --device " +
                                      test::shellQuote(sink.monitorUID()) + " 2>&1",
                                  &out);
    });
    // The 90 s bound is longer than the command's own 60 s timeout. The result is not asserted
    // here because the status is checked after the join.
    mainLoop().runUntil([&] { return status.load() != -1; }, 90.0);
    command.join();
    output->removePlaybackClient(player);
    ASSERT_EQ(status.load(), 0) << out;

    SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(path, {}, &error)) << error;
    EXPECT_EQ(document.sampleRate(), 48000.0);
    EXPECT_EQ(document.countOfTracks(), 2u);
    // 1 s × 48000 Hz.
    EXPECT_EQ(document.numFrames(), 48000) << "duration x rate";
    // findTone is given a single channel with a stride of 1, so it reads the returned samples as
    // one channel.
    auto samples = document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), 0);
    ASSERT_TRUE(samples);
    const test::Tone tone = test::findTone(samples->data(), samples->size(), 1, 0, 48000.0);
    ASSERT_TRUE(tone.found);
    EXPECT_NEAR(tone.frequency, 700.0, 10.0);
    document.stopCaches();
    ::unlink(path.c_str());
}

TEST(RecordCommandTest, RecordsTheNullDeviceForTheDurationAndRefusesBadArguments)
{
    const std::string path = "/tmp/aurovel_recnull_" + std::to_string(getpid()) + ".wav";
    std::string out;
    ASSERT_EQ(test::runCommand("timeout 60 " + test::shellQuote(AUROVEL_CLI_PATH) + " record " + test::shellQuote(path) +
                                   " --duration 0.25 --rate 22050 --backend null 2>&1",
                               &out),
              0)
        << out;
    SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(path, {}, &error)) << error;
    // 0.25 × 22050 = 5512.5, which comes out as 5513.
    EXPECT_EQ(document.numFrames(), 5513) << "0.25 s x 22050 Hz, rounded";
    document.stopCaches();
    ::unlink(path.c_str());
    // Without --duration the command must refuse with exit status 2. No timeout wrapper is needed
    // because it exits before recording.
    EXPECT_EQ(test::runCommand(test::shellQuote(AUROVEL_CLI_PATH) + " record " + test::shellQuote(path) +
                                   " --backend null 2>&1",
                               &out),
              2)
        << "no duration: " << out;
}

} // namespace
} // namespace aurovel
