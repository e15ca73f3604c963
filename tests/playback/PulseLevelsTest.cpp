// The input meter and the automated-recording sheet's settings against the
// private sound server: a tone played into a null sink shows on a meter of its
// monitor, and a recording armed through the sheet's fields starts on the tone's
// level and stops after the silence that follows it; and what the record button
// does records a tone another program plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "../pulse/PulseTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/AudioMonitor.h"
#include "dialogs/AutoRecordForm.h"
#include "document/SoundDocument.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/AutoRecord.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {
namespace {

using test::LoadedSink;
using test::mainLoop;
using test::TonePlayer;

constexpr double kRate = 44100.0;

class PulseLevelsTest : public test::PulseHardwareTest {
protected:
    // Hands the base fixture the same two input-channel default keys that the first auto-record
    // test removes by hand.
    PulseLevelsTest() : PulseHardwareTest({"audio.input.channel.left", "audio.input.channel.right"}) {}
};

TEST_F(PulseLevelsTest, TheMeterOfTheSinkMonitorShowsThePlayedTone)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(60.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("meter"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID()));
    ASSERT_TRUE(waitForDevice(sink.monitorUID()));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());

    // The meter runs on the monitor of the sink that the player feeds.
    auto monitor = std::make_shared<AudioMonitor>(device(sink.monitorUID()));
    ASSERT_TRUE(monitor->start());
    // Amplitude 0.5 for 441000 frames, ten seconds, far longer than the meter wait.
    auto player = std::make_shared<TonePlayer>(kRate, 500.0, 750.0, 0.5f, static_cast<uint64_t>(kRate * 10));
    output->addPlaybackClient(player);
    // Both peaks must reach 90 % of the 0.5 amplitude; the checks that follow cap them at 0.52.
    ASSERT_TRUE(mainLoop().runUntil([&] { return monitor->leftPeak() > 0.45f && monitor->rightPeak() > 0.45f; },
                                    test::kTimeout));
    EXPECT_LT(monitor->leftPeak(), 0.52f);
    EXPECT_LT(monitor->rightPeak(), 0.52f);

    // Silence again: after a reset the peaks stay near zero.
    output->removePlaybackClient(player);
    // A predicate that never holds turns runUntil into a 0.5 s wait that still runs the loop, so
    // the buffered tone drains before the reset.
    mainLoop().runUntil([] { return false; }, 0.5);
    monitor->resetPeaks();
    // Lets new peaks build from silence alone before they are read.
    mainLoop().runUntil([] { return false; }, 0.3);
    EXPECT_LT(monitor->leftPeak(), 0.01f);
    EXPECT_LT(monitor->rightPeak(), 0.01f);
    monitor->stop();
}

TEST_F(PulseLevelsTest, ARecordingArmedByTheSheetStartsOnTheLevelAndStopsAfterTheSilence)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(90.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("armed"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID()));
    ASSERT_TRUE(waitForDevice(sink.monitorUID()));
    hardware->setInputDevice(device(sink.monitorUID()));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());

    {
        SoundDocument document;
        SoundDocumentTransport& transport = SoundDocumentTransport::of(document);
        transport.setAudioHardware(hardware.get());

        // What the user types into the sheet: start above -30 dB, pause after
        // 0.2 s below -40 dB, stop after 1 s below -40 dB.
        const AutoRecord previous;
        AutoRecordFields fields = AutoRecordForm::fieldsWithSettings(previous, document.sampleRate());
        fields.startMode = AutoRecord::kStartOnLevel;
        fields.startLevel = "-30";
        fields.preRoll = "0";
        fields.pauseMode = AutoRecord::kPauseOnSilence;
        fields.pauseLevel = "-40";
        fields.pauseSeconds = "0.2";
        fields.stopMode = AutoRecord::kStopOnSilence;
        fields.stopLevel = "-40";
        fields.stopSeconds = "1";
        // The transport is handed to complete, and no setAutoRecord call follows, so the armed
        // settings reach the transport through this call; a null settings pointer comes with a
        // message.
        const AutoRecordForm::Result armed = AutoRecordForm::complete(fields, previous, document.sampleRate(), transport);
        ASSERT_TRUE(armed.settings) << armed.message;

        transport.recordFrom(0.0, 0.0, 0);
        ASSERT_TRUE(transport.recorder());
        EXPECT_TRUE(transport.isPaused()) << "waiting for the level";
        // Half a second of silence is not recorded.
        mainLoop().runUntil([] { return false; }, 0.5);
        EXPECT_TRUE(transport.isPaused());

        // One second of 440 Hz at amplitude 0.5, far above the start level.
        auto burst = std::make_shared<TonePlayer>(kRate, 440.0, 440.0, 0.5f, static_cast<uint64_t>(kRate));
        output->addPlaybackClient(burst);
        // The take ends 1 s after the burst drops below -40 dB; 30 s is the limit.
        ASSERT_TRUE(mainLoop().runUntil([&] { return !transport.recorder(); }, 30.0))
            << "the silence after the burst stops the recording";
        output->removePlaybackClient(burst);

        const int64_t frames = document.numFrames();
        // With no pre-roll, 39690 to 61740 frames: the burst and some detection slack.
        EXPECT_GE(frames, static_cast<int64_t>(0.9 * kRate)) << "the burst";
        EXPECT_LE(frames, static_cast<int64_t>(1.4 * kRate)) << "the burst and little else";
        auto left = document.sampleDataAtOffset(0, static_cast<int32_t>(frames), 0);
        ASSERT_TRUE(left);
        const test::Tone tone = test::findTone(left->data(), left->size(), 1, 0, kRate);
        ASSERT_TRUE(tone.found);
        EXPECT_NEAR(tone.frequency, 440.0, 5.0);
        EXPECT_EQ(document.undoManager().undoActionName(), "Recording");
        document.stopCaches();
    }
    mainLoop().processPending();
}

} // namespace
} // namespace aurovel

