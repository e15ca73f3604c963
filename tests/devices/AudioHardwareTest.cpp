/*
 * Tests the object that builds a device list from a fake back end, picks the input and output
 * devices from stored unique identifiers or the platform defaults, and posts change notifications.
 * Each test fills the fake's device table first, then makeHardware hands ownership of the fake to
 * AudioHardware, and the raw `fake` pointer keeps driving it. Changes are reported from a separate
 * thread, as the server would report them. The main loop is then run until the resulting
 * notification arrives, so assertions see the state the main thread applied. SetUp and TearDown
 * clear both stored device settings and drain pending main-loop work, so no test sees another's
 * leftovers.
 */
#include "audio/AudioHardware.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "DeviceTestSupport.h"
#include "audio/AudioDevice.h"
#include "foundation/Defaults.h"

namespace aurovel {
namespace {

using test::FakeAudioBackend;
using test::NotificationRecorder;
using test::TestPlaybackClient;

// Upper bound passed to each runUntil wait, so a change that never arrives fails an assertion
// instead of hanging.
constexpr double kTimeout = 30.0;

// Every recorder here observes these names. The initial choice of devices posts only the two
// device notifications, never audioHardwareDidChange.
const std::vector<std::string> kHardwareNotifications = {"audioHardwareDidChange", "audioInputDeviceDidChange",
                                                          "audioOutputDeviceDidChange"};

class AudioHardwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drains work queued by an earlier test so it cannot land in this test's recorder.
        test::mainLoop().processPending();
        // A stored choice left behind would override the defaults that later tests expect.
        Defaults::standard().removeObjectForKey("audio.input.device");
        Defaults::standard().removeObjectForKey("audio.output.device");
        // The back end is built here, but AudioHardware only takes it in makeHardware, so a test
        // can add devices first. `fake` stays valid while either `pending` or `hardware` owns it.
        auto owned = std::make_unique<FakeAudioBackend>();
        fake = owned.get();
        pending = std::move(owned);
    }
    void TearDown() override
    {
        // The hardware goes first, so the drain below flushes whatever it queued now rather than
        // during the next test.
        hardware.reset();
        test::mainLoop().processPending();
        Defaults::standard().removeObjectForKey("audio.input.device");
        Defaults::standard().removeObjectForKey("audio.output.device");
    }
    // `pending` is empty afterwards, so call this once per test, after adding the devices that
    // should exist at startup.
    void makeHardware() { hardware = std::make_unique<AudioHardware>(std::move(pending)); }

    std::vector<uint32_t> listedIDs() const
    {
        std::vector<uint32_t> ids;
        // IDs in the hardware's list order, for comparison with the order the fake's table
        // returned.
        for (const auto& d : *hardware->deviceList()) ids.push_back(d->deviceID());
        return ids;
    }
    // Reports a change from another thread, as the server's thread would, and
    // waits for the main thread to apply it.
    bool reportChangeFromServerThread(NotificationRecorder& recorder)
    {
        // Waiting for a count above this baseline, rather than above zero, keeps earlier
        // notifications from satisfying the wait.
        const int before = recorder.count("audioHardwareDidChange");
        std::thread server([this] { fake->reportDevicesChanged(); });
        // The report has fully returned before the main loop runs, so anything observed afterwards
        // was applied by the main thread.
        server.join();
        // False when kTimeout passes with no new audioHardwareDidChange; callers ASSERT on it.
        return test::mainLoop().runUntil([&] { return recorder.count("audioHardwareDidChange") > before; }, kTimeout);
    }

    FakeAudioBackend* fake = nullptr;
    std::unique_ptr<FakeAudioBackend> pending;
    std::unique_ptr<AudioHardware> hardware;
};

