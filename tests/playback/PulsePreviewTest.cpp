// Effect previews against the private sound server: the effect's output is heard
// on the sink's monitor at the effect's level, a stop in the middle silences it
// and leaves the effect usable, and the command-line preview does the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "../pulse/PulseTestSupport.h"
#include "DocumentBuilder.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/AmplifyVolume.h"
#include "filters/DocumentFilterController.h"
#include "filters/ToneGenerator.h"
#include "foundation/Defaults.h"
#include "platform/pulse/PulseAudioBackend.h"
#include "values/SoundSelection.h"

namespace aurovel {
namespace {

using test::CapturingRecorder;
using test::LoadedSink;
using test::mainLoop;

constexpr double kRate = 44100.0;   // the null sinks' rate on the private server
constexpr double kStartAllowance = 2205.0;

// A mono document of a 441 Hz sine made by the tone generator.
std::shared_ptr<SoundDocument> generatedToneDocument(double seconds, double decibels)
{
    ToneGenerator generator(nullptr, kRate);
    EXPECT_TRUE(generator.addTone(static_cast<int64_t>(seconds * kRate), decibels, 441.0, ToneGenerator::kSine));
    generator.clip()->finalize();
    return test::documentWithClips({generator.clip()}, kRate, test::Caches::Off);
}

SoundSelection whole(const SoundDocument& document)
{
    return {0.0, document.totalTime(), 0, static_cast<int32_t>(document.countOfTracks())};
}

class PulsePreviewTest : public test::PulseHardwareTest {
protected:
    PulsePreviewTest()
        : PulseHardwareTest({"playbackVolume", "audio.output.channel.left", "audio.output.channel.right"})
    {
    }
    // Connects, loads a sink and starts recording its monitor.
    bool prepare(const std::string& name)
    {
        if (!connect()) return false;
        sink = std::make_unique<LoadedSink>(test::uniqueName(name));
        if (!mainLoop().runUntil([&] { return device(sink->sinkUID()) && device(sink->monitorUID()); }, test::kTimeout))
            return false;
        output = device(sink->sinkUID());
        input = device(sink->monitorUID());
        recorder = std::make_shared<CapturingRecorder>(static_cast<size_t>(kRate * 40));
        input->addRecordingClient(recorder);
        return mainLoop().runUntil([&] { return recorder->cycles.load() > 0; }, test::kTimeout);
    }
    void finish()
    {
        if (input && recorder) input->removeRecordingClient(recorder);
    }
    // Records until a tone has been heard and followed by half a second of silence.
    test::Tone listen(uint32_t channel)
    {
        test::Tone heard;
        mainLoop().runUntil(
            [&] {
                heard = test::findTone(recorder->samples(), recorder->frames(), 2, channel, kRate);
                return heard.found && heard.trailingFrames > 22050;
            },
            test::kTimeout);
        return heard;
    }

