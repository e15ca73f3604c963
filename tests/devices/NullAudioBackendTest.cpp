/*
 * Checks the null audio backend as seen through AudioHardware, using a backend that has one
 * standard output device and one standard input device. SetUp clears any stored device choice,
 * keeps a raw pointer to the backend and then hands ownership to the hardware, so tests can use
 * the backend and the hardware side by side. Device cycles, notifications and rate changes arrive
 * asynchronously, so the tests pump the main loop with runUntil and runFor until the expected
 * state appears or the timeout runs out. TearDown destroys the hardware before it drains the
 * loop's pending work.
 */
#include "audio/NullAudioBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "AllocationCounter.h"
#include "DeviceTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "foundation/Defaults.h"

namespace aurovel {
namespace {

using test::NotificationRecorder;
using test::TestPlaybackClient;
using test::TestRecordingClient;

// Upper bound for every runUntil wait, in the same units as runFor's 0.05; a wait that reaches it
// fails its ASSERT.
constexpr double kTimeout = 30.0;

class NullAudioBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drains work queued by an earlier test so that it cannot reach this test's new hardware.
        test::mainLoop().processPending();
        // Without a stored device choice, the hardware picks the backend's standard devices and
        // not one saved by another test.
        Defaults::standard().removeObjectForKey("audio.input.device");
        Defaults::standard().removeObjectForKey("audio.output.device");
        auto owned = NullAudioBackend::withStandardDevices();
        // The raw pointer stays valid only while hardware owns the backend; TearDown resets
        // hardware, so the pointer must not be used after that.
        null = owned.get();
        hardware = std::make_unique<AudioHardware>(std::move(owned));
    }
    void TearDown() override
    {
        // The hardware goes first, so that anything it queues while shutting down is processed
        // within this test.
        hardware.reset();
        test::mainLoop().processPending();
    }

    NullAudioBackend* null = nullptr;
    std::unique_ptr<AudioHardware> hardware;
};

TEST_F(NullAudioBackendTest, TheStandardDevicesAreListedAndChosen)
{
    ASSERT_EQ(hardware->deviceList()->size(), 2u);
    ASSERT_NE(hardware->outputDevice(), nullptr);
    ASSERT_NE(hardware->inputDevice(), nullptr);
    struct Expect {
        std::shared_ptr<AudioDevice> device;
        int32_t side;
        const char* uid;
        const char* name;
    };
    const Expect expected[] = {
        {hardware->outputDevice(), AudioDevice::kOutputSide, "null:output", "Null Output"},
        {hardware->inputDevice(), AudioDevice::kInputSide, "null:input", "Null Input"},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(e.device->uniqueIdentifier(), std::optional<std::string>(e.uid));
        EXPECT_EQ(e.device->name(), std::optional<std::string>(e.name));
        EXPECT_EQ(e.device->numberOfChannels(e.side), 2u);
        // 1 - side flips between the two sides, which works only because the side constants are 0
        // and 1; the unused side reports no channels and a rate of -1.
        EXPECT_EQ(e.device->numberOfChannels(1 - e.side), 0u);
        EXPECT_DOUBLE_EQ(e.device->nominalSampleRate(e.side), 44100.0);
        EXPECT_DOUBLE_EQ(e.device->nominalSampleRate(1 - e.side), -1.0);
        EXPECT_EQ(e.device->bufferFrameSizeChannel(0, e.side), 512u);
        EXPECT_TRUE(e.device->hasStreams(e.side));
        EXPECT_FALSE(e.device->hasStreams(1 - e.side));
    }
    EXPECT_EQ(hardware->listOfOutputDevices().size(), 1u);
    EXPECT_EQ(hardware->listOfInputDevices().size(), 1u);
    EXPECT_EQ(null->backendName(), "null");
    EXPECT_TRUE(null->isAvailable());
}

