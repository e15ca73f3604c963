/*
 * Tests AudioDevice against FakeAudioBackend. It covers starting and stopping the device's cycle
 * as clients come and go, the order and mixing in which recording and playback clients are served,
 * forwarding of property changes, queries and their fallbacks, and the real-time rules of the
 * cycle. The fixture registers an output device (side 0, 2 channels, 44100 Hz) and an input device
 * (side 1, 48000 Hz), and runs pending main-loop work before and after each test. Client arrays
 * are snapshots replaced whole on each change. The tests check that a cycle works on the snapshot
 * it took, that removed clients are released later on the main thread, and that cycles neither
 * allocate nor free.
 */
#include "audio/AudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "AllocationCounter.h"
#include "DeviceTestSupport.h"
#include "foundation/Log.h"

namespace aurovel {
namespace {

using test::CallLog;
using test::FakeAudioBackend;
using test::TestPlaybackClient;
using test::TestRecordingClient;

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Work left on the main loop by earlier tests is run first, so its releases and
        // notifications do not land in this test.
        test::mainLoop().processPending();
        auto owned = std::make_shared<FakeAudioBackend>();
        // fake is a raw pointer used to drive and inspect the backend. backend holds ownership and
        // is the pointer the devices receive.
        fake = owned.get();
        backend = owned;
        outputID = fake->add("out", 0, 2, 44100.0);
        inputID = fake->add("in", 1, 2, 48000.0);
        // Both devices are built over the same backend by their IDs.
        output = AudioDevice::initWithID(outputID, backend);
        input = AudioDevice::initWithID(inputID, backend);
    }
    void TearDown() override
    {
        // The devices are released before the final drain, so whatever they leave for the main
        // thread runs within this test.
        output.reset();
        input.reset();
        test::mainLoop().processPending();
    }

    FakeAudioBackend* fake = nullptr;
    std::shared_ptr<AudioBackend> backend;
    uint32_t outputID = 0;
    uint32_t inputID = 0;
    std::shared_ptr<AudioDevice> output;
    std::shared_ptr<AudioDevice> input;
};

TEST_F(AudioDeviceTest, StartsWithTheFirstClientAndStopsAfterTheLast)
{
    auto p1 = std::make_shared<TestPlaybackClient>();
    auto p2 = std::make_shared<TestPlaybackClient>();
    auto r1 = std::make_shared<TestRecordingClient>();
    struct Step {
        std::function<void()> action;
        const char* what;
        bool running;
        int starts;
        int stops;
        size_t clients;
    };
    // Each step runs its action and then checks the state. starts and stops are cumulative backend
    // counts: after "starts again" the device has been started twice and stopped once. A second
    // removal of the same client and a null add change none of the counts.
    const Step steps[] = {
        {[&] {}, "registered, not started", false, 0, 0, 0},
        {[&] { output->addPlaybackClient(p1); }, "first client starts", true, 1, 0, 1},
        {[&] { output->addRecordingClient(r1); }, "second client does not start again", true, 1, 0, 2},
        {[&] { output->addPlaybackClient(p2); }, "third", true, 1, 0, 3},
        {[&] { output->removePlaybackClient(p1); }, "removing one of several keeps running", true, 1, 0, 2},
        {[&] { output->removePlaybackClient(p1); }, "removing an absent client changes nothing", true, 1, 0, 2},
        {[&] { output->removeRecordingClient(r1); }, "one left", true, 1, 0, 1},
        {[&] { output->removePlaybackClient(p2); }, "the last removal stops", false, 1, 1, 0},
        {[&] { output->removePlaybackClient(p2); }, "nothing to remove, no second stop", false, 1, 1, 0},
        {[&] { output->addRecordingClient(r1); }, "starts again", true, 2, 1, 1},
        {[&] { output->addRecordingClient(nullptr); }, "a null client is ignored", true, 2, 1, 1},
        {[&] { output->removeRecordingClient(r1); }, "stops again", false, 2, 2, 0},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(output->isRunning(), step.running) << step.what;
        EXPECT_EQ(fake->isRunning(outputID), step.running) << step.what;
        EXPECT_EQ(fake->starts(outputID), step.starts) << step.what;
        EXPECT_EQ(fake->stops(outputID), step.stops) << step.what;
        EXPECT_EQ(output->totalNumberOfClients(), step.clients) << step.what;
    }
}

