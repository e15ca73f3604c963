#pragma once
// One audio device: its properties, and its real-time input/output cycle, in which
// it hands the input samples to every recording client and lets every playback
// client add its samples into the output.
//
// Devices are shared (std::shared_ptr): the hardware's device list holds them, and
// so should every client that is registered with one, so that a device pulled out
// of the list while in use stays valid for its clients.
//
// Threads. Clients are added and removed, and devices made and released, on the
// main thread (any thread but a cycle works, but changes made elsewhere still have
// their housekeeping done on the main thread). The cycle runs on the back end's
// real-time thread and takes no lock: the client arrays are immutable snapshots,
// published through an atomic pointer; a replaced snapshot is kept until every
// cycle that could still be using it has ended, and is released on the main thread,
// so a removed client may still receive the cycle under way and is never destroyed
// by the real-time thread. Cycles longer than 5500 microseconds are counted by the
// cycle and logged on the main thread ("ioProc took %llu microseconds").
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioBackend.h"

namespace aurovel {

class AudioPlaybackClient;
class AudioRecordingClient;

class AudioDevice : public std::enable_shared_from_this<AudioDevice>, private AudioBackend::IOProc {
public:
    using RecordingClientArray = std::shared_ptr<const std::vector<std::shared_ptr<AudioRecordingClient>>>;
    using PlaybackClientArray = std::shared_ptr<const std::vector<std::shared_ptr<AudioPlaybackClient>>>;

    static constexpr int32_t kOutputSide = 0;
    static constexpr int32_t kInputSide = 1;
    static constexpr uint64_t kOverrunMicroseconds = 5500;

    // A device over the back end's identifier. Registering does not start it.
    static std::shared_ptr<AudioDevice> initWithID(uint32_t deviceID, std::shared_ptr<AudioBackend> backend);
    // Stops the cycle if running and releases the client arrays.
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    uint32_t deviceID() const { return mID; }

    // Copy the current array, add at the end (no duplicate check) or remove every
    // occurrence, install the copy. The device starts when its client count goes
    // from 0 to 1 and stops when it returns to 0. A null client is ignored.
    void addPlaybackClient(std::shared_ptr<AudioPlaybackClient> client);
    void removePlaybackClient(const std::shared_ptr<AudioPlaybackClient>& client);
    void addRecordingClient(std::shared_ptr<AudioRecordingClient> client);
    void removeRecordingClient(const std::shared_ptr<AudioRecordingClient>& client);
    RecordingClientArray recordingClients() const;
    PlaybackClientArray playbackClients() const;
    size_t totalNumberOfClients() const;
    // Between the start at the first client and the stop after the last.
    bool isRunning() const;

    // Device queries (side 0 = output, 1 = input); the fallbacks when the platform
    // refuses are none, an empty array, 0, -1.0 for a rate, false.
    std::optional<std::string> uniqueIdentifier() const;
    std::optional<std::string> name() const;
    std::vector<uint32_t> sources(int32_t side) const;
    std::optional<std::string> nameOfSource(uint32_t source, int32_t side) const;
    uint32_t currentSource(int32_t side) const;
    int32_t setSource(uint32_t source, int32_t side);
    double nominalSampleRate(int32_t side) const;
    uint32_t numberOfChannels(int32_t side) const;
    uint32_t bufferFrameSizeChannel(uint32_t channel, int32_t side) const;
    bool isGainSettableForChannel(uint32_t channel, int32_t side) const;
    // 0.0 to 1.0; 0.0 when the platform refuses.
    float gainForChannel(uint32_t channel, int32_t side) const;
    int32_t setGain(float gain, uint32_t channel, int32_t side);
    // Whether the device has streams on that side (a non-zero stream list).
    bool hasStreams(int32_t side) const;

    // Property changes, on the main thread (the hardware forwards them there):
    // a rate change sends each recording client the input side's nominal rate and
    // each playback client the output side's (a side that gives no rate is not
    // told), holding the client lock; the buffer size likewise; a volume change of
    // the input side posts "inputGainDidChange" with the device as object.
    void propertyDidChange(AudioBackend::Property property, int32_t side);
    void sampleRateDidChange();
    void bufferSizeDidChange();
    void inputGainDidChange();

    // The cycle (the back end's real-time thread): records the start time, takes
    // the current client snapshot, silences the output buffers, calls every
    // recording client with the input list and then every playback client with
    // the output list, records the end time and counts an overrun.
    void processInputData(const AudioBufferList* input, AudioBufferList* output) override;

    uint64_t startTime() const { return mStartTime.load(std::memory_order_relaxed); }   // microseconds
    uint64_t endTime() const { return mEndTime.load(std::memory_order_relaxed); }
    uint64_t cycleCount() const { return mCyclesLeft.load(); }
    uint64_t overrunCount() const { return mOverruns.load(); }

    // Main thread: logs the overruns counted since the last call, and releases the
    // client snapshots that no cycle can be using any more. Runs by itself on a
    // timer while the device is running or holds snapshots to release; callers
    // (and tests) may also run it at will. Returns whether there is more to do later.
    bool housekeeping();

private:
    struct Clients {
        std::shared_ptr<const std::vector<std::shared_ptr<AudioRecordingClient>>> recording;
        std::shared_ptr<const std::vector<std::shared_ptr<AudioPlaybackClient>>> playback;
    };
    struct Retired {
        std::shared_ptr<const Clients> clients;
        uint64_t cyclesEnteredAtRetirement;
    };

    AudioDevice(uint32_t deviceID, std::shared_ptr<AudioBackend> backend);
    // Caller holds mLock: installs `next` and retires the previous snapshot.
    void installClients(std::shared_ptr<const Clients> next);
    // Under the lock: lets `edit` fill a copy of the current snapshot (it returns
    // false for no change), installs it, and starts or stops the device as its
    // client count leaves or reaches 0; then releases, or schedules the release
    // of, the replaced snapshot.
    void changeClients(const std::function<bool(const Clients& current, Clients& next)>& edit);
    void startIOProc();
    void stopIOProc();
    void releaseRetiredClients();
    void reportOverruns();
    void scheduleHousekeeping();

    const uint32_t mID;
    const std::shared_ptr<AudioBackend> mBackend;

    mutable std::recursive_mutex mLock;          // guards the fields below up to mRunning
    std::shared_ptr<const Clients> mClients;     // the current snapshot
    std::vector<Retired> mRetired;               // replaced snapshots not yet released
    bool mRunning = false;

    std::atomic<const Clients*> mCycleClients{nullptr};   // what the cycle reads
    std::atomic<uint64_t> mCyclesEntered{0};
    std::atomic<uint64_t> mCyclesLeft{0};
    std::atomic<uint64_t> mStartTime{0};
    std::atomic<uint64_t> mEndTime{0};
    std::atomic<uint64_t> mOverruns{0};
    std::atomic<uint64_t> mLongestOverrun{0};    // microseconds, since the last report
    uint64_t mOverrunsReported = 0;              // main thread
    std::atomic<bool> mHousekeepingScheduled{false};
};

} // namespace aurovel