TEST_F(NullAudioBackendTest, TheTimerThreadRunsTheCyclesOfARunningDevice)
{
    auto player = std::make_shared<TestPlaybackClient>(0.5f);
    auto recorder = std::make_shared<TestRecordingClient>();
    std::shared_ptr<AudioDevice> output = hardware->outputDevice();
    std::shared_ptr<AudioDevice> input = hardware->inputDevice();
    const uint32_t outputID = output->deviceID();
    // No client has been added yet, so the device has not run and no frame has been counted.
    EXPECT_EQ(null->framesProcessed(outputID), 0u) << "registered devices do not run";

    output->addPlaybackClient(player);
    input->addRecordingClient(recorder);
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return player->cycles.load() >= 5 && recorder->cycles.load() >= 5; },
                                          kTimeout));
    output->removePlaybackClient(player);
    input->removeRecordingClient(recorder);

    const uint64_t cycles = player->cycles.load();
    // Each cycle moves one 512-frame buffer: 7 cycles would give 3584 frames. The counts are read
    // after the clients are removed, so no cycle can fall between the two reads.
    EXPECT_EQ(null->framesProcessed(outputID), cycles * 512u);
    EXPECT_FLOAT_EQ(null->outputPeak(outputID), 0.5f);
    EXPECT_EQ(recorder->framesSeen.load(), recorder->cycles.load() * 512u);
    EXPECT_DOUBLE_EQ(recorder->sumOfFirstChannel, 0.0) << "the null input is silent";
    EXPECT_FALSE(output->isRunning());
    // Stopped for good: no more cycles.
    test::mainLoop().runFor(0.05);
    // After the last client leaves, 50 ms of running the loop adds no cycles.
    EXPECT_EQ(player->cycles.load(), cycles);
}

// The real timer thread cycles while the main thread adds and removes clients;
// the cycle thread allocates and frees nothing once running, and (under
// AddressSanitizer) never touches a released client.
TEST_F(NullAudioBackendTest, ClientsComeAndGoWhileTheDeviceCyclesWithoutAllocationInTheCycle)
{
    std::shared_ptr<AudioDevice> output = hardware->outputDevice();
    auto anchor = std::make_shared<TestPlaybackClient>(0.25f);
    std::atomic<bool> watching{false};
    // Only the first cycle switches on allocation watching, and it does so on whichever thread
    // runs the cycles; the atomic flag keeps later cycles from doing it again.
    anchor->onCycle = [&watching] {
        if (!watching.load()) {
            test::watchAllocationsOnThisThread(true);   // the timer thread, from its first cycle on
            watching.store(true);
        }
    };
    output->addPlaybackClient(anchor);
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return anchor->cycles.load() >= 2; }, kTimeout));
    // The baseline is taken after two cycles, so allocations made while the device starts are left
    // out.
    const uint64_t allocationsBefore = test::watchedAllocations();
    const uint64_t freesBefore = test::watchedFrees();
    const uint64_t cyclesBefore = anchor->cycles.load();

    // 200 rounds, each adding and removing a playback client and a recording client. Every 20th
    // round runs the loop for 15 ms so that cycles fall between changes. Each round's clients are
    // released at the end of the round, so a later access to them by the cycle thread would show
    // up under AddressSanitizer.
    for (int round = 0; round < 200; ++round) {
        auto extra = std::make_shared<TestPlaybackClient>(0.125f);
        auto listener = std::make_shared<TestRecordingClient>();
        output->addPlaybackClient(extra);
        output->addRecordingClient(listener);
        if (round % 20 == 0) test::mainLoop().runFor(0.015);   // let cycles happen in between
        output->removeRecordingClient(listener);
        output->removePlaybackClient(extra);
        test::mainLoop().processPending();
    }
    // Five more cycles make sure that the cycle thread has run with the final client list before
    // the counters are read.
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return anchor->cycles.load() >= cyclesBefore + 5; }, kTimeout));
    const uint64_t allocations = test::watchedAllocations() - allocationsBefore;
    const uint64_t frees = test::watchedFrees() - freesBefore;
    output->removePlaybackClient(anchor);

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(output->playbackClients()->size(), 0u);
}