TEST_F(AudioDeviceTest, AddingTwiceKeepsBothAndRemovingTakesEveryOccurrence)
{
    auto p = std::make_shared<TestPlaybackClient>(0.25f);
    // The same client added twice appears twice, is called twice per cycle and its 0.25 is summed
    // to 0.5. A single removal takes out both entries and, leaving none, stops the device.
    output->addPlaybackClient(p);
    output->addPlaybackClient(p);
    ASSERT_EQ(output->playbackClients()->size(), 2u);
    std::vector<float> out;
    ASSERT_TRUE(fake->cycle(outputID, 16, {}, out));
    EXPECT_EQ(p->cycles.load(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    output->removePlaybackClient(p);
    EXPECT_EQ(output->playbackClients()->size(), 0u);
    EXPECT_FALSE(output->isRunning());
}

TEST_F(AudioDeviceTest, ArraysAreSnapshotsReplacedWhole)
{
    auto p1 = std::make_shared<TestPlaybackClient>();
    auto p2 = std::make_shared<TestPlaybackClient>();
    output->addPlaybackClient(p1);
    // before keeps the array as it was. Adding p2 builds a new array, so before still has one
    // entry and its address differs from the current array.
    AudioDevice::PlaybackClientArray before = output->playbackClients();
    output->addPlaybackClient(p2);
    EXPECT_EQ(before->size(), 1u) << "a snapshot handed out never changes";
    EXPECT_EQ(output->playbackClients()->size(), 2u);
    EXPECT_NE(before.get(), output->playbackClients().get());
    output->removePlaybackClient(p1);
    output->removePlaybackClient(p2);
}

TEST_F(AudioDeviceTest, CycleServesRecordingClientsFirstThenPlaybackClientsInRegistrationOrder)
{
    CallLog log;
    auto p1 = std::make_shared<TestPlaybackClient>(0.0f, &log, "P1");
    auto r1 = std::make_shared<TestRecordingClient>(&log, "R1");
    auto p2 = std::make_shared<TestPlaybackClient>(0.0f, &log, "P2");
    auto r2 = std::make_shared<TestRecordingClient>(&log, "R2");
    output->addPlaybackClient(p1);
    output->addRecordingClient(r1);
    output->addPlaybackClient(p2);
    output->addRecordingClient(r2);
    ASSERT_TRUE(fake->cycle(outputID));
    // Recording clients come before playback clients, and each kind keeps its registration order
    // even though the adds were interleaved.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"R1", "R2", "P1", "P2"}));
    output->removePlaybackClient(p1);
    output->removePlaybackClient(p2);
    output->removeRecordingClient(r1);
    output->removeRecordingClient(r2);
}

TEST_F(AudioDeviceTest, OutputReachesClientsSilentAndTheirSamplesSum)
{
    auto quarter = std::make_shared<TestPlaybackClient>(0.25f);
    auto half = std::make_shared<TestPlaybackClient>(0.5f);
    output->addPlaybackClient(quarter);
    output->addPlaybackClient(half);
    std::vector<float> out;
    // The output reaches the clients already silenced, overwriting the fake's 12345, and each
    // client adds its constant: 0.25 + 0.5 = 0.75 in every sample.
    ASSERT_TRUE(fake->cycle(outputID, 32, {}, out));   // the fake fills the output with 12345 first
    for (float s : out) ASSERT_FLOAT_EQ(s, 0.75f);
    output->removePlaybackClient(half);
    // After half is removed, the next cycle's snapshot holds only quarter, so every sample is
    // 0.25.
    ASSERT_TRUE(fake->cycle(outputID, 32, {}, out));
    for (float s : out) ASSERT_FLOAT_EQ(s, 0.25f);
    output->removePlaybackClient(quarter);
}

TEST_F(AudioDeviceTest, InputReachesEveryRecordingClient)
{
    auto r1 = std::make_shared<TestRecordingClient>();
    auto r2 = std::make_shared<TestRecordingClient>();
    input->addRecordingClient(r1);
    input->addRecordingClient(r2);
    std::vector<float> in(2 * 8);
    // Only the left channel carries 0.125, over 8 frames, so each recorder's first-channel sum is
    // 8 × 0.125 = 1.0.
    for (size_t frame = 0; frame < 8; ++frame) in[frame * 2] = 0.125f;   // left channel only
    std::vector<float> out;
    ASSERT_TRUE(fake->cycle(inputID, 8, in, out));
    for (auto* r : {r1.get(), r2.get()}) {
        EXPECT_EQ(r->framesSeen.load(), 8u);
        EXPECT_DOUBLE_EQ(r->sumOfFirstChannel, 1.0);
    }
    input->removeRecordingClient(r1);
    input->removeRecordingClient(r2);
}

TEST_F(AudioDeviceTest, NullListsAreServedAsListsWithoutBuffers)
{
    auto p = std::make_shared<TestPlaybackClient>(1.0f);
    auto r = std::make_shared<TestRecordingClient>();
    output->addPlaybackClient(p);
    output->addRecordingClient(r);
    // Null input and output lists still give each client its call, and the recording client sees
    // zero frames.
    output->processInputData(nullptr, nullptr);
    EXPECT_EQ(p->cycles.load(), 1u);
    EXPECT_EQ(r->cycles.load(), 1u);
    EXPECT_EQ(r->framesSeen.load(), 0u);
    output->removePlaybackClient(p);
    output->removeRecordingClient(r);
}

// A client removed while a cycle is under way on another thread still gets that
// cycle's call, and is released only after the cycle, on the main thread.
TEST_F(AudioDeviceTest, AClientRemovedDuringACycleLivesUntilTheCycleHasEnded)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inCycle = false;
    bool release = false;

    // sLiving counts TestPlaybackClient instances alive, so differences from this baseline show
    // when a client is actually released.
    const int livingBefore = TestPlaybackClient::sLiving.load();
    auto blocker = std::make_shared<TestPlaybackClient>();
    // The hook holds the cycle thread inside the blocker's call until release is set. The
    // 30-second bound keeps a failure from hanging the test.
    blocker->onCycle = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        inCycle = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    };
    auto removed = std::make_shared<TestPlaybackClient>();
    TestPlaybackClient* removedRaw = removed.get();
    output->addPlaybackClient(blocker);
    output->addPlaybackClient(removed);

    // By the time inCycle is set, the cycle on this thread has taken its client array, which still
    // holds removed.
    std::thread cycle([&] { fake->cycle(outputID); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inCycle; }));
    }
    output->removePlaybackClient(removed);
    removed.reset();
    // housekeeping reports work, yet both clients are still alive: the removed one is kept while
    // the cycle that took it is under way.
    EXPECT_TRUE(output->housekeeping());
    EXPECT_EQ(TestPlaybackClient::sLiving.load(), livingBefore + 2) << "released while a cycle could still call it";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    cycle.join();
    EXPECT_EQ(removedRaw->cycles.load(), 1u) << "the cycle under way works on the clients it took";

    // The cycle has ended, so this housekeeping releases the removed client.
    output->housekeeping();
    EXPECT_EQ(TestPlaybackClient::sLiving.load(), livingBefore + 1) << "released once the cycle ended";
    std::vector<float> out;
    // release stays true, so the blocker's hook returns at once in this second cycle.
    ASSERT_TRUE(fake->cycle(outputID, 4, {}, out));
    EXPECT_EQ(blocker->cycles.load(), 2u);
    // The hook is cleared before removal, so the client does not keep references to this test's
    // locals after it returns.
    blocker->onCycle = nullptr;
    output->removePlaybackClient(blocker);
}

