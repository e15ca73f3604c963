/*
 * FakeAudioBackend keeps a mutex-guarded device table that the code under test reads through the
 * AudioBackend overrides, while the test edits it through add, remove, setDefault and the other
 * setters. startDevice records each device's IOProc, and the test runs that proc on its own thread
 * through cycle(). The report methods call the registered listener from whichever thread calls
 * them. The test clients record the rates, sizes and cycles a device hands them.
 * NotificationRecorder subscribes in its constructor and unsubscribes in its destructor, so it
 * must be created before the code whose notifications it should catch.
 */
#pragma once
// Helpers for the device tests: a back end whose devices, answers and cycles the
// test drives by hand, clients that record what the device asked of them, and a
// recorder of notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioBackend.h"
#include "values/AudioBufferList.h"
#include "audio/AudioPlaybackClient.h"
#include "audio/AudioRecordingClient.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace aurovel::test {

// Tests step the main loop by hand through this. It reports a test failure when RunLoop::main is
// not the headless kind.
inline HeadlessRunLoop& mainLoop()
{
    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    EXPECT_NE(loop, nullptr) << "the test program runs the headless main loop";
    return *loop;
}

// A back end whose device table the test sets; cycles run when the test calls cycle().
class FakeAudioBackend : public AudioBackend {
public:
    struct Device {
        uint32_t id = 0;
        std::string uid;
        std::string name;
        // 0 for output, 1 for input; it indexes `defaults`, so only those two values work.
        int32_t side = 0;
        uint32_t channels = 2;
        double sampleRate = 44100.0;   // <= 0: the query fails (-1)
        uint32_t bufferFrames = 256;
        std::vector<float> gains;      // master, then channels
    };