TEST_F(AudioHardwareTest, WithoutDevicesEverythingIsEmptyAndNothingIsPosted)
{
    // Created before the hardware so any notification posted during construction would be
    // recorded.
    NotificationRecorder recorder(kHardwareNotifications);
    makeHardware();
    test::mainLoop().processPending();
    EXPECT_TRUE(hardware->deviceList()->empty());
    EXPECT_TRUE(hardware->listOfInputDevices().empty());
    EXPECT_TRUE(hardware->listOfOutputDevices().empty());
    EXPECT_EQ(hardware->inputDevice(), nullptr);
    EXPECT_EQ(hardware->outputDevice(), nullptr);
    // 0 is the fake's answer when a side has no default.
    EXPECT_EQ(hardware->defaultInputDevice(), 0u);
    EXPECT_EQ(hardware->defaultOutputDevice(), 0u);
    EXPECT_TRUE(recorder.entries().empty());
}

TEST_F(AudioHardwareTest, StartsWithTheDefaultDevicesAndListsEachSide)
{
    const uint32_t out1 = fake->add("out1", 0);
    const uint32_t in1 = fake->add("in1", 1);
    const uint32_t out2 = fake->add("out2", 0);
    // Overrides the fake's rule that the first output added (out1) is the default; in1 stays the
    // input default as the first input.
    fake->setDefault(0, out2);
    NotificationRecorder recorder(kHardwareNotifications);
    makeHardware();
    // The list keeps the order of the back end's table, mixing both sides.
    EXPECT_EQ(listedIDs(), (std::vector<uint32_t>{out1, in1, out2}));
    ASSERT_NE(hardware->outputDevice(), nullptr);
    EXPECT_EQ(hardware->outputDevice()->deviceID(), out2);
    ASSERT_NE(hardware->inputDevice(), nullptr);
    EXPECT_EQ(hardware->inputDevice()->deviceID(), in1);
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 1);
    EXPECT_EQ(recorder.count("audioInputDeviceDidChange"), 1);
    EXPECT_EQ(recorder.count("audioHardwareDidChange"), 0);
    // Notifications carry the hardware object itself.
    EXPECT_EQ(recorder.entries()[0].object, hardware.get());

    std::vector<uint32_t> outputs;
    for (const auto& d : hardware->listOfOutputDevices()) outputs.push_back(d->deviceID());
    EXPECT_EQ(outputs, (std::vector<uint32_t>{out1, out2}));
    std::vector<uint32_t> inputs;
    for (const auto& d : hardware->listOfInputDevices()) inputs.push_back(d->deviceID());
    EXPECT_EQ(inputs, (std::vector<uint32_t>{in1}));
}

TEST_F(AudioHardwareTest, TheSettingsChooseDevicesByUniqueIdentifier)
{
    struct Case {
        std::optional<std::string> stored;
        const char* expected;   // uid of the chosen output device
    };
    // "nothing-like-it" and "" match no device, so both fall back to the default out1, like the
    // unset case.
    const Case cases[] = {
        {std::nullopt, "out1"},   // unset: the default
        {"out2", "out2"},
        {"nothing-like-it", "out1"},
        {"", "out1"},
        {"in1", "in1"},           // any listed device may be chosen
    };
    for (const Case& c : cases) {
        // Each case writes its setting and then builds its own hardware, so the choice checked is
        // the one made at construction.
        auto backend = std::make_unique<FakeAudioBackend>();
        backend->add("out1", 0);
        backend->add("in1", 1);
        backend->add("out2", 0);
        if (c.stored) Defaults::standard().setString("audio.output.device", *c.stored);
        else Defaults::standard().removeObjectForKey("audio.output.device");
        AudioHardware local(std::move(backend));
        ASSERT_NE(local.outputDevice(), nullptr);
        EXPECT_EQ(local.outputDevice()->uniqueIdentifier(), std::optional<std::string>(c.expected))
            << "stored " << c.stored.value_or("(none)");
    }
}

TEST_F(AudioHardwareTest, DeviceForUniqueIdentifierAndFindDeviceForID)
{
    const uint32_t out1 = fake->add("out1", 0);
    makeHardware();
    ASSERT_NE(hardware->deviceForUniqueIdentifier(std::string("out1")), nullptr);
    EXPECT_EQ(hardware->deviceForUniqueIdentifier(std::string("out1"))->deviceID(), out1);
    EXPECT_EQ(hardware->deviceForUniqueIdentifier(std::nullopt), nullptr);
    EXPECT_EQ(hardware->deviceForUniqueIdentifier(std::string("other")), nullptr);
    EXPECT_EQ(hardware->findDeviceForID(out1), hardware->deviceList()->at(0));
    EXPECT_EQ(hardware->findDeviceForID(out1 + 100), nullptr);
    // The fake hands out IDs from 1, so 0 never names a device.
    EXPECT_EQ(hardware->findDeviceForID(0), nullptr);
}