TEST_F(AudioDeviceTest, RemovedClientsAreReleasedByTheMainLoopWithoutBeingAsked)
{
    auto stays = std::make_shared<TestPlaybackClient>();
    output->addPlaybackClient(stays);
    const int livingBefore = TestPlaybackClient::sLiving.load();
    {
        auto goes = std::make_shared<TestPlaybackClient>();
        output->addPlaybackClient(goes);
        // A cycle while goes is registered puts it in a snapshot the device has used.
        ASSERT_TRUE(fake->cycle(outputID));
        output->removePlaybackClient(goes);
    }
    // This cycle ends on a snapshot without goes. From then on the main loop releases it without a
    // housekeeping call from the test, and runUntil waits up to 30 seconds for that.
    ASSERT_TRUE(fake->cycle(outputID));   // a cycle after the removal ended
    EXPECT_TRUE(test::mainLoop().runUntil([&] { return TestPlaybackClient::sLiving.load() == livingBefore; }, 30.0));
    output->removePlaybackClient(stays);
}

// Cycles on another thread while the main thread adds and removes clients: the
// cycle neither allocates nor frees, and (under AddressSanitizer) never touches a
// released client or array.
TEST_F(AudioDeviceTest, CyclesNeitherAllocateNorFreeWhileClientsComeAndGo)
{
    auto steady = std::make_shared<TestPlaybackClient>(0.5f);
    auto recorder = std::make_shared<TestRecordingClient>();
    output->addPlaybackClient(steady);
    output->addRecordingClient(recorder);

    std::vector<float> in(2 * 256, 0.25f);
    std::vector<float> out(2 * 256);
    // The lists and vectors are built once, before the real-time thread starts, and reused by
    // every cycle, so the loop itself creates nothing. Each holds 2 channels × 256 frames,
    // interleaved.
    AudioBufferList inList{};
    AudioBufferList outList{};
    inList.mNumberBuffers = 1;
    inList.mBuffers[0] = {2, static_cast<uint32_t>(in.size() * 4), in.data()};
    outList.mNumberBuffers = 1;
    outList.mBuffers[0] = {2, static_cast<uint32_t>(out.size() * 4), out.data()};

    std::atomic<bool> done{false};
    std::atomic<uint64_t> cycles{0};
    // Read before the thread starts. Only the real-time thread is watched, so the main thread's
    // allocations for the extra clients are not counted.
    const uint64_t allocationsBefore = test::watchedAllocations();
    const uint64_t freesBefore = test::watchedFrees();
    std::thread realTime([&] {
        // Watching is on for this thread only, and only while the loop runs.
        test::AllocationWatch watch;
        while (!done.load()) {
            output->processInputData(&inList, &outList);
            cycles.fetch_add(1);
        }
    });
    // Each round adds and removes a client and runs housekeeping, so arrays are rebuilt and
    // released on the main thread while the other thread keeps cycling.
    for (int round = 0; round < 300; ++round) {
        auto extra = std::make_shared<TestPlaybackClient>(0.125f);
        output->addPlaybackClient(extra);
        std::this_thread::yield();
        output->removePlaybackClient(extra);
        output->housekeeping();
    }
    // Bounded: let the cycle thread run at least a few cycles.
    test::mainLoop().runUntil([&] { return cycles.load() >= 10; }, 30.0);
    done.store(true);
    realTime.join();

    EXPECT_GE(cycles.load(), 10u);
    // Zero allocations and zero frees on the watched thread: building new arrays and releasing old
    // ones and removed clients happens only on the main thread.
    EXPECT_EQ(test::watchedAllocations() - allocationsBefore, 0u);
    EXPECT_EQ(test::watchedFrees() - freesBefore, 0u);
    // Only processInputData drives cycles in this test, and cycleCount matches the number of calls
    // the thread made.
    EXPECT_EQ(output->cycleCount(), cycles.load());
    EXPECT_GE(output->endTime(), output->startTime());
    output->removePlaybackClient(steady);
    output->removeRecordingClient(recorder);
}

