/*
 * Tests the PulseAudio back end against a private server: device discovery and defaults, hot-plug
 * notifications, gains as channel volumes, real playback and recording, the command line, and the
 * loss and return of a server. Every test first requires the private server through
 * AUROVEL_REQUIRE_PRIVATE_PULSE. Most tests connect the fixture's hardware, load a uniquely named
 * null sink with LoadedSink, wait for its devices and fetch them by the identifiers "sink:<name>"
 * and "source:<name>.monitor". Audio is checked with findTone for pitch and level, and with
 * matchedTail, which must line the recording up with the expected sine back to within
 * kStartAllowance frames of its start.
 */
#include "platform/pulse/PulseAudioBackend.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>

#include "PulseTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "foundation/Defaults.h"

namespace aurovel {
namespace {

using test::CapturingRecorder;
using test::kTimeout;
using test::LoadedSink;
using test::mainLoop;
using test::NotificationRecorder;
using test::TonePlayer;

// The wait loops require more than 8820 frames, 0.2 s at this rate, of silence after a tone.
constexpr double kRate = 44100.0;   // the null sinks' rate on the private server
// A sink's monitor may miss the start of a stream joining a running sink (the
// sink rewinds to mix it in sooner than the monitor can follow); 50 ms at most.
// The same may happen after a stream ran dry under load (see matchedTail).
constexpr size_t kStartAllowance = 2205;

class PulseBackendTest : public test::PulseHardwareTest {
protected:
    // Hands the base fixture the defaults keys that hold the chosen input and output device.
    PulseBackendTest() : PulseHardwareTest({"audio.input.device", "audio.output.device"}) {}
};

// Relies on the server's preconfigured test_out sink. Indexing with 1 - e.side reaches the other
// side, so the two side constants are 0 and 1.
TEST_F(PulseBackendTest, TheNullSinkIsAnOutputDeviceAndItsMonitorAnInputDevice)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    ASSERT_TRUE(connect());
    struct Expect {
        const char* uid;
        int32_t side;
        const char* name;
    };
    const Expect expected[] = {
        {"sink:test_out", AudioDevice::kOutputSide, "Test_Output"},
        {"source:test_out.monitor", AudioDevice::kInputSide, "Monitor of Test_Output"},
    };
    for (const Expect& e : expected) {
        std::shared_ptr<AudioDevice> d = device(e.uid);
        ASSERT_NE(d, nullptr) << e.uid;
        EXPECT_EQ(d->uniqueIdentifier(), std::optional<std::string>(e.uid));
        EXPECT_EQ(d->name(), std::optional<std::string>(e.name));
        EXPECT_TRUE(d->hasStreams(e.side));
        EXPECT_FALSE(d->hasStreams(1 - e.side));
        EXPECT_EQ(d->numberOfChannels(e.side), 2u);
        EXPECT_EQ(d->numberOfChannels(1 - e.side), 0u);
        EXPECT_DOUBLE_EQ(d->nominalSampleRate(e.side), kRate);
        // Asking for a side the device lacks gives -1.0 rather than a rate.
        EXPECT_DOUBLE_EQ(d->nominalSampleRate(1 - e.side), -1.0) << "no rate on a side the device lacks";
        EXPECT_GT(d->bufferFrameSizeChannel(0, e.side), 0u);
        EXPECT_TRUE(d->sources(e.side).empty()) << "a null sink has no ports";
    }
    // The server's defaults are the chosen devices.
    ASSERT_NE(hardware->outputDevice(), nullptr);
    // The server's default sink and default source, test_out and its monitor, become the
    // hardware's chosen output and input.
    EXPECT_EQ(hardware->outputDevice()->uniqueIdentifier(), std::optional<std::string>("sink:test_out"));
    ASSERT_NE(hardware->inputDevice(), nullptr);
    EXPECT_EQ(hardware->inputDevice()->uniqueIdentifier(), std::optional<std::string>("source:test_out.monitor"));
    EXPECT_NE(dynamic_cast<PulseAudioBackend&>(hardware->backend()).serverDescription(), "");
}

// Loading and unloading a sink must each post audioHardwareDidChange on the main thread, with the
// hardware object as sender.
TEST_F(PulseBackendTest, LoadingAndUnloadingASinkIsFollowedOnTheMainThread)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    ASSERT_TRUE(connect());
    NotificationRecorder recorder({"audioHardwareDidChange"});
    auto sink = std::make_unique<LoadedSink>(test::uniqueName("follow"));
    ASSERT_TRUE(sink->loaded());
    // The identifiers are copied here because the test still needs them after the sink is
    // unloaded.
    const std::string sinkUID = sink->sinkUID();
    const std::string monitorUID = sink->monitorUID();
    // The second argument selects what to wait for: true waits for the device to appear, false for
    // it to disappear.
    ASSERT_TRUE(waitForDevice(sinkUID, true));
    ASSERT_TRUE(waitForDevice(monitorUID, true));
    EXPECT_GE(recorder.count("audioHardwareDidChange"), 1);
    for (const auto& entry : recorder.entries()) {
        EXPECT_TRUE(entry.onMainThread);
        EXPECT_EQ(entry.object, hardware.get());
    }
    std::shared_ptr<AudioDevice> output = device(sinkUID);
    EXPECT_EQ(output->name(), std::optional<std::string>(sink->name()));
    bool listedAsOutput = false;
    // Compares shared pointers, so the list must hand out the same object that device() returned.
    for (const auto& d : hardware->listOfOutputDevices()) listedAsOutput |= d == output;
    EXPECT_TRUE(listedAsOutput);