TEST_F(AudioHardwareTest, ChoosingTheCurrentDeviceAgainPostsNothing)
{
    fake->add("out1", 0);
    const uint32_t out2 = fake->add("out2", 0);
    makeHardware();
    NotificationRecorder recorder(kHardwareNotifications);
    // Choosing the device already in use posts nothing; only a real change posts.
    hardware->setOutputDevice(hardware->outputDevice());
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 0);
    hardware->setOutputDevice(hardware->findDeviceForID(out2));
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 1);
    // Passing nullptr falls back to the default out1, which is a change from out2.
    hardware->setOutputDevice(nullptr);   // none: back to the default
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 2);
    EXPECT_EQ(hardware->outputDevice()->uniqueIdentifier(), std::optional<std::string>("out1"));
    // Already on the default, so this second nullptr changes nothing and posts nothing.
    hardware->setOutputDevice(nullptr);
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 2);
}

TEST_F(AudioHardwareTest, ARefreshKeepsDeviceObjectsAppendsNewOnesAndDropsGoneOnes)
{
    const uint32_t a = fake->add("a", 0);
    const uint32_t b = fake->add("b", 0);
    const uint32_t c = fake->add("c", 1);
    makeHardware();
    const auto objectA = hardware->findDeviceForID(a);
    const auto objectC = hardware->findDeviceForID(c);
    // Holds the list as it is before the refresh, to show a refresh replaces the list instead of
    // editing it.
    AudioHardware::DeviceList before = hardware->deviceList();

    // b disappears and d arrives in one report; the new list keeps survivors in order and appends
    // d, giving a, c, d.
    fake->remove(b);
    const uint32_t d = fake->add("d", 0);
    NotificationRecorder recorder(kHardwareNotifications);
    ASSERT_TRUE(reportChangeFromServerThread(recorder));
    EXPECT_EQ(listedIDs(), (std::vector<uint32_t>{a, c, d}));
    EXPECT_EQ(hardware->findDeviceForID(a), objectA) << "existing devices survive a refresh";
    EXPECT_EQ(hardware->findDeviceForID(c), objectC);
    EXPECT_EQ(before->size(), 3u) << "the list handed out before is a snapshot";
    // Although the report came from another thread, every notification is delivered on the main
    // thread.
    for (const auto& entry : recorder.entries()) EXPECT_TRUE(entry.onMainThread) << entry.name;
}

TEST_F(AudioHardwareTest, ATableThePlatformRefusesLeavesTheListAsItWas)
{
    const uint32_t a = fake->add("a", 0);
    makeHardware();
    // deviceIDs now returns false. The wait below still succeeds, so audioHardwareDidChange is
    // posted even when the table cannot be read; only the list stays as it was.
    fake->setTableFails(true);
    fake->add("b", 0);
    NotificationRecorder recorder(kHardwareNotifications);
    ASSERT_TRUE(reportChangeFromServerThread(recorder));
    EXPECT_EQ(listedIDs(), (std::vector<uint32_t>{a}));
}

TEST_F(AudioHardwareTest, ChangesReportedTogetherAreAppliedOnce)
{
    fake->add("a", 0);
    makeHardware();
    NotificationRecorder recorder(kHardwareNotifications);
    std::thread server([this] {
        // Fifty reports made before the main loop runs are merged into a single refresh and
        // notification.
        for (int i = 0; i < 50; ++i) fake->reportDevicesChanged();
    });
    server.join();
    test::mainLoop().processPending();
    EXPECT_EQ(recorder.count("audioHardwareDidChange"), 1);
    // Once the merged refresh has run, a new report is applied again.
    fake->reportDevicesChanged();
    test::mainLoop().processPending();
    EXPECT_EQ(recorder.count("audioHardwareDidChange"), 2);
}