TEST_F(AudioDeviceTest, ALongCycleIsCountedThereAndLoggedOnTheMainThread)
{
    struct Line {
        std::string text;
        bool onMainThread;
    };
    std::mutex mutex;
    std::vector<Line> lines;
    // The sink records each line and whether it was written on the main thread. The previous sink
    // is put back before the checks.
    Log::Sink previous = Log::setSink([&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({text, RunLoop::isMainThread()});
    });

    auto slow = std::make_shared<TestPlaybackClient>();
    // Sleeping 8 ms in each call makes both cycles count as overruns.
    slow->onCycle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(8)); };
    output->addPlaybackClient(slow);
    std::thread realTime([&] {
        fake->cycle(outputID);
        fake->cycle(outputID);
    });
    realTime.join();
    // Both overruns are counted by the cycle thread, which logs nothing.
    EXPECT_EQ(output->overrunCount(), 2u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(lines.empty()) << "the cycle itself logs nothing";
    }
    // The first housekeeping writes both lines, one giving a duration in microseconds and one a
    // count over 2 cycles. The second finds no new overrun and adds nothing.
    output->housekeeping();
    output->housekeeping();   // nothing new: nothing more logged
    slow->onCycle = nullptr;
    output->removePlaybackClient(slow);
    Log::setSink(std::move(previous));

    ASSERT_EQ(lines.size(), 2u);
    // rfind from position 0 succeeds only when the text starts with the prefix.
    EXPECT_EQ(lines[0].text.rfind("ioProc took ", 0), 0u) << lines[0].text;
    EXPECT_NE(lines[0].text.find(" microseconds"), std::string::npos);
    EXPECT_NE(lines[1].text.find("in 2 cycles"), std::string::npos) << lines[1].text;
    EXPECT_TRUE(lines[0].onMainThread);
}

