// Level-triggered recording from the private sound server: silence, a tone burst
// and silence again are played into a null sink with paplay while a document
// records the sink's monitor, starting on the level, pausing in the silence and
// stopping after it. The take holds the burst and little else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../pulse/PulseTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/AutoRecord.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "platform/pulse/PulseAudioBackend.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {
namespace {

using test::LoadedSink;
using test::mainLoop;

constexpr double kRate = 44100.0;
constexpr double kBurstSeconds = 1.0;
constexpr double kTone = 440.0;
// Peak of half full scale, so the burst's sine has an RMS of 0.5/√2 ≈ 0.354, the value the tone
// checks below compare against.
constexpr float kAmplitude = 0.5f;   // -6 dB

// A 16-bit stereo WAVE file: `before` seconds of silence, the burst, `after` seconds of silence.
bool writeBurst(const std::string& path, double before, double after)
{
    std::vector<int16_t> samples;
    // Appends zeroed interleaved frames, two samples per frame: 2.5 s becomes 2 × 110250 = 220500
    // samples.
    auto silence = [&](double seconds) { samples.resize(samples.size() + 2 * static_cast<size_t>(seconds * kRate), 0); };
    silence(before);
    // 44100 frames of tone.
    const auto burst = static_cast<size_t>(kBurstSeconds * kRate);
    for (size_t i = 0; i < burst; ++i) {
        // Peaks near ±16384 after rounding; the same value goes to the left and the right sample,
        // so both channels are identical.
        const auto s = static_cast<int16_t>(std::lround(32767.0 * kAmplitude * std::sin(2.0 * M_PI * kTone * i / kRate)));
        samples.push_back(s);
        samples.push_back(s);
    }
    silence(after);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // Each helper writes the integer's bytes in host byte order.
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    // Data chunk size: two bytes per sample, so with 1 s before and 2.5 s after, 4.5 s × 44100 × 2
    // × 2 gives 793800 bytes.
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    // RIFF size counts everything after this field: "WAVE" (4), the fmt header and body (8 + 16)
    // and the data header (8), giving 36 plus the data.
    put32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    // A 16-byte fmt body: PCM format 1, then two channels.
    put32(16);
    put16(1);
    put16(2);
    put32(static_cast<uint32_t>(kRate));
    // Byte rate is the rate times the block alignment of 4 (two channels of two bytes), 176400.
    put32(static_cast<uint32_t>(kRate) * 4);
    put16(4);
    put16(16);
    std::fwrite("data", 1, 4, file);
    put32(bytes);
    std::fwrite(samples.data(), 2, samples.size(), file);
    // Only the open and the close decide the result, and the close also flushes the buffered
    // writes.
    return std::fclose(file) == 0;
}

TEST(PulseAutoRecordTest, ABurstBetweenSilencesIsRecordedFromItsStartToJustAfterItsEnd)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    if (!test::toolAvailable("paplay")) GTEST_SKIP() << "paplay is not installed";
    // Bounds the whole test, including the 60 s waits below.
    test::Watchdog watchdog(120.0);
    // Drains main-loop work left by earlier tests before any device is touched.
    mainLoop().processPending();
    // Drops any stored input-channel choice so no earlier run affects which channels are recorded.
    Defaults::standard().removeObjectForKey("audio.input.channel.left");
    Defaults::standard().removeObjectForKey("audio.input.channel.right");

    auto backend = std::make_unique<PulseAudioBackend>();
    ASSERT_TRUE(backend->isAvailable());
    AudioHardware hardware(std::move(backend));
    LoadedSink sink(test::uniqueName("auto"));
    // The monitor shows up after the sink is loaded, so the loop runs until the hardware lists it.
    ASSERT_TRUE(mainLoop().runUntil([&] { return hardware.deviceForUniqueIdentifier(sink.monitorUID()) != nullptr; },
                                    test::kTimeout));
    hardware.setInputDevice(hardware.deviceForUniqueIdentifier(sink.monitorUID()));

    // The process id keeps parallel runs from sharing one file.
    const std::string path = "/tmp/aurovel_burst_" + std::to_string(getpid()) + ".wav";
    // The 2.5 s tail outlasts the 1 s stop silence, so the recording stops before paplay finishes.
    ASSERT_TRUE(writeBurst(path, 1.0, 2.5));