    // Cleared so that the next count covers only the unload.
    recorder.clear();
    sink->unload();
    ASSERT_TRUE(waitForDevice(sinkUID, false));
    ASSERT_TRUE(waitForDevice(monitorUID, false));
    EXPECT_GE(recorder.count("audioHardwareDidChange"), 1);
    EXPECT_EQ(output->name(), std::nullopt) << "the device object stays valid and answers the fallbacks";
}

// For gains, channel 0 acts as a master and channels 1 and 2 as left and right. Channel 3 does not
// exist on a stereo sink, and the output-only device has no input-side gain.
TEST_F(PulseBackendTest, GainsAreTheChannelVolumes)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("gain"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID(), true));
    ASSERT_TRUE(waitForDevice(sink.monitorUID(), true));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());
    std::shared_ptr<AudioDevice> monitor = device(sink.monitorUID());
    const int32_t out = AudioDevice::kOutputSide;
    const int32_t in = AudioDevice::kInputSide;

    EXPECT_TRUE(output->isGainSettableForChannel(0, out));
    EXPECT_TRUE(output->isGainSettableForChannel(2, out));
    EXPECT_FALSE(output->isGainSettableForChannel(3, out));
    EXPECT_FALSE(output->isGainSettableForChannel(0, in));
    EXPECT_NEAR(output->gainForChannel(0, out), 1.0f, 0.001f);

    struct Step {
        float gain;
        uint32_t channel;
        float left;
        float right;
        const char* pactlLeft;    // what the server itself reports afterwards
        const char* pactlRight;
    };
    // Each row sets one gain and gives the expected left and right afterwards. The master always
    // reads back as the louder side.
    const Step steps[] = {
        {0.5f, 0, 0.5f, 0.5f, "50%", "50%"},
        {0.25f, 2, 0.5f, 0.25f, "50%", "25%"},
        {1.0f, 0, 1.0f, 0.5f, "100%", "50%"},   // the master scales and keeps the balance
        {0.0f, 1, 0.0f, 0.5f, "0%", "50%"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(output->setGain(step.gain, step.channel, out), AudioBackend::kNoError);
        EXPECT_NEAR(output->gainForChannel(1, out), step.left, 0.001f);
        EXPECT_NEAR(output->gainForChannel(2, out), step.right, 0.001f);
        EXPECT_NEAR(output->gainForChannel(0, out), std::max(step.left, step.right), 0.001f);
        std::string reported;
        // Asks the server for the sink's volume directly, so the check does not depend on the back
        // end's own view of it.
        ASSERT_EQ(test::runCommand("pactl get-sink-volume " + sink.name(), &reported), 0);
        // Captures the percentage figure for front-left and front-right from pactl's output line.
        const std::regex pattern("front-left: *[0-9]+ */ *([0-9]+%).*front-right: *[0-9]+ */ *([0-9]+%)");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(reported, match, pattern)) << reported;
        EXPECT_EQ(match[1].str(), step.pactlLeft) << reported;
        EXPECT_EQ(match[2].str(), step.pactlRight) << reported;
    }
    // Channel 3 is rejected, as isGainSettableForChannel reported above.
    EXPECT_NE(output->setGain(0.5f, 3, out), AudioBackend::kNoError);

    // An input device's volume changed by someone else is read back and posted.
    NotificationRecorder recorder({"inputGainDidChange"});
    // The monitor's volume is changed outside the back end, through pactl, so only the server's
    // change event can bring it in.
    ASSERT_EQ(test::runCommand("pactl set-source-volume " + sink.name() + ".monitor 30% >/dev/null 2>&1"), 0);
    ASSERT_TRUE(mainLoop().runUntil([&] { return recorder.count("inputGainDidChange") > 0; }, kTimeout));
    EXPECT_EQ(recorder.entries()[0].object, monitor.get());
    EXPECT_TRUE(recorder.entries()[0].onMainThread);
    // Both the left channel and the master must read 30%.
    EXPECT_NEAR(monitor->gainForChannel(1, in), 0.3f, 0.005f);
    EXPECT_NEAR(monitor->gainForChannel(0, in), 0.3f, 0.005f);
}