TEST_F(AudioHardwareTest, UnpluggingTheOutputFallsBackToTheDefaultAndPluggingItBackReselectsIt)
{
    const uint32_t builtIn = fake->add("built-in", 0);
    const uint32_t usb = fake->add("usb", 0);
    // The stored identifier chooses usb over the default built-in, which is the default as the
    // first output added.
    Defaults::standard().setString("audio.output.device", "usb");
    makeHardware();
    ASSERT_EQ(hardware->outputDevice()->deviceID(), usb);
    std::shared_ptr<AudioDevice> unplugged = hardware->outputDevice();

    // A player still holds the device and keeps playing through the change.
    auto player = std::make_shared<TestPlaybackClient>(0.5f);
    unplugged->addPlaybackClient(player);

    NotificationRecorder recorder(kHardwareNotifications);
    // Removing usb leaves built-in as the fake's output default, so the fallback has somewhere to
    // go.
    fake->remove(usb);
    ASSERT_TRUE(reportChangeFromServerThread(recorder));
    ASSERT_NE(hardware->outputDevice(), nullptr);
    EXPECT_EQ(hardware->outputDevice()->deviceID(), builtIn);
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 1);
    EXPECT_EQ(hardware->findDeviceForID(usb), nullptr);
    // The fake no longer knows the old ID, so the object's queries come back empty.
    EXPECT_EQ(unplugged->name(), std::nullopt) << "the device object answers the fallbacks, and is not freed";
    unplugged->removePlaybackClient(player);

    recorder.clear();
    // IDs are never reused, so the re-added device has a new ID and only its identifier ties it to
    // the setting.
    const uint32_t usbAgain = fake->add("usb", 0);
    ASSERT_TRUE(reportChangeFromServerThread(recorder));
    ASSERT_NE(hardware->outputDevice(), nullptr);
    EXPECT_EQ(hardware->outputDevice()->deviceID(), usbAgain) << "the stored identifier chooses it again";
    EXPECT_EQ(recorder.count("audioOutputDeviceDidChange"), 1);
}

TEST_F(AudioHardwareTest, PropertyChangesReportedOnTheServerThreadReachClientsOnTheMainThread)
{
    const uint32_t out = fake->add("out", 0);
    makeHardware();
    auto player = std::make_shared<TestPlaybackClient>();
    hardware->outputDevice()->addPlaybackClient(player);
    // Changes the rate the fake reports; the clients learn of it only through the report below.
    fake->setRate(out, 48000.0);
    std::thread server([&] { fake->reportProperty(out, 0, AudioBackend::Property::NominalSampleRate); });
    server.join();
    // The report only queues work; clients are called once the main loop runs it.
    EXPECT_TRUE(player->rates.empty()) << "nothing happens on the server's thread";
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return !player->rates.empty(); }, kTimeout));
    EXPECT_EQ(player->rates, std::vector<double>{48000.0});
    hardware->outputDevice()->removePlaybackClient(player);
}

TEST_F(AudioHardwareTest, ReportsAfterTheHardwareIsGoneAreDropped)
{
    const uint32_t out = fake->add("out", 0);
    makeHardware();
    std::shared_ptr<AudioDevice> device = hardware->outputDevice();
    auto player = std::make_shared<TestPlaybackClient>(0.5f);
    device->addPlaybackClient(player);
    // Both reports queue work for the main thread that the reset below must make harmless.
    fake->reportDevicesChanged();                                          // queued for the main thread
    fake->reportProperty(out, 0, AudioBackend::Property::NominalSampleRate);
    hardware.reset();
    test::mainLoop().processPending();                                     // nothing to run them on
    std::vector<float> samples;
    // cycle returns true only while the fake still has the device registered as running. The fake
    // fills the output with 12345; samples[0] being the player's 0.5 shows the device silenced the
    // buffer and then mixed the player.
    EXPECT_TRUE(fake->cycle(out, 8, {}, samples)) << "a device outlives its hardware for its clients";
    EXPECT_FLOAT_EQ(samples[0], 0.5f);
    device->removePlaybackClient(player);
}

} // namespace
} // namespace aurovel