    auto settings = std::make_shared<AutoRecord>();
    settings->setStartMode(AutoRecord::kStartOnLevel);
    // The burst's -6 dB peak is well above this start level, and plain silence stays below it.
    settings->setStartLevel(-30.0f);
    // Half a second kept from before the trigger, which is why the tone is expected to start 22050
    // frames into the take.
    settings->setPreRollSeconds(0.5f);
    settings->setPauseMode(AutoRecord::kPauseOnSilence);
    settings->setPauseLevel(-40.0f);
    settings->setPauseSeconds(0.2f);
    settings->setStopMode(AutoRecord::kStopOnSilence);
    settings->setStopLevel(-40.0f);
    settings->setStopSeconds(1.0f);
    {
        SoundDocument document;
        SoundDocumentTransport::of(document).setAudioHardware(&hardware);
        SoundDocumentTransport::of(document).setAutoRecord(settings);
        // With a level start mode, the transport arms the recorder but stays paused until the
        // level is reached.
        SoundDocumentTransport::of(document).recordFrom(0.0, 0.0, 0);
        ASSERT_TRUE(SoundDocumentTransport::of(document).recorder());
        EXPECT_TRUE(SoundDocumentTransport::of(document).isPaused()) << "waiting for the level";

        std::atomic<int> status{-1};
        std::string out;
        // runCommand blocks, so paplay runs on its own thread while the main loop keeps serving
        // the recorder; -1 marks "not finished".
        std::thread play([&] {
            status = test::runCommand("timeout 60 paplay --device=" + test::shellQuote(sink.name()) + " " +
                                          test::shellQuote(path) + " 2>&1",
                                      &out);
        });
        // The transport drops its recorder once the stop silence has ended the take.
        const bool stopped = mainLoop().runUntil([&] { return !SoundDocumentTransport::of(document).recorder(); }, 60.0);
        // paplay may still be playing the tail after the stop, so wait for it too before joining.
        mainLoop().runUntil([&] { return status.load() != -1; }, 60.0);
        play.join();
        ::unlink(path.c_str());
        ASSERT_EQ(status.load(), 0) << out;
        ASSERT_TRUE(stopped) << "the silence after the burst stops the recording";

        const int64_t frames = document.numFrames();
        ::testing::Test::RecordProperty("recordedFrames", std::to_string(frames));
        // At least 1.45 s of frames, 63945.
        EXPECT_GE(frames, static_cast<int64_t>((0.5 + 0.95) * kRate)) << "the pre-roll and the whole burst";
        // At most 1.85 s, 81585 frames, leaving 0.35 s for the level detection around the burst's
        // end.
        EXPECT_LE(frames, static_cast<int64_t>((0.5 + kBurstSeconds + 0.35) * kRate)) << "the burst and little else";
        auto left = document.sampleDataAtOffset(0, static_cast<int32_t>(frames), 0);
        auto right = document.sampleDataAtOffset(0, static_cast<int32_t>(frames), 1);
        ASSERT_TRUE(left && right);
        const test::Tone tone = test::findTone(left->data(), left->size(), 1, 0, kRate);
        ASSERT_TRUE(tone.found);
        // Onset at 22050 frames, give or take 441.
        EXPECT_NEAR(static_cast<double>(tone.first), 0.5 * kRate, 0.01 * kRate) << "half a second of pre-roll, then the burst";
        EXPECT_NEAR(tone.frequency, kTone, 5.0);
        EXPECT_NEAR(tone.rms, kAmplitude / std::sqrt(2.0), 0.03);
        EXPECT_GE(static_cast<double>(tone.activeFrames()), 0.95 * kRate);
        // The two channels were written identically, so their RMS must agree within 0.01.
        EXPECT_NEAR(test::findTone(right->data(), right->size(), 1, 0, kRate).rms, tone.rms, 0.01);
        // The whole take is one undoable action.
        EXPECT_EQ(document.undoManager().undoActionName(), "Recording");
        document.stopCaches();
    }
    mainLoop().processPending();
}

TEST(PulseAutoRecordTest, TheCommandLineRecordsTheBurstOnLevelAndStopsAfterTheSilence)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    if (!test::toolAvailable("paplay")) GTEST_SKIP() << "paplay is not installed";
    // Longer than the command's 90 s timeout, so a hung command is cut off by timeout first.
    test::Watchdog watchdog(150.0);
    mainLoop().processPending();
    LoadedSink sink(test::uniqueName("autocli"));
    ASSERT_TRUE(sink.loaded());
    const std::string burst = "/tmp/aurovel_cliburst_" + std::to_string(getpid()) + ".wav";
    const std::string take = "/tmp/aurovel_clitake_" + std::to_string(getpid()) + ".wav";
    // Silence enough for the command to be listening before the burst.
    ASSERT_TRUE(writeBurst(burst, 4.0, 2.5));

    std::string recordOut;
    // The command listens on the monitor while paplay plays on this thread; with no pre-roll, the
    // take should hold only the burst.
    std::thread command([&] {
        test::runCommand("timeout 90 " + test::shellQuote(AUROVEL_CLI_PATH) + " record " + test::shellQuote(take) +
                             " --auto --backend pulse --device " + test::shellQuote(sink.monitorUID()) +
                             " --start-level -30 --pre-roll 0 --pause-silence 0.2 --silence-level -40 --stop-silence 1 2>&1",
                         &recordOut);
    });
    std::string playOut;
    const int played = test::runCommand("timeout 60 paplay --device=" + test::shellQuote(sink.name()) + " " +
                                            test::shellQuote(burst) + " 2>&1",
                                        &playOut);
    // The command returns once its 1 s stop silence has passed, or when timeout kills it.
    command.join();
    ::unlink(burst.c_str());
    ASSERT_EQ(played, 0) << playOut;

    SoundDocument document;
    std::string error;
    // On failure the command's own output is shown with the read error.
    ASSERT_TRUE(document.readFromFile(take, {}, &error)) << error << "\n" << recordOut;
    ::unlink(take.c_str());
    const int64_t frames = document.numFrames();
    // Between 41895 and 59535 frames: the burst, plus at most 0.35 s.
    EXPECT_GE(frames, static_cast<int64_t>(0.95 * kRate));
    EXPECT_LE(frames, static_cast<int64_t>((kBurstSeconds + 0.35) * kRate));
    auto left = document.sampleDataAtOffset(0, static_cast<int32_t>(frames), 0);
    ASSERT_TRUE(left);
    const test::Tone tone = test::findTone(left->data(), left->size(), 1, 0, kRate);
    ASSERT_TRUE(tone.found);
    EXPECT_NEAR(tone.frequency, kTone, 5.0);
    EXPECT_NEAR(tone.rms, kAmplitude / std::sqrt(2.0), 0.03);
    document.stopCaches();
}

} // namespace
} // namespace aurovel