// Our output device plays a tone into a sink while parecord records the sink's
// monitor: the recording holds the tone, at its frequencies and level, and as
// many frames as were played.
TEST_F(PulseBackendTest, AnOutputCycleDeliversItsFramesToTheSink)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    // A missing tool fails the test rather than skipping it.
    if (!test::toolAvailable("parecord")) FAIL() << "parecord is missing (pulseaudio-utils)";
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("play"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID(), true));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());
    ASSERT_DOUBLE_EQ(output->nominalSampleRate(AudioDevice::kOutputSide), kRate);

    test::TempDir dir;
    const std::string file = dir.file("monitor.raw");
    std::string pidText;
    // parecord runs in the background in the device's format, float32 stereo at 44100 Hz. echo $!
    // prints its process id, which is later needed to stop it.
    ASSERT_EQ(test::runCommand("parecord --latency-msec=20 --raw --format=float32le --channels=2 --rate=44100 -d " +
                                   sink.name() + ".monitor " + test::shellQuote(file) +
                                   " >/dev/null 2>&1 & echo $!",
                               &pidText),
              0);
    const pid_t recorderPid = std::atoi(pidText.c_str());
    ASSERT_GT(recorderPid, 0);
    auto fileSize = [&] {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : size_t(0);
    };
    // The file becomes non-empty only once parecord is writing, so the tone starts after the
    // recording has begun.
    ASSERT_TRUE(mainLoop().runUntil([&] { return fileSize() > 0; }, kTimeout)) << "parecord records nothing";

    // 1.5 s; the periods divide no cycle length, so a lost or repeated cycle shows.
    const uint64_t toneFrames = 66150;
    // 440 Hz left and 1031 Hz right at amplitude 0.5.
    auto player = std::make_shared<TonePlayer>(kRate, 440.0, 1031.0, 0.5f, toneFrames);
    output->addPlaybackClient(player);
    ASSERT_TRUE(output->isRunning());
    // EXPECT rather than ASSERT, so the recording is still analysed if the player falls short.
    EXPECT_TRUE(mainLoop().runUntil([&] { return player->played.load() >= toneFrames; }, kTimeout));

    // Keep recording until the tone and some silence after it are in the file.
    std::vector<float> samples;
    test::Tone left;
    test::Tone right;
    // Re-reads the whole file on every poll. Dividing the byte count by sizeof(float) drops a
    // partly written last sample. The loop stops once both tones are found with more than 0.2 s of
    // recording after them.
    mainLoop().runUntil(
        [&] {
            const std::vector<uint8_t> bytes = test::readFileBytes(file);
            samples.assign(bytes.size() / sizeof(float), 0.0f);
            std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
            // Samples are interleaved stereo, so frames are half the sample count.
            const size_t frames = samples.size() / 2;
            left = test::findTone(samples.data(), frames, 2, 0, kRate);
            right = test::findTone(samples.data(), frames, 2, 1, kRate);
            return left.found && right.found && left.trailingFrames > 8820 && right.trailingFrames > 8820;
        },
        kTimeout);
    output->removePlaybackClient(player);
    // SIGINT ends parecord. kill with signal 0 only probes, and it fails once the process no
    // longer exists.
    kill(recorderPid, SIGINT);
    mainLoop().runUntil([&] { return kill(recorderPid, 0) != 0; }, kTimeout);

    ASSERT_TRUE(left.found && right.found) << "no tone in " << samples.size() / 2 << " recorded frames";
    // The frames played are in the recording, in order, sample for sample, back
    // to the first few tens of milliseconds (see kStartAllowance and matchedTail).
    struct Check {
        const char* channel;
        uint32_t index;
        const test::Tone& tone;
        double frequency;
    };
    const size_t frames = samples.size() / 2;
    for (const Check& c : {Check{"left", 0, left, 440.0}, Check{"right", 1, right, 1031.0}}) {
        // A 2% tolerance, for example ±8.8 Hz at 440 Hz.
        EXPECT_NEAR(c.tone.frequency, c.frequency, c.frequency * 0.02) << c.channel;
        EXPECT_NEAR(c.tone.rms, 0.5 / std::sqrt(2.0), 0.03) << c.channel;
        // The match must reach back to within 2205 frames (50 ms) of the tone's first frame. At
        // least half of the 66150 tone frames must match.
        const test::TailMatch match = test::matchedTail(samples.data(), frames, 2, c.index,
                                                        test::sineSamples(c.frequency, kRate, 0.5f, toneFrames), c.tone);
        EXPECT_LE(match.firstMatched, kStartAllowance)
            << c.channel << ": frames lost, repeated or changed (" << match.matched << " of " << toneFrames
            << " matched back to frame " << match.firstMatched << ")";
        EXPECT_GE(match.matched, toneFrames / 2) << c.channel << ": the stream mostly ran dry";
    }
}