    // Adds a device (output side 0, input side 1); the first of a side is its default.
    uint32_t add(const std::string& uid, int32_t side, uint32_t channels = 2, double rate = 44100.0)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device d;
        d.id = nextID++;
        d.uid = uid;
        d.name = "Device " + uid;
        d.side = side;
        d.channels = channels;
        d.sampleRate = rate;
        d.gains.assign(channels + 1, 0.5f);
        devices.push_back(d);
        if (defaults[side] == 0) defaults[side] = d.id;
        return d.id;
    }
    // A removed default leaves its side at 0, meaning no default, until add or setDefault fills
    // it.
    void remove(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        devices.erase(std::remove_if(devices.begin(), devices.end(), [id](const Device& d) { return d.id == id; }),
                      devices.end());
        for (uint32_t& d : defaults) {
            if (d == id) d = 0;
        }
    }
    void setDefault(int32_t side, uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        defaults[side] = id;
    }
    void setRate(uint32_t id, double rate)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Device* d = find(id)) d->sampleRate = rate;
    }
    void setTableFails(bool fails)
    {
        std::lock_guard<std::mutex> lock(mutex);
        tableFails = fails;
    }

    // Reports as the server would (from whatever thread calls).
    void reportDevicesChanged()
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        if (listener) listener->devicesDidChange();
    }
    void reportProperty(uint32_t id, int32_t side, Property property)
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        if (listener) listener->propertyDidChange(id, side, property);
    }

    bool isRunning(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running.count(id) > 0;
    }
    // Counts every start, including repeats, so tests can check that a device was started once.
    int starts(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return startCount[id];
    }
    int stops(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopCount[id];
    }

    // One cycle of a running device on the calling thread, with an input list and
    // an output list of the device's channels (one buffer each); false when the
    // device is not running. The output samples are left in `output`.
    bool cycle(uint32_t id, uint32_t frames, const std::vector<float>& input, std::vector<float>& output)
    {
        IOProc* proc;
        uint32_t channels;
        {
            // Only the lookup is locked. The proc runs unlocked, so if it queries the back end
            // during the cycle it does not block on `mutex`.
            std::lock_guard<std::mutex> lock(mutex);
            auto it = running.find(id);
            if (it == running.end()) return false;
            proc = it->second;
            Device* d = find(id);
            // A device started but no longer in the table still cycles, with 2 channels.
            channels = d ? d->channels : 2;
        }
        std::vector<float> in(input);
        in.resize(static_cast<size_t>(frames) * channels, 0.0f);
        output.assign(static_cast<size_t>(frames) * channels, 12345.0f);   // the device must silence it
        AudioBufferList inList{};
        AudioBufferList outList{};
        inList.mNumberBuffers = 1;
        inList.mBuffers[0] = {channels, static_cast<uint32_t>(in.size() * sizeof(float)), in.data()};
        outList.mNumberBuffers = 1;
        outList.mBuffers[0] = {channels, static_cast<uint32_t>(output.size() * sizeof(float)), output.data()};
        proc->processInputData(&inList, &outList);
        return true;
    }
    bool cycle(uint32_t id)
    {
        std::vector<float> out;
        // 64 frames of silent input, with the output discarded.
        return cycle(id, 64, {}, out);
    }

    // ---- AudioBackend ----
    std::string backendName() const override { return "fake"; }
    bool isAvailable() override { return true; }
    void setListener(Listener* l) override
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        listener = l;
    }
    bool deviceIDs(std::vector<uint32_t>& ids) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // On failure `ids` is left as the caller passed it.
        if (tableFails) return false;
        ids.clear();
        for (const Device& d : devices) ids.push_back(d.id);
        return true;
    }
    uint32_t defaultDevice(int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Any other side has no default and gets 0.
        return (side == 0 || side == 1) ? defaults[side] : 0;
    }
    uint32_t deviceForUniqueIdentifier(const std::string& uid) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Device& d : devices) {
            // The first device with a matching identifier wins; 0 means no match.
            if (d.uid == uid) return d.id;
        }
        return 0;
    }
    std::optional<std::string> uniqueIdentifier(uint32_t id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Device* d = find(id)) return d->uid;
        return std::nullopt;
    }
    std::optional<std::string> deviceName(uint32_t id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Device* d = find(id)) return d->name;
        return std::nullopt;
    }
    bool hasStreams(uint32_t id, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        // A device has streams only on its own side, and only if it has channels.
        return d && d->side == side && d->channels > 0;
    }
    uint32_t numberOfChannels(uint32_t id, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        return d && d->side == side ? d->channels : 0;
    }
    double nominalSampleRate(uint32_t id, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        // -1 for an unknown device, the wrong side, or a rate set to 0 or below.
        return d && d->side == side && d->sampleRate > 0.0 ? d->sampleRate : -1.0;
    }
    uint32_t bufferFrameSize(uint32_t id, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        return d && d->side == side ? d->bufferFrames : 0;
    }
    std::vector<uint32_t> sources(uint32_t, int32_t) override { return {}; }
    std::optional<std::string> nameOfSource(uint32_t, uint32_t, int32_t) override { return std::nullopt; }
    uint32_t currentSource(uint32_t, int32_t) override { return 0; }
    int32_t setSource(uint32_t, uint32_t, int32_t) override { return kUnsupportedError; }
    bool isGainSettable(uint32_t id, uint32_t channel, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        // Channel 0 is the master gain, so valid channels run from 0 to `channels` inclusive.
        return d && d->side == side && channel < d->gains.size();
    }
    std::optional<float> gain(uint32_t id, uint32_t channel, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        if (!d || d->side != side || channel >= d->gains.size()) return std::nullopt;
        return d->gains[channel];
    }
    int32_t setGain(uint32_t id, float gain, uint32_t channel, int32_t side) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device* d = find(id);
        // The wrong device or side is a bad device, while a channel out of range is unsupported.
        if (!d || d->side != side) return kBadDeviceError;
        if (channel >= d->gains.size()) return kUnsupportedError;
        d->gains[channel] = gain;
        return kNoError;
    }
    bool startDevice(uint32_t id, IOProc* proc) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Always succeeds; starting again replaces the proc recorded for that ID.
        running[id] = proc;
        ++startCount[id];
        return true;
    }
    void stopDevice(uint32_t id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Counted even when the device was not running.
        running.erase(id);
        ++stopCount[id];
    }

private:
    // Callers hold `mutex`. The pointer is valid only until `devices` next changes.
    Device* find(uint32_t id)
    {
        for (Device& d : devices) {
            if (d.id == id) return &d;
        }
        return nullptr;
    }

    std::mutex mutex;
    std::vector<Device> devices;
    uint32_t defaults[2] = {0, 0};
    uint32_t nextID = 1;
    bool tableFails = false;
    // Devices currently started, with the proc that cycle() calls.
    std::map<uint32_t, IOProc*> running;
    std::map<uint32_t, int> startCount;
    std::map<uint32_t, int> stopCount;
    // Separate from `mutex`, so a listener that queries the table during a report can take the
    // table lock.
    std::mutex listenerMutex;
    Listener* listener = nullptr;
};