TEST_F(NullAudioBackendTest, ADevicePulledOutWhileRunningStaysValidForItsClients)
{
    NotificationRecorder recorder({"audioHardwareDidChange", "audioOutputDeviceDidChange"});
    // The new device is not visible right away; the test waits until the hardware can find it by
    // its ID.
    const uint32_t second = null->addDevice({"null:second", "Second Output", 0, 2, 48000.0, 256});
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return hardware->findDeviceForID(second) != nullptr; }, kTimeout));
    std::shared_ptr<AudioDevice> device = hardware->findDeviceForID(second);
    // Making the second device the current output forces a fallback when it is removed.
    hardware->setOutputDevice(device);
    auto player = std::make_shared<TestPlaybackClient>(0.5f);
    device->addPlaybackClient(player);
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return player->cycles.load() >= 2; }, kTimeout));

    // Clearing the recorder leaves only the notifications caused by the removal.
    recorder.clear();
    ASSERT_TRUE(null->removeDevice(second));
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return recorder.count("audioHardwareDidChange") > 0; }, kTimeout));
    EXPECT_EQ(hardware->findDeviceForID(second), nullptr);
    ASSERT_NE(hardware->outputDevice(), nullptr);
    // The output falls back to the standard null output, and exactly one output-change
    // notification is posted.
    EXPECT_EQ(hardware->outputDevice()->uniqueIdentifier(), std::optional<std::string>("null:output"));
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 1);

    const uint64_t cycles = player->cycles.load();
    test::mainLoop().runFor(0.05);
    EXPECT_EQ(player->cycles.load(), cycles) << "a device that is gone runs no cycles";
    // The test still holds the device, which stays running until its last client is removed.
    EXPECT_TRUE(device->isRunning()) << "but keeps its clients until they leave";
    device->removePlaybackClient(player);
    EXPECT_FALSE(device->isRunning());
}

TEST_F(NullAudioBackendTest, ARateChangeReachesTheClientsOnTheMainThread)
{
    std::shared_ptr<AudioDevice> input = hardware->inputDevice();
    auto recorder = std::make_shared<TestRecordingClient>();
    input->addRecordingClient(recorder);
    // The rate is set from another thread, and that thread is joined. The clients see the change
    // only once runUntil pumps the main loop.
    std::thread server([&] { null->setNominalSampleRate(input->deviceID(), 22050.0); });
    server.join();
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return !recorder->rates.empty(); }, kTimeout));
    EXPECT_EQ(recorder->rates, std::vector<double>{22050.0});
    EXPECT_DOUBLE_EQ(input->nominalSampleRate(AudioDevice::kInputSide), 22050.0);
    input->removeRecordingClient(recorder);
}

TEST_F(NullAudioBackendTest, GainsPerChannelAndMaster)
{
    std::shared_ptr<AudioDevice> input = hardware->inputDevice();
    NotificationRecorder recorder({"inputGainDidChange"});
    const int32_t in = AudioDevice::kInputSide;
    // Channel 0 is the master and channels 1 and 2 are the two input channels, so channel 3 is
    // refused, and so is the output side of an input device.
    EXPECT_TRUE(input->isGainSettableForChannel(0, in));
    EXPECT_TRUE(input->isGainSettableForChannel(2, in));
    EXPECT_FALSE(input->isGainSettableForChannel(3, in));
    EXPECT_FALSE(input->isGainSettableForChannel(0, AudioDevice::kOutputSide));

    EXPECT_EQ(input->setGain(0.5f, 2, in), AudioBackend::kNoError);
    EXPECT_FLOAT_EQ(input->gainForChannel(1, in), 1.0f);
    EXPECT_FLOAT_EQ(input->gainForChannel(2, in), 0.5f);
    // The master reads as the loudest channel: the larger of 1.0 and 0.5 is 1.0.
    EXPECT_FLOAT_EQ(input->gainForChannel(0, in), 1.0f) << "the master is the loudest channel";
    // Setting the master to 0.5 when it reads 1.0 scales every channel by 0.5: channel 1 goes from
    // 1.0 to 0.5 and channel 2 from 0.5 to 0.25.
    EXPECT_EQ(input->setGain(0.5f, 0, in), AudioBackend::kNoError);
    EXPECT_FLOAT_EQ(input->gainForChannel(1, in), 0.5f) << "the master keeps the balance";
    EXPECT_FLOAT_EQ(input->gainForChannel(2, in), 0.25f);
    EXPECT_NE(input->setGain(0.5f, 3, in), AudioBackend::kNoError);
    // Only the two accepted sets count toward the notifications, and each is posted with the
    // device as its object.
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return recorder.count("inputGainDidChange") >= 2; }, kTimeout));
    EXPECT_EQ(recorder.entries()[0].object, input.get());
}

TEST_F(NullAudioBackendTest, AnEmptyBackEndHasNoDevices)
{
    // A backend with no devices and a null backend both give an empty list and no chosen output.
    AudioHardware empty(std::make_unique<NullAudioBackend>());
    EXPECT_TRUE(empty.deviceList()->empty());
    EXPECT_EQ(empty.outputDevice(), nullptr);
    AudioHardware none(nullptr);
    EXPECT_TRUE(none.deviceList()->empty());
}

} // namespace
} // namespace aurovel