// paplay plays a tone into a sink; our input device on the sink's monitor hands
// it to its recording client, whole.
TEST_F(PulseBackendTest, AnInputDeviceOnTheMonitorReceivesWhatIsPlayed)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    if (!test::toolAvailable("paplay")) FAIL() << "paplay is missing (pulseaudio-utils)";
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("record"));
    ASSERT_TRUE(waitForDevice(sink.monitorUID(), true));
    std::shared_ptr<AudioDevice> input = device(sink.monitorUID());
    ASSERT_DOUBLE_EQ(input->nominalSampleRate(AudioDevice::kInputSide), kRate);

    // One second of 660 Hz on the left and 880 Hz on the right.
    const size_t toneFrames = 44100;
    // Interleaves the two sines into left/right frames, the layout paplay is told to read.
    std::vector<float> tone(toneFrames * 2);
    const std::vector<float> left660 = test::sineSamples(660.0, kRate, 0.5f, toneFrames);
    const std::vector<float> right880 = test::sineSamples(880.0, kRate, 0.5f, toneFrames);
    for (size_t i = 0; i < toneFrames; ++i) {
        tone[i * 2] = left660[i];
        tone[i * 2 + 1] = right880[i];
    }
    test::TempDir dir;
    const std::string file = dir.file("tone.raw");
    std::vector<uint8_t> bytes(tone.size() * sizeof(float));
    std::memcpy(bytes.data(), tone.data(), bytes.size());
    test::writeFileBytes(file, bytes);

    // Capacity for 20 s of frames, far more than the one-second tone and the silence around it.
    auto recorder = std::make_shared<CapturingRecorder>(static_cast<size_t>(kRate * 20));
    input->addRecordingClient(recorder);
    // Waits for the first input cycle, so the monitor stream is running before paplay starts and
    // the tone's start is not lost.
    ASSERT_TRUE(mainLoop().runUntil([&] { return recorder->cycles.load() > 0; }, kTimeout));
    std::string out;
    // paplay runs in the foreground and returns after the whole file has been played.
    ASSERT_EQ(test::runCommand("paplay --latency-msec=20 --raw --format=float32le --channels=2 --rate=44100 -d " +
                                   sink.name() + " " + test::shellQuote(file) + " 2>&1",
                               &out),
              0)
        << out;
    test::Tone left;
    test::Tone right;
    mainLoop().runUntil(
        [&] {
            const size_t frames = recorder->frames();
            left = test::findTone(recorder->samples(), frames, 2, 0, kRate);
            right = test::findTone(recorder->samples(), frames, 2, 1, kRate);
            return left.found && right.found && left.trailingFrames > 8820 && right.trailingFrames > 8820;
        },
        kTimeout);
    input->removeRecordingClient(recorder);
    // Removing the only recording client stops the device.
    EXPECT_FALSE(input->isRunning());

    ASSERT_TRUE(left.found && right.found) << "nothing heard in " << recorder->frames() << " frames";
    struct Check {
        const char* channel;
        uint32_t index;
        const test::Tone& tone;
        double frequency;
    };
    for (const Check& c : {Check{"left", 0, left, 660.0}, Check{"right", 1, right, 880.0}}) {
        EXPECT_NEAR(c.tone.frequency, c.frequency, c.frequency * 0.02) << c.channel;
        EXPECT_NEAR(c.tone.rms, 0.5 / std::sqrt(2.0), 0.03) << c.channel;
        const test::TailMatch match = test::matchedTail(recorder->samples(), recorder->frames(), 2, c.index,
                                                        test::sineSamples(c.frequency, kRate, 0.5f, toneFrames), c.tone);
        EXPECT_LE(match.firstMatched, kStartAllowance)
            << c.channel << ": frames lost, repeated or changed (" << match.matched << " of " << toneFrames
            << " matched back to frame " << match.firstMatched << ")";
        EXPECT_GE(match.matched, toneFrames / 2) << c.channel << ": the stream mostly ran dry";
    }
}