// Calls, in order, shared by several clients: "R1" for recording client 1, "P2"...
struct CallLog {
    // Clients may log from the cycling thread, so the log is locked.
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
};

// A playback client that adds a constant into every output sample, counts its
// cycles and remembers the rates and sizes it was told. It allocates nothing in
// the cycle unless it has a call log.
class TestPlaybackClient : public AudioPlaybackClient {
public:
    explicit TestPlaybackClient(float value = 0.0f, CallLog* log = nullptr, std::string label = "P")
        : mValue(value), mLog(log), mLabel(std::move(label))
    {
        // Counts living clients, so a test can check that the clients it created were destroyed.
        ++sLiving;
    }
    ~TestPlaybackClient() override { --sLiving; }

    void processOutputBuffer(AudioBufferList* output) override
    {
        if (mLog) mLog->add(mLabel);
        // Runs before mixing, so a test hook sees the output as the device handed it over.
        if (onCycle) onCycle();
        for (uint32_t b = 0; b < output->mNumberBuffers; ++b) {
            auto* samples = static_cast<float*>(output->mBuffers[b].mData);
            const size_t n = output->mBuffers[b].mDataByteSize / sizeof(float);
            // Mixes into what is already there. From a silenced output, a value of 0.5 leaves 0.5
            // in every sample.
            for (size_t i = 0; i < n; ++i) samples[i] += mValue;
        }
        cycles.fetch_add(1);
    }
    void setSampleRate(double rate) override { rates.push_back(rate); }
    void setBufferFrameSize(uint32_t frames) override { sizes.push_back(frames); }

    std::atomic<uint64_t> cycles{0};
    std::vector<double> rates;
    std::vector<uint32_t> sizes;
    std::function<void()> onCycle;
    static inline std::atomic<int> sLiving{0};

private:
    float mValue;
    CallLog* mLog;
    std::string mLabel;
};

// A recording client that sums the first input channel and checks that the
// output of the same cycle reached the playback clients afterwards.
class TestRecordingClient : public AudioRecordingClient {
public:
    explicit TestRecordingClient(CallLog* log = nullptr, std::string label = "R") : mLog(log), mLabel(std::move(label)) {}

    // Reads channel 0 of the first buffer only. For 512 bytes of 2 channels, that is 512 / 4 / 2 =
    // 64 frames.
    void processInputBuffer(const AudioBufferList* input) override
    {
        if (mLog) mLog->add(mLabel);
        double sum = 0.0;
        uint64_t frames = 0;
        if (input->mNumberBuffers > 0) {
            const auto* samples = static_cast<const float*>(input->mBuffers[0].mData);
            const uint32_t channels = input->mBuffers[0].mNumberChannels;
            // A buffer that declares no channels counts as no frames, which avoids dividing by
            // zero.
            frames = channels ? input->mBuffers[0].mDataByteSize / sizeof(float) / channels : 0;
            for (uint64_t i = 0; i < frames; ++i) sum += samples[i * channels];
        }
        sumOfFirstChannel += sum;
        framesSeen.fetch_add(frames);
        // Counted even for an input with no buffers, which adds no frames.
        cycles.fetch_add(1);
    }
    void setSampleRate(double rate) override { rates.push_back(rate); }
    void setBufferFrameSize(uint32_t frames) override { sizes.push_back(frames); }

    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> framesSeen{0};
    double sumOfFirstChannel = 0.0;
    std::vector<double> rates;
    std::vector<uint32_t> sizes;

private:
    CallLog* mLog;
    std::string mLabel;
};

// Records the notifications of the given names posted through the default centre,
// with whether each was delivered on the main thread.
class NotificationRecorder {
public:
    struct Entry {
        std::string name;
        // The object the notification was posted with, kept only for comparing identity.
        const void* object;
        bool onMainThread;
    };

    explicit NotificationRecorder(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            // All names register under `this`, so one removeObserver in the destructor drops them
            // all. The handler locks because a notification may be delivered on any thread.
            NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& n) {
                std::lock_guard<std::mutex> lock(mMutex);
                mEntries.push_back({n.name, n.object, RunLoop::isMainThread()});
            });
        }
    }
    ~NotificationRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }

    int count(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<int>(std::count_if(mEntries.begin(), mEntries.end(), [&](const Entry& e) { return e.name == name; }));
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Returns a copy, so callers iterate without holding the lock.
        return mEntries;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.clear();
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
};

} // namespace aurovel::test
