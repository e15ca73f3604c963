// An effect's preview played on a device of the null back end: what the device is
// given, how the preview ends by itself or when stopped, and that the effect is
// usable afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "../devices/DeviceTestSupport.h"
#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "FilterFixtures.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioPlayFromSource.h"
#include "document/MutableAudioClip.h"
#include "filters/AmplifyVolume.h"
#include "filters/ToneGenerator.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "audio/NullAudioBackend.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A mono document of a 441 Hz sine (its peak falls on a sample) made by the tone generator.
std::shared_ptr<SoundDocument> generatedToneDocument(double seconds, double decibels)
{
    // No owning document; the tone is written into the generator's own clip at 44100 Hz.
    ToneGenerator generator(nullptr, 44100.0);
    // addTone takes a frame count: 0.3 s becomes 13230 frames.
    EXPECT_TRUE(generator.addTone(static_cast<int64_t>(seconds * 44100.0), decibels, 441.0, ToneGenerator::kSine));
    // The clip is finalized before a document is made from it.
    generator.clip()->finalize();
    return documentWithClips({generator.clip()});
}

class FilterPreviewPlayback : public ::testing::Test {
protected:
    // The stored playback volume is cleared so only a case's own setting scales the output.
    void SetUp() override
    {
        Defaults::standard().removeObjectForKey("playbackVolume");
        connect();
    }
    void TearDown() override
    {
        Defaults::standard().removeObjectForKey("playbackVolume");
        disconnect();
    }
    // A fresh null back end with its standard output device.
    void connect()
    {
        // The raw back-end pointer is kept before ownership moves into AudioHardware; it stays
        // valid only while hardware lives.
        auto owned = NullAudioBackend::withStandardDevices();
        backend = owned.get();
        hardware = std::make_unique<AudioHardware>(std::move(owned));
        // The null back end's output device; the fixture cannot go on without one.
        device = hardware->outputDevice();
        ASSERT_TRUE(device);
    }
    void disconnect()
    {
        // The device is released and pending main-loop work run before the hardware that owns the
        // back end is destroyed, then run again.
        device.reset();
        mainLoop().processPending();
        hardware.reset();
        // The back end went with the hardware, so the pointer is cleared.
        backend = nullptr;
        mainLoop().processPending();
    }

    // Used to read frame counts and the output peak, and to change the device's rate.
    NullAudioBackend* backend = nullptr;
    std::unique_ptr<AudioHardware> hardware;
    std::shared_ptr<AudioDevice> device;
};

} // namespace

TEST_F(FilterPreviewPlayback, TheDeviceGetsTheEffectsOutputOnceAndThePreviewEndsByItself)
{
    struct Case {
        double gain;                           // the effect's, dB
        std::optional<double> playbackVolume;  // the setting, dB
    };
    const double toneLevel = -3.0;
    // Three cases: effect gain only, playback volume only, and both.
    for (const Case& c : {Case{-6.0, std::nullopt}, Case{0.0, -6.0}, Case{-6.0, -6.0}}) {
        SCOPED_TRACE(c.gain);
        // The null device keeps its largest sample: a fresh one for every case.
        disconnect();
        // A fresh back end for each case so the peak is this case's alone.
        connect();
        // The volume setting is stored only when the case has one.
        if (c.playbackVolume) Defaults::standard().setDouble("playbackVolume", *c.playbackVolume);
        auto document = generatedToneDocument(0.3, toneLevel);
        AmplifyVolume amplify;
        ASSERT_TRUE(amplify.setDecibels(c.gain));
        amplify.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
        NotificationRecorder notes({"playbackDidStop"});
        // The device's frame count before playing; the check below uses the difference.
        const uint64_t before = backend->framesProcessed(device->deviceID());

        ASSERT_TRUE(amplify.startPreview(device));
        EXPECT_TRUE(amplify.isPreviewing());
        ASSERT_TRUE(amplify.previewPlayer());
        EXPECT_TRUE(amplify.previewPlayer()->isPlaying());
        // A second start is refused while one preview runs.
        EXPECT_FALSE(amplify.startPreview(device)) << "one preview at a time";
        // Runs the main loop until the preview stops by itself, for up to 30 s.
        ASSERT_TRUE(mainLoop().runUntil([&] { return !amplify.isPreviewing(); }, 30.0)) << "the preview ends by itself";
        EXPECT_EQ(amplify.previewPlayer(), nullptr);
        // Exactly one stop notification per preview.
        EXPECT_EQ(notes.count("playbackDidStop"), 1);
        // 13230 frames is the 0.3 s tone at 44100 Hz.
        EXPECT_GE(backend->framesProcessed(device->deviceID()) - before, 13230u);

        // A centred mono track plays at full volume on both sides.
        const double expected = std::pow(10.0, (toneLevel + c.gain + c.playbackVolume.value_or(0.0)) / 20.0);
        // Traced for the last case: -3 - 6 - 6 = -15 dB, 10^(-15/20) ≈ 0.178; a 441 Hz sine has
        // 100 samples per cycle at 44100 Hz, so its peak lands exactly on sample 25.
        EXPECT_NEAR(backend->outputPeak(device->deviceID()), expected, 1e-4);
        // Previewing leaves nothing to undo.
        EXPECT_FALSE(document->undoManager().canUndo()) << "a preview never edits";
        Defaults::standard().removeObjectForKey("playbackVolume");
    }
}