namespace aurovel {
namespace {

// What the window's record button does (the document's transport recording at
// the cursor), with the sound coming from another program: paplay.
TEST_F(PulseLevelsTest, TheRecordButtonsRecordingOfAToneFromPaplayKeepsItsPitchAndLength)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    if (!test::toolAvailable("paplay") || !test::toolAvailable("sox")) GTEST_SKIP() << "paplay and sox are needed";
    test::Watchdog watchdog(90.0);
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("paplay"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID()));
    ASSERT_TRUE(waitForDevice(sink.monitorUID()));
    // The monitor of the sink paplay plays into is recorded.
    hardware->setInputDevice(device(sink.monitorUID()));
    test::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    // 1.5 s of stereo 660 Hz at -6 dB, a peak of about 0.5, as 16-bit samples at 44100 Hz.
    ASSERT_EQ(test::runCommand("sox -n -r 44100 -c 2 -b 16 " + test::shellQuote(tone) + " synth 1.5 sine 660 gain -6"), 0);

    {
        SoundDocument document;
        SoundDocumentTransport& transport = SoundDocumentTransport::of(document);
        transport.setAudioHardware(hardware.get());
        // No auto-record settings are set here, so the take is stopped by hand below.
        transport.recordFrom(0.0, 0.0, 0);
        ASSERT_TRUE(transport.recorder());
        std::atomic<int> status{-1};
        std::thread play([&] {
            status = test::runCommand("timeout 30 paplay -d " + test::shellQuote(sink.name()) + " " + test::shellQuote(tone));
        });
        // The loop keeps running for the recorder while paplay plays on its thread.
        mainLoop().runUntil([&] { return status.load() != -1; }, 40.0);
        play.join();
        ASSERT_EQ(status.load(), 0) << "paplay";
        mainLoop().runUntil([] { return false; }, 0.3);   // the tone's tail reaches the monitor
        transport.stopSound();
        // The recorder is only released after stopSound, so the loop runs until it is gone.
        ASSERT_TRUE(mainLoop().runUntil([&] { return !transport.recorder(); }, 10.0));

        const int64_t frames = document.numFrames();
        // At least the 66150 frames that were played.
        EXPECT_GE(frames, static_cast<int64_t>(1.5 * kRate)) << "everything played was recorded";
        auto left = document.sampleDataAtOffset(0, static_cast<int32_t>(frames), 0);
        ASSERT_TRUE(left);
        const test::Tone heard = test::findTone(left->data(), left->size(), 1, 0, kRate);
        ASSERT_TRUE(heard.found);
        EXPECT_NEAR(heard.frequency, 660.0, 5.0);
        // The active length must be within 8820 frames of 66150.
        EXPECT_NEAR(static_cast<double>(heard.activeFrames()), 1.5 * kRate, 0.2 * kRate) << "the tone's length";
        EXPECT_NEAR(heard.rms, 0.5 / std::sqrt(2.0), 0.05);
        EXPECT_EQ(document.undoManager().undoActionName(), "Recording");
        document.stopCaches();
    }
    mainLoop().processPending();
}

} // namespace
} // namespace aurovel