TEST_F(PulseBackendTest, OneDeviceCanPlayWhileAnotherRecordsItsMonitor)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    ASSERT_TRUE(connect());
    LoadedSink sink(test::uniqueName("loop"));
    ASSERT_TRUE(waitForDevice(sink.sinkUID(), true));
    ASSERT_TRUE(waitForDevice(sink.monitorUID(), true));
    std::shared_ptr<AudioDevice> output = device(sink.sinkUID());
    std::shared_ptr<AudioDevice> input = device(sink.monitorUID());

    auto recorder = std::make_shared<CapturingRecorder>(static_cast<size_t>(kRate * 20));
    input->addRecordingClient(recorder);
    ASSERT_TRUE(mainLoop().runUntil([&] { return recorder->cycles.load() > 0; }, kTimeout)) << "recording has begun";
    const uint64_t toneFrames = 22050;
    auto player = std::make_shared<TonePlayer>(kRate, 523.0, 523.0, 0.25f, toneFrames);
    output->addPlaybackClient(player);
    test::Tone heard;
    mainLoop().runUntil(
        [&] {
            heard = test::findTone(recorder->samples(), recorder->frames(), 2, 0, kRate);
            return heard.found && heard.trailingFrames > 8820;
        },
        kTimeout);
    output->removePlaybackClient(player);
    input->removeRecordingClient(recorder);
    ASSERT_TRUE(heard.found);
    EXPECT_NEAR(heard.frequency, 523.0, 10.0);
    EXPECT_NEAR(heard.rms, 0.25 / std::sqrt(2.0), 0.02);
    // Channel 0 only, since both sides carry the same tone.
    const test::TailMatch match = test::matchedTail(recorder->samples(), recorder->frames(), 2, 0,
                                                    test::sineSamples(523.0, kRate, 0.25f, toneFrames), heard);
    EXPECT_LE(match.firstMatched, kStartAllowance) << match.matched << " of " << toneFrames << " matched";
    EXPECT_GE(match.matched, toneFrames / 2);
}