struct RateCase {
    const char* what;
    int32_t side;          // of the device
    double rate;           // the device's new rate; <= 0: the query fails
    bool recordingTold;
    bool playbackTold;
};

// Each case gets a fresh device on the given side with one client of each kind. Only the client of
// that side hears the new rate: playback clients on an output device, recording clients on an
// input device. A rate of 0 or below makes the fake's query fail, and then no client is told.
TEST_F(AudioDeviceTest, ARateChangeReachesEachClientWithItsOwnSidesRate)
{
    const RateCase cases[] = {
        {"output device", 0, 96000.0, false, true},
        {"input device", 1, 22050.0, true, false},
        {"a failed query is never forwarded", 0, -1.0, false, false},
        {"nor on input", 1, 0.0, false, false},
    };
    for (const RateCase& c : cases) {
        // A new device ID per case, named after the case, so cases do not share clients or rates.
        const uint32_t id = fake->add(std::string("rate-") + c.what, c.side);
        auto device = AudioDevice::initWithID(id, backend);
        auto p = std::make_shared<TestPlaybackClient>();
        auto r = std::make_shared<TestRecordingClient>();
        device->addPlaybackClient(p);
        device->addRecordingClient(r);
        fake->setRate(id, c.rate);
        device->propertyDidChange(AudioBackend::Property::NominalSampleRate, c.side);
        EXPECT_EQ(r->rates, c.recordingTold ? std::vector<double>{c.rate} : std::vector<double>{}) << c.what;
        EXPECT_EQ(p->rates, c.playbackTold ? std::vector<double>{c.rate} : std::vector<double>{}) << c.what;
        device->removePlaybackClient(p);
        device->removeRecordingClient(r);
    }
}

TEST_F(AudioDeviceTest, ABufferSizeChangeReachesTheClientsOfThatSide)
{
    auto p = std::make_shared<TestPlaybackClient>();
    auto r = std::make_shared<TestRecordingClient>();
    output->addPlaybackClient(p);
    output->addRecordingClient(r);
    // A buffer size change on side 0 gives the playback client the fake's 256 frames, and the
    // recording client hears nothing.
    output->propertyDidChange(AudioBackend::Property::BufferFrameSize, 0);
    EXPECT_EQ(p->sizes, std::vector<uint32_t>{256});
    EXPECT_TRUE(r->sizes.empty());
    output->removePlaybackClient(p);
    output->removeRecordingClient(r);
}