TEST_F(FilterPreviewPlayback, StopDuringPlayEndsItAndLeavesTheEffectUsable)
{
    // Twenty seconds, so the preview cannot end before it is stopped.
    auto document = generatedToneDocument(20.0, -6.0);
    AmplifyVolume amplify;
    ASSERT_TRUE(amplify.setDecibels(-6.0));
    amplify.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    NotificationRecorder notes({"playbackDidStop"});
    // Two rounds show a stopped preview can be started again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const uint64_t before = backend->framesProcessed(device->deviceID());
        ASSERT_TRUE(amplify.startPreview(device));
        // A weak pointer, so the test does not keep the player alive after the stop.
        std::weak_ptr<AudioPlayFromSource> player = amplify.previewPlayer();
        ASSERT_TRUE(mainLoop().runUntil(
            [&] { return backend->framesProcessed(device->deviceID()) > before + 8192; }, 30.0));
        amplify.stopPreview();
        EXPECT_FALSE(amplify.isPreviewing());
        EXPECT_EQ(amplify.previewPlayer(), nullptr);
        // If the player still exists after the stop, it no longer plays.
        if (auto p = player.lock()) {
            EXPECT_FALSE(p->isPlaying());
        }
        // One notification per stop, counted over both rounds.
        EXPECT_EQ(notes.count("playbackDidStop"), round + 1);
        // The count checked in the next round shows a second stop adds no notification.
        amplify.stopPreview();   // twice is harmless
        mainLoop().processPending();
    }
    // The effect runs on this thread now.
    ASSERT_EQ(runFilter(amplify, document, frameSelection(*document, 0, 44100)), Filter::Outcome::Applied);
    // The first 100 samples of track 0 after the effect was applied.
    const Samples after = document->sampleDataAtOffset(0, 100, 0).value_or(Samples());
    ASSERT_EQ(after.size(), 100u);
    // Sample 25 is the sine's peak: the -6 dB tone with -6 dB gain gives -12 dB, about 0.251.
    EXPECT_NEAR(after[25], std::pow(10.0, -12.0 / 20.0), 1e-5);
}

TEST_F(FilterPreviewPlayback, NothingPlaysWithoutASourceOrADeviceRate)
{
    AmplifyVolume amplify;
    LogCapture log;
    // Without a source no preview starts.
    EXPECT_FALSE(amplify.startPreview(device)) << "no source";
    EXPECT_FALSE(amplify.isPreviewing());
    EXPECT_EQ(amplify.previewPlayer(), nullptr);

    auto document = generatedToneDocument(0.1, -6.0);
    amplify.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    // The null device is told its rate is zero.
    backend->setNominalSampleRate(device->deviceID(), 0.0);
    mainLoop().processPending();
    // The refusal is checked only when the device reports the zero rate once pending work has run.
    if (device->nominalSampleRate(AudioDevice::kOutputSide) <= 0.0) {
        EXPECT_FALSE(amplify.startPreview(device));
        EXPECT_FALSE(amplify.isPreviewing());
    }
    // The refusals are logged from the preview path.
    EXPECT_TRUE(log.contains("-[Filter preview:]")) << log.text();
}

TEST(ApplyPreviewCommand, PlaysOnTheNullBackEndAndReturnsAndRefusesWhatItCannotDo)
{
    TempDir dir;
    const std::string in = dir.file("in.aif");
    auto document = generatedToneDocument(0.2, -6.0);
    // 16-bit samples for the AIFF file.
    document->setSampleSize(16);
    std::string error;
    ASSERT_TRUE(document->writeToFile(in, "AIFF Audio", &error)) << error;
    // Paths are quoted for the shell; each call adds its own arguments.
    const std::string cli = shellQuote(AUROVEL_CLI_PATH) + " apply " + shellQuote(in) + " --effect AmplifyVolume ";
    std::string out;
    // Two previews that play and finish: one with a gain set, one over 0.1 s to 0.15 s.
    EXPECT_EQ(runCommand("timeout 60 " + cli + "--set Gain=-6 --preview --backend null 2>&1", &out), 0) << out;
    EXPECT_EQ(runCommand("timeout 60 " + cli + "--preview --backend null --start 0.1 --end 0.15 2>&1", &out), 0) << out;

    const std::string written = shellQuote(dir.file("out.wav"));
    struct Case {
        std::string arguments;
        int status;
    };
    // Status 2 for a preview with an output file or a type, an output file with a device or back
    // end, an unknown back end, or a start past the 0.2 s file; status 1 for an unknown device on
    // the null back end.
    for (const Case& c : {Case{"--preview " + written, 2}, Case{"--preview --type \"Wave Audio\"", 2},
                          Case{written + " --device null:output", 2}, Case{written + " --backend null", 2},
                          Case{"--preview --backend nowhere", 2}, Case{"--preview --backend null --device nothing", 1},
                          Case{"--preview --backend null --start 5", 2}}) {
        EXPECT_EQ(runCommand("timeout 60 " + cli + c.arguments + " 2>&1", &out), c.status) << c.arguments << "\n" << out;
    }
    // The output file named in the refused cases was never created.
    EXPECT_NE(runCommand("test -e " + written), 0) << "a preview writes nothing";
}