TEST_F(PulseBackendTest, TheCommandLineListsTheServersDevices)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    std::string out;
    // The JSON output must contain the backend field and the default sink's exact entry, including
    // its "default": true.
    ASSERT_EQ(test::runCommand(std::string(AUROVEL_CLI_PATH) + " devices --backend pulse --json", &out), 0) << out;
    EXPECT_NE(out.find("{\"backend\": \"pulse\", \"devices\": ["), std::string::npos) << out;
    EXPECT_NE(out.find("{\"identifier\": \"sink:test_out\", \"name\": \"Test_Output\", \"side\": \"output\", "
                       "\"channels\": 2, \"sampleRate\": 44100.0, \"default\": true}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"identifier\": \"source:test_out.monitor\""), std::string::npos) << out;
    // Without --backend, the text output must still name pulse as the back end in use.
    ASSERT_EQ(test::runCommand(std::string(AUROVEL_CLI_PATH) + " devices", &out), 0) << out;
    EXPECT_NE(out.find("Back end: pulse"), std::string::npos) << out;
}

// A server of the test's own (the shared one must stay up for the other tests)
// is killed while a device plays and another records: nothing crashes or hangs,
// the devices leave the list, and when a server is back on the same address the
// devices return and the registered clients get their cycles again.
TEST_F(PulseBackendTest, AServerKilledMidCycleLeavesNoCrashNoHangAndIsRejoined)
{
    AUROVEL_REQUIRE_PRIVATE_PULSE();
    if (!test::toolAvailable("pulseaudio")) FAIL() << "pulseaudio is missing";
    // Two server start-ups and two losses need a longer bound than the other tests.
    test::Watchdog watchdog(240.0);
    test::TempDir dir;
    // Both server starts use the same socket path, so the back end's address stays the same across
    // the restart.
    const std::string socket = dir.file("native");
    // Starts a server isolated in the temp directory, with no display, no inherited server address
    // and an unreachable session bus. It runs in the foreground so $! is the server's own pid, and
    // it is kept from exiting when idle. It returns 0 if the launch fails or if pactl cannot reach
    // the socket within kTimeout.
    auto startServer = [&]() -> pid_t {
        std::string pidText;
        const std::string command =
            "env -u DISPLAY -u PULSE_SERVER HOME=" + dir.path() + " XDG_RUNTIME_DIR=" + dir.path() +
            " PULSE_RUNTIME_PATH=" + dir.path() + " PULSE_STATE_PATH=" + dir.path() +
            " DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus") +
            " pulseaudio --daemonize=no --system=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no"
            " --log-target=file:" + dir.file("daemon.log") +
            " --load='module-native-protocol-unix auth-anonymous=1 socket=" + socket + "'" +
            " --load='module-null-sink sink_name=doomed'" + " </dev/null >/dev/null 2>&1 & echo $!";
        if (test::runCommand(command, &pidText) != 0) return 0;
        const pid_t pid = std::atoi(pidText.c_str());
        const std::string probe = "PULSE_SERVER=unix:" + socket + " pactl info >/dev/null 2>&1";
        if (!mainLoop().runUntil([&] { return test::runCommand(probe) == 0; }, kTimeout)) return 0;
        return pid;
    };
    pid_t server = startServer();
    ASSERT_GT(server, 0) << "could not start a server of the test's own";

    // Replaces the fixture's hardware with one bound to this test's own server.
    auto backend = std::make_unique<PulseAudioBackend>("unix:" + socket);
    ASSERT_TRUE(backend->isAvailable());
    hardware = std::make_unique<AudioHardware>(std::move(backend));
    ASSERT_TRUE(waitForDevice("sink:doomed", true));
    std::shared_ptr<AudioDevice> output = device("sink:doomed");
    std::shared_ptr<AudioDevice> input = device("source:doomed.monitor");
    ASSERT_NE(input, nullptr);
    // UINT64_MAX frames keeps the tone playing for the whole test.
    auto player = std::make_shared<TonePlayer>(kRate, 440.0, 440.0, 0.5f, UINT64_MAX);
    auto recorder = std::make_shared<CapturingRecorder>(static_cast<size_t>(kRate * 60));
    output->addPlaybackClient(player);
    input->addRecordingClient(recorder);
    // More than 5 cycles on each device shows that both are running before the kill.
    ASSERT_TRUE(mainLoop().runUntil([&] { return player->cycles.load() > 5 && recorder->cycles.load() > 5; }, kTimeout));

    // Created just before the kill, so it counts only the changes the loss causes.
    NotificationRecorder notifications({"audioHardwareDidChange", "audioOutputDeviceDidChange"});
    // SIGKILL gives the server no chance to close its connections.
    kill(server, SIGKILL);
    ASSERT_TRUE(mainLoop().runUntil([&] { return hardware->deviceList()->empty(); }, kTimeout))
        << "the devices of a lost server leave the list";
    EXPECT_GE(notifications.count("audioHardwareDidChange"), 1);
    EXPECT_EQ(hardware->outputDevice(), nullptr);
    EXPECT_EQ(hardware->inputDevice(), nullptr);
    EXPECT_FALSE(hardware->backend().isAvailable());
    // Queries and changes on the orphaned devices answer at once.
    EXPECT_EQ(output->name(), std::nullopt);
    EXPECT_NE(output->setGain(0.5f, 0, AudioDevice::kOutputSide), AudioBackend::kNoError);
    // The first 0.2 s lets cycles already under way finish. The count taken after it must then
    // stay unchanged for another 0.2 s.
    mainLoop().runFor(0.2);
    const uint64_t cyclesWhileDown = player->cycles.load();
    mainLoop().runFor(0.2);
    EXPECT_EQ(player->cycles.load(), cyclesWhileDown) << "no cycles without a server";

    // The server comes back: the back end reconnects, the devices return, and the
    // clients that stayed registered get cycles again.
    server = startServer();
    ASSERT_GT(server, 0);
    ASSERT_TRUE(waitForDevice("sink:doomed", true));
    // The player was never removed or re-added; it must get more than 5 new cycles after the
    // server returns.
    EXPECT_TRUE(mainLoop().runUntil([&] { return player->cycles.load() > cyclesWhileDown + 5; }, kTimeout));
    EXPECT_NE(hardware->outputDevice(), nullptr);

    // The clients are removed before the second loss, so that loss is handled with idle devices.
    output->removePlaybackClient(player);
    input->removeRecordingClient(recorder);
    // And once more, with the clients gone and the hardware released afterwards.
    kill(server, SIGKILL);
    ASSERT_TRUE(mainLoop().runUntil([&] { return hardware->deviceList()->empty(); }, kTimeout));
    // The hardware is released before the last device objects, which stay valid on their own.
    hardware.reset();
    output.reset();
    input.reset();
}

} // namespace
} // namespace aurovel