TEST_F(AudioDeviceTest, AnInputVolumeChangePostsInputGainDidChange)
{
    // The recorder collects only inputGainDidChange notifications.
    test::NotificationRecorder recorder({"inputGainDidChange"});
    struct Case {
        AudioBackend::Property property;
        int32_t side;
        int posted;
    };
    // Only a Volume change on side 1 posts; the same property on side 0, or another property on
    // side 1, posts nothing.
    const Case cases[] = {
        {AudioBackend::Property::Volume, 1, 1},
        {AudioBackend::Property::Volume, 0, 0},
        {AudioBackend::Property::DataSource, 1, 0},
    };
    for (const Case& c : cases) {
        recorder.clear();
        input->propertyDidChange(c.property, c.side);
        // The notification arrives through the main loop, so pending work is run before counting.
        test::mainLoop().processPending();
        EXPECT_EQ(recorder.count("inputGainDidChange"), c.posted) << "side " << c.side;
        if (c.posted) {
            EXPECT_EQ(recorder.entries()[0].object, input.get());
        }
    }
}

TEST_F(AudioDeviceTest, QueriesAnswerTheBackEndOrTheirFallbacks)
{
    EXPECT_EQ(output->uniqueIdentifier(), std::optional<std::string>("out"));
    EXPECT_EQ(output->name(), std::optional<std::string>("Device out"));
    // The output has 2 channels on side 0 and none on side 1, so side 1 reports 0 channels, a rate
    // of -1 and no streams.
    EXPECT_EQ(output->numberOfChannels(0), 2u);
    EXPECT_EQ(output->numberOfChannels(1), 0u);
    EXPECT_DOUBLE_EQ(output->nominalSampleRate(0), 44100.0);
    EXPECT_DOUBLE_EQ(output->nominalSampleRate(1), -1.0);
    EXPECT_EQ(output->bufferFrameSizeChannel(0, 0), 256u);
    EXPECT_TRUE(output->hasStreams(0));
    EXPECT_FALSE(output->hasStreams(1));
    // On this 2-channel output, gain is settable for channel 2 but not for channel 3, and a gain
    // that was set reads back the same.
    EXPECT_TRUE(output->isGainSettableForChannel(2, 0));
    EXPECT_FALSE(output->isGainSettableForChannel(3, 0));
    EXPECT_EQ(output->setGain(0.25f, 1, 0), AudioBackend::kNoError);
    EXPECT_FLOAT_EQ(output->gainForChannel(1, 0), 0.25f);
    EXPECT_TRUE(output->sources(0).empty());
    EXPECT_EQ(output->currentSource(0), 0u);

    // ID 999 was never added to the fake. Every query falls back to an empty optional, -1, 0 or
    // false, and setGain reports an error.
    auto gone = AudioDevice::initWithID(999, backend);
    EXPECT_EQ(gone->deviceID(), 999u);
    EXPECT_FALSE(gone->uniqueIdentifier());
    EXPECT_FALSE(gone->name());
    EXPECT_DOUBLE_EQ(gone->nominalSampleRate(0), -1.0);
    EXPECT_EQ(gone->numberOfChannels(0), 0u);
    EXPECT_EQ(gone->bufferFrameSizeChannel(0, 0), 0u);
    EXPECT_FALSE(gone->isGainSettableForChannel(0, 0));
    EXPECT_FLOAT_EQ(gone->gainForChannel(0, 0), 0.0f);
    EXPECT_NE(gone->setGain(0.5f, 0, 0), AudioBackend::kNoError);
}

TEST_F(AudioDeviceTest, ReleasingARunningDeviceStopsItsCycle)
{
    auto p = std::make_shared<TestPlaybackClient>();
    output->addPlaybackClient(p);
    ASSERT_TRUE(fake->isRunning(outputID));
    // Dropping the last reference to a running device stops it on the backend exactly once,
    // without the client being removed first.
    output.reset();
    EXPECT_FALSE(fake->isRunning(outputID));
    EXPECT_EQ(fake->stops(outputID), 1);
}

} // namespace
} // namespace aurovel