    std::unique_ptr<LoadedSink> sink;
    std::shared_ptr<AudioDevice> output;
    std::shared_ptr<AudioDevice> input;
    std::shared_ptr<CapturingRecorder> recorder;
};

TEST_F(PulsePreviewTest, ThePreviewIsHeardAtTheEffectsLevelAndEndsByItself)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(prepare("preview"));
    auto document = generatedToneDocument(1.0, -3.0);
    AmplifyVolume amplify;
    ASSERT_TRUE(amplify.setDecibels(-6.0));
    amplify.setSource(std::make_shared<DocumentSource>(document, whole(*document)));
    ASSERT_TRUE(amplify.startPreview(output));
    ASSERT_TRUE(mainLoop().runUntil([&] { return !amplify.isPreviewing(); }, test::kTimeout))
        << "the preview ends by itself";
    const test::Tone left = listen(0);
    const test::Tone right = test::findTone(recorder->samples(), recorder->frames(), 2, 1, kRate);
    finish();
    // A centred mono track at -3 dB through -6 dB: a sine of peak 10^(-9/20) on both sides.
    const double rms = std::pow(10.0, -9.0 / 20.0) / std::sqrt(2.0);
    for (const test::Tone& heard : {left, right}) {
        ASSERT_TRUE(heard.found);
        EXPECT_NEAR(heard.frequency, 441.0, 10.0);
        EXPECT_NEAR(heard.rms, rms, 0.03 * rms);
        EXPECT_NEAR(static_cast<double>(heard.activeFrames()), kRate, kStartAllowance + 100.0);
    }
    EXPECT_FALSE(document->undoManager().canUndo()) << "a preview never edits";
}

TEST_F(PulsePreviewTest, StopDuringPlaySilencesItAndLeavesTheEffectUsable)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(prepare("previewstop"));
    auto document = generatedToneDocument(20.0, -6.0);
    AmplifyVolume amplify;
    amplify.setSource(std::make_shared<DocumentSource>(document, whole(*document)));
    ASSERT_TRUE(amplify.startPreview(output));
    // Stop once the tone has been heard for a while.
    ASSERT_TRUE(mainLoop().runUntil(
        [&] {
            const test::Tone t = test::findTone(recorder->samples(), recorder->frames(), 2, 0, kRate);
            return t.found && t.activeFrames() > 11025;
        },
        test::kTimeout));
    // A change of the gain while the preview plays is heard once the buffered
    // frames have been played.
    ASSERT_TRUE(amplify.setDecibels(-20.0));
    const double quiet = std::pow(10.0, -26.0 / 20.0);
    EXPECT_TRUE(mainLoop().runUntil(
        [&] {
            const size_t frames = recorder->frames();
            if (frames < 4410) return false;
            float peak = 0.0f;
            for (size_t i = frames - 4410; i < frames; ++i) peak = std::max(peak, std::fabs(recorder->samples()[2 * i]));
            return std::fabs(peak - quiet) < 0.1 * quiet;
        },
        test::kTimeout))
        << "the new gain is heard";
    const size_t heardBeforeStop = recorder->frames();
    amplify.stopPreview();   // the watchdog fails the test if this hangs
    EXPECT_FALSE(amplify.isPreviewing());
    EXPECT_EQ(amplify.previewPlayer(), nullptr);
    const test::Tone heard = listen(0);
    finish();
    ASSERT_TRUE(heard.found);
    // Only what was already on its way to the monitor (well under two seconds of
    // buffers) follows the stop, however long a loaded machine took to get there.
    EXPECT_LT(static_cast<double>(heard.last), static_cast<double>(heardBeforeStop) + 2.0 * kRate)
        << "the tone stops with the preview";
    EXPECT_LT(static_cast<double>(heard.activeFrames()), 15.0 * kRate) << "the tone stopped long before its end";

    // The effect runs on this thread, and previews again.
    DocumentFilterController controller(document);
    amplify.setSource(std::make_shared<DocumentSource>(document, SoundSelection{0.0, 0.5, 0, 1}));
    ASSERT_TRUE(amplify.setDecibels(-6.0));
    ASSERT_EQ(amplify.performWithController(controller), Filter::Outcome::Applied);
    const auto samples = document->sampleDataAtOffset(0, 100, 0);
    ASSERT_TRUE(samples);
    EXPECT_NEAR((*samples)[25], std::pow(10.0, -12.0 / 20.0), 1e-5);
    ASSERT_TRUE(amplify.startPreview(output));
    amplify.stopPreview();
}

TEST_F(PulsePreviewTest, TheCommandLinePreviewPlaysTheEffectOnTheChosenSinkAndReturns)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    test::Watchdog watchdog(120.0);
    ASSERT_TRUE(prepare("clipreview"));
    test::TempDir dir;
    const std::string path = dir.file("tone.wav");
    const std::string cli = test::shellQuote(AUROVEL_CLI_PATH);
    std::string out;
    ASSERT_EQ(test::runCommand(cli + " generate " + test::shellQuote(path) +
                                   " --tone --frequency 441 --amplitude -3 --duration 2 --channels 1 --bits 24 2>&1",
                               &out),
              0)
        << out;
    // The command plays 0.5 s to 1.25 s; the test keeps running its loop (the
    // recorder's snapshots are released there) while the command runs.
    std::atomic<int> status{-1};
    std::thread command([&] {
        status = test::runCommand("timeout 60 " + cli + " apply " + test::shellQuote(path) +
                                      " --effect AmplifyVolume --set Gain=-6 --preview --start 0.5 --end 1.25"
                                      " --backend pulse --device " +
                                      test::shellQuote(sink->sinkUID()) + " 2>&1",
                                  &out);
    });
    mainLoop().runUntil([&] { return status.load() != -1; }, 90.0);
    command.join();
    EXPECT_EQ(status.load(), 0) << out;
    const test::Tone heard = listen(1);
    finish();
    ASSERT_TRUE(heard.found);
    EXPECT_NEAR(heard.frequency, 441.0, 10.0);
    const double rms = std::pow(10.0, -9.0 / 20.0) / std::sqrt(2.0);
    EXPECT_NEAR(heard.rms, rms, 0.03 * rms);
    EXPECT_NEAR(static_cast<double>(heard.activeFrames()), 0.75 * kRate, kStartAllowance + 100.0);
}

} // namespace
} // namespace aurovel
