// Players against the private sound server: a document played into a null sink
// is recorded from its monitor at the right pitch and length; the command-line
// player does the same, and returns by itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>

#include "../pulse/PulseTestSupport.h"
#include "PlaybackFixtures.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioPlayFromFile.h"
#include "values/SoundSelection.h"
#include "foundation/Defaults.h"
#include "platform/pulse/PulseAudioBackend.h"
#include "values/SoundSelection.h"

namespace aurovel {
namespace {

using test::CapturingRecorder;
using test::LoadedSink;
using test::mainLoop;
using test::NotificationRecorder;

constexpr double kRate = 44100.0;   // the null sinks' rate on the private server
// A monitor may miss up to 50 ms at the start of a stream joining a running sink.
constexpr double kStartAllowance = 2205.0;

class PulsePlaybackTest : public test::PulseHardwareTest {
protected:
    PulsePlaybackTest() : PulseHardwareTest({"audio.output.channel.left", "audio.output.channel.right"}) {}
    // Records the sink's monitor until a tone has been heard and followed by
    // half a second of silence.
    test::Tone listen(CapturingRecorder& recorder, uint32_t channel)
    {
        test::Tone heard;
        mainLoop().runUntil(
            [&] {
                heard = test::findTone(recorder.samples(), recorder.frames(), 2, channel, kRate);
                return heard.found && heard.trailingFrames > 22050;
            },
            test::kTimeout);
        return heard;
    }
};

TEST_F(PulsePlaybackTest, ADocumentAtAnotherRateIsHeardOnTheMonitorAtItsPitchAndLengthAndStopsByItself)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("play"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID()));
    ASSERT_TRUE(waitForDevice(sink.monitorUID()));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());
    std::shared_ptr<AudioDevice> input = device(sink.monitorUID());

    auto recorder = std::make_shared<CapturingRecorder>(static_cast<size_t>(kRate * 20));
    input->addRecordingClient(recorder);
    ASSERT_TRUE(mainLoop().runUntil([&] { return recorder->cycles.load() > 0; }, test::kTimeout));

    NotificationRecorder notes({"playbackDidStop"});
    auto document = test::toneDocument(523.0, 22050.0, 22050);   // one second
    auto player = AudioPlayFromFile::initWithDocument(document, output);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->playSelection({0.0, 1.0, 0, 2}, 0.0, false));
    ASSERT_TRUE(mainLoop().runUntil([&] { return notes.count("playbackDidStop") > 0; }, test::kTimeout))
        << "playback ends by itself";
    EXPECT_FALSE(player->isPlaying());
    const test::Tone heard = listen(*recorder, 0);
    input->removeRecordingClient(recorder);
    EXPECT_EQ(notes.count("playbackDidStop"), 1);
    EXPECT_TRUE(notes.entries()[0].onMainThread);
    ASSERT_TRUE(heard.found);
    EXPECT_NEAR(heard.frequency, 523.0, 10.0);
    EXPECT_NEAR(static_cast<double>(heard.activeFrames()), kRate, kStartAllowance + 100.0);
}

TEST_F(PulsePlaybackTest, TheCommandLinePlaysAFileIntoTheChosenSinkAndReturns)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("cliplay"));
    ASSERT_TRUE(waitForDevice(sink.monitorUID()));
    std::shared_ptr<AudioDevice> input = device(sink.monitorUID());
    auto recorder = std::make_shared<CapturingRecorder>(static_cast<size_t>(kRate * 20));
    input->addRecordingClient(recorder);
    ASSERT_TRUE(mainLoop().runUntil([&] { return recorder->cycles.load() > 0; }, test::kTimeout));

    const std::string path = "/tmp/aurovel_play_" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(test::writeToneWave(path, 440.0, 44100.0, 88200, 2, 0.3));
    std::string out;
    // The command plays from 0.5 s to 1.25 s of the file; the test keeps running its loop
    // (the recorder's snapshots are released there) while the command runs.
    std::atomic<int> status{-1};
    std::thread command([&] {
        status = test::runCommand("timeout 60 " + test::shellQuote(AUROVEL_CLI_PATH) + " play " + test::shellQuote(path) +
                                      " --start 0.5 --end 1.25 --backend pulse --device " + test::shellQuote(sink.sinkUID()) +
                                      " 2>&1",
                                  &out);
    });
    mainLoop().runUntil([&] { return status.load() != -1; }, 90.0);
    command.join();
    EXPECT_EQ(status.load(), 0) << out;
    const test::Tone heard = listen(*recorder, 1);
    input->removeRecordingClient(recorder);
    ::unlink(path.c_str());
    ASSERT_TRUE(heard.found);
    EXPECT_NEAR(heard.frequency, 440.0, 10.0);
    EXPECT_NEAR(static_cast<double>(heard.activeFrames()), 0.75 * kRate, kStartAllowance + 100.0);
}

TEST(PlayCommandTest, PlaysOnTheNullBackEndAndReturns)
{
    const std::string path = "/tmp/aurovel_playnull_" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(test::writeToneWave(path, 440.0, 22050.0, 11025, 1, 0.3));
    std::string out;
    const int status = test::runCommand("timeout 60 " + test::shellQuote(AUROVEL_CLI_PATH) + " play " +
                                            test::shellQuote(path) + " --backend null 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(test::runCommand(test::shellQuote(AUROVEL_CLI_PATH) + " play " + test::shellQuote(path) +
                                   " --start 2 --backend null 2>&1",
                               &out),
              0)
        << "a start beyond the end is refused";
    EXPECT_NE(test::runCommand(test::shellQuote(AUROVEL_CLI_PATH) + " play /nonexistent.wav --backend null 2>&1", &out), 0);
    ::unlink(path.c_str());
}

} // namespace
} // namespace aurovel
