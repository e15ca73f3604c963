/*
 * Runs one back-end device for a changing set of recording and playback clients. Client lists are
 * immutable snapshots: each edit builds a new one under mLock and publishes it through an atomic
 * pointer that the real-time cycle reads without locking. The cycle counts cycles entered and
 * left, so a replaced snapshot is freed only once no cycle can still hold it. The device starts in
 * the back end with its first client and stops with its last. A main-thread timer reports slow
 * cycles and frees retired snapshots, and back-end property changes are passed on to clients or
 * posted as a notification.
 */
#include "audio/AudioDevice.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "values/AudioBufferList.h"
#include "audio/AudioPlaybackClient.h"
#include "audio/AudioRecordingClient.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace aurovel {

namespace {
// Period of the main-thread timer that runs while the device runs or any retired snapshot remains.
constexpr double kHousekeepingSeconds = 0.25;

// Stands in for a missing input list, so recording clients always get a list.
const AudioBufferList& emptyList()
{
    static const AudioBufferList list{};
    return list;
}

// One shared empty vector per client type, so a fresh snapshot's lists are never null and the
// cycle walks them without checks.
template <typename Client>
std::shared_ptr<const std::vector<std::shared_ptr<Client>>> emptyArray()
{
    static const auto array = std::make_shared<const std::vector<std::shared_ptr<Client>>>();
    return array;
}
} // namespace

// Owned by a shared_ptr from the start, so weak_from_this in scheduleHousekeeping finds an owner.
std::shared_ptr<AudioDevice> AudioDevice::initWithID(uint32_t deviceID, std::shared_ptr<AudioBackend> backend)
{
    return std::shared_ptr<AudioDevice>(new AudioDevice(deviceID, std::move(backend)));
}

AudioDevice::AudioDevice(uint32_t deviceID, std::shared_ptr<AudioBackend> backend)
    : mID(deviceID), mBackend(std::move(backend))
{
    auto clients = std::make_shared<Clients>();
    clients->recording = emptyArray<AudioRecordingClient>();
    clients->playback = emptyArray<AudioPlaybackClient>();
    mClients = std::move(clients);
    mCycleClients.store(mClients.get());
}

AudioDevice::~AudioDevice()
{
    bool running;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        running = mRunning;
        mRunning = false;
    }
    // Stopped outside the lock. Once stopDevice returns, no cycle calls this object, so the
    // snapshots can go with the members.
    if (running && mBackend) mBackend->stopDevice(mID);
    mCycleClients.store(nullptr);
    // No cycle runs any more: the snapshots go with the object.
}

// ---- clients ---------------------------------------------------------------

void AudioDevice::installClients(std::shared_ptr<const Clients> next)
{
    // Runs under mLock from changeClients. The outgoing snapshot goes to mRetired rather than
    // being dropped, since a cycle may still hold its raw pointer.
    std::shared_ptr<const Clients> previous = std::move(mClients);
    mClients = std::move(next);
    mCycleClients.store(mClients.get(), std::memory_order_seq_cst);
    // A cycle that began before the store may still be walking `previous`; every
    // cycle that began after it sees the new snapshot. Cycles of one device run one
    // at a time, so `previous` is free once this many cycles have ended.
    const uint64_t entered = mCyclesEntered.load(std::memory_order_seq_cst);
    // Example: with 10 cycles entered, the tenth may still be walking `previous`, so the entry is
    // kept until mCyclesLeft reaches 10.
    if (previous) mRetired.push_back({std::move(previous), entered});
}

namespace {
template <typename Client>
using ClientVector = std::vector<std::shared_ptr<Client>>;

template <typename Client>
std::shared_ptr<const ClientVector<Client>> arrayAdding(const ClientVector<Client>& current, std::shared_ptr<Client> client)
{
    // Copies rather than edits, so a vector a cycle may be reading is never changed.
    auto array = std::make_shared<ClientVector<Client>>(current);
    array->push_back(std::move(client));
    return array;
}

// Null when `client` is not in `current` (nothing to change).
template <typename Client>
std::shared_ptr<const ClientVector<Client>> arrayRemoving(const ClientVector<Client>& current,
                                                          const std::shared_ptr<Client>& client)
{
    if (std::find(current.begin(), current.end(), client) == current.end()) return nullptr;
    auto array = std::make_shared<ClientVector<Client>>();
    array->reserve(current.size());
    // Every share equal to `client` is dropped, so a client added twice leaves in one call.
    for (const auto& c : current) {
        if (c != client) array->push_back(c);
    }
    return array;
}
} // namespace

// `edit` gets the current snapshot and a copy to alter. Returning false discards the copy and
// changes neither the snapshot nor the running state.
void AudioDevice::changeClients(const std::function<bool(const Clients& current, Clients& next)>& edit)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto next = std::make_shared<Clients>(*mClients);
        if (!edit(*mClients, *next)) return;
        installClients(std::move(next));
        // Only a crossing between zero and some clients starts or stops the device. For example,
        // adding a second client to a running device just republishes the snapshot.
        const size_t count = mClients->recording->size() + mClients->playback->size();
        if (count > 0 && !mRunning) {
            startIOProc();
        } else if (count == 0 && mRunning) {
            stopIOProc();
        }
    }
    // Outside the lock, so that the last share of a removed client may be dropped
    // here and its destructor may use the device. Once stopped, no cycle is under
    // way and everything retired can go at once.
    if (!isRunning()) {
        releaseRetiredClients();
    } else {
        // While running, retired snapshots wait for the timer to see enough cycles leave.
        scheduleHousekeeping();
    }
}

void AudioDevice::addPlaybackClient(std::shared_ptr<AudioPlaybackClient> client)
{
    // Adding no duplicate check means a client added twice is called twice per cycle.
    if (!client) return;
    changeClients([&](const Clients& current, Clients& next) {
        next.playback = arrayAdding(*current.playback, client);
        return true;
    });
}

void AudioDevice::removePlaybackClient(const std::shared_ptr<AudioPlaybackClient>& client)
{
    if (!client) return;
    changeClients([&](const Clients& current, Clients& next) {
        next.playback = arrayRemoving(*current.playback, client);
        // False when the client was absent, so nothing is republished.
        return next.playback != nullptr;
    });
}

void AudioDevice::addRecordingClient(std::shared_ptr<AudioRecordingClient> client)
{
    if (!client) return;
    changeClients([&](const Clients& current, Clients& next) {
        next.recording = arrayAdding(*current.recording, client);
        return true;
    });
}

void AudioDevice::removeRecordingClient(const std::shared_ptr<AudioRecordingClient>& client)
{
    if (!client) return;
    changeClients([&](const Clients& current, Clients& next) {
        next.recording = arrayRemoving(*current.recording, client);
        return next.recording != nullptr;
    });
}

AudioDevice::RecordingClientArray AudioDevice::recordingClients() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mClients->recording;
}

AudioDevice::PlaybackClientArray AudioDevice::playbackClients() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mClients->playback;
}

size_t AudioDevice::totalNumberOfClients() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mClients->recording->size() + mClients->playback->size();
}

bool AudioDevice::isRunning() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRunning;
}

// Called under mLock. mRunning is set whatever startDevice returns, because the back end keeps the
// registration of an absent device and starts its cycles later.
void AudioDevice::startIOProc()
{
    mRunning = true;
    mBackend->startDevice(mID, static_cast<AudioBackend::IOProc*>(this));
    scheduleHousekeeping();
}

void AudioDevice::stopIOProc()
{
    mRunning = false;
    mBackend->stopDevice(mID);
    // A last report, so overruns from this run are not held until a later start.
    reportOverruns();
}

// ---- housekeeping (main thread) --------------------------------------------

void AudioDevice::releaseRetiredClients()
{
    std::vector<Retired> freeable;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        const uint64_t left = mCyclesLeft.load(std::memory_order_seq_cst);
        // Entries retired after more cycles were entered than have since left are still needed and
        // go first; `keep` marks the first freeable one. Example: an entry retired at 10 entered
        // stays while 9 have left, and is freed once 10 have.
        auto keep = std::stable_partition(mRetired.begin(), mRetired.end(),
                                          [left](const Retired& r) { return r.cyclesEnteredAtRetirement > left; });
        std::move(keep, mRetired.end(), std::back_inserter(freeable));
        mRetired.erase(keep, mRetired.end());
    }
    // `freeable` (and the last shares of removed clients) is released here,
    // without the lock, so that a client's destructor may use the device.
}

void AudioDevice::reportOverruns()
{
    uint64_t count;
    uint64_t longest;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // The count since the last report is the running total minus mOverrunsReported. Example: a
        // total of 7 with 4 reported gives 3. The longest is reset to 0, so each report covers
        // only its own interval.
        const uint64_t total = mOverruns.load();
        count = total - mOverrunsReported;
        mOverrunsReported = total;
        longest = mLongestOverrun.exchange(0);
    }
    if (count == 0) return;
    Log::format("ioProc took %llu microseconds", static_cast<unsigned long long>(longest));
    if (count > 1) {
        Log::format("ioProc took more than %llu microseconds in %llu cycles since the last report",
                    static_cast<unsigned long long>(kOverrunMicroseconds), static_cast<unsigned long long>(count));
    }
}

// Tells the timer whether to keep firing: while running or while any retired snapshot waits.
bool AudioDevice::housekeeping()
{
    reportOverruns();
    releaseRetiredClients();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRunning || !mRetired.empty();
}

void AudioDevice::scheduleHousekeeping()
{
    // The flag allows at most one timer per device; the exchange lets only one caller claim it.
    if (mHousekeepingScheduled.exchange(true)) return;
    std::weak_ptr<AudioDevice> weak = weak_from_this();
    if (weak.expired()) {   // still being made or already going: nothing to keep
        mHousekeepingScheduled.store(false);
        return;
    }
    // The timer holds only a weak pointer, so it never keeps the device alive; once the device is
    // gone, the timer cancels itself.
    RunLoop::main().post([weak] {
        // The id sits in a shared cell because the callback must cancel its own timer, and the id
        // is known only once addTimer returns.
        auto timer = std::make_shared<RunLoop::TimerId>(0);
        *timer = RunLoop::main().addTimer(kHousekeepingSeconds, true, [weak, timer] {
            std::shared_ptr<AudioDevice> device = weak.lock();
            if (device && device->housekeeping()) return;
            RunLoop::main().cancelTimer(*timer);
            if (device) {
                device->mHousekeepingScheduled.store(false);
                // A change made between the check and the reset needs a new round.
                std::lock_guard<std::recursive_mutex> lock(device->mLock);
                if (device->mRunning || !device->mRetired.empty()) device->scheduleHousekeeping();
            }
        });
    });
}

// ---- the cycle (real-time thread) ------------------------------------------

void AudioDevice::processInputData(const AudioBufferList* input, AudioBufferList* output)
{
    const uint64_t start = Microseconds();
    mStartTime.store(start, std::memory_order_relaxed);
    // Counting entry before loading the pointer, both seq_cst, pairs with installClients storing
    // the pointer before reading the count. A cycle that loads an old snapshot is therefore
    // included in the count retired with it.
    mCyclesEntered.fetch_add(1, std::memory_order_seq_cst);
    const Clients* clients = mCycleClients.load(std::memory_order_seq_cst);

    // A missing output gets a local list with no buffers, so playback clients still run.
    if (!input) input = &emptyList();
    AudioBufferList silentOutput{};
    if (!output) output = &silentOutput;
    // Clamped to kMaxBuffers, so an oversized count never indexes past mBuffers; empty buffers are
    // skipped.
    const uint32_t buffers = std::min(output->mNumberBuffers, AudioBufferList::kMaxBuffers);
    for (uint32_t i = 0; i < buffers; ++i) {
        AudioBuffer& buffer = output->mBuffers[i];
        if (buffer.mData && buffer.mDataByteSize > 0) std::memset(buffer.mData, 0, buffer.mDataByteSize);
    }

    if (clients) {
        for (const auto& client : *clients->recording) client->processInputBuffer(input);
        for (const auto& client : *clients->playback) client->processOutputBuffer(output);
    }
    // From here on the snapshot may be released by the main thread.
    mCyclesLeft.fetch_add(1, std::memory_order_seq_cst);

    const uint64_t end = Microseconds();
    mEndTime.store(end, std::memory_order_relaxed);
    const uint64_t elapsed = end >= start ? end - start : 0;
    if (elapsed > kOverrunMicroseconds) {
        uint64_t longest = mLongestOverrun.load(std::memory_order_relaxed);
        // Keeps the maximum. A failed exchange reloads `longest`, and the loop ends once any
        // thread has stored a value at least as large.
        while (elapsed > longest && !mLongestOverrun.compare_exchange_weak(longest, elapsed)) {
        }
        mOverruns.fetch_add(1);
    }
}

// ---- queries ---------------------------------------------------------------

std::optional<std::string> AudioDevice::uniqueIdentifier() const
{
    return mBackend->uniqueIdentifier(mID);
}

std::optional<std::string> AudioDevice::name() const
{
    return mBackend->deviceName(mID);
}

std::vector<uint32_t> AudioDevice::sources(int32_t side) const
{
    return mBackend->sources(mID, side);
}

std::optional<std::string> AudioDevice::nameOfSource(uint32_t source, int32_t side) const
{
    return mBackend->nameOfSource(mID, source, side);
}

uint32_t AudioDevice::currentSource(int32_t side) const
{
    return mBackend->currentSource(mID, side);
}

int32_t AudioDevice::setSource(uint32_t source, int32_t side)
{
    return mBackend->setSource(mID, source, side);
}

double AudioDevice::nominalSampleRate(int32_t side) const
{
    const double rate = mBackend->nominalSampleRate(mID, side);
    // Any rate not above zero, such as the back end's -1.0 fallback or 0, becomes -1.0.
    return rate > 0.0 ? rate : -1.0;
}

uint32_t AudioDevice::numberOfChannels(int32_t side) const
{
    return mBackend->numberOfChannels(mID, side);
}

uint32_t AudioDevice::bufferFrameSizeChannel(uint32_t channel, int32_t side) const
{
    return mBackend->bufferFrameSize(mID, side);
}

bool AudioDevice::isGainSettableForChannel(uint32_t channel, int32_t side) const
{
    return mBackend->isGainSettable(mID, channel, side);
}

float AudioDevice::gainForChannel(uint32_t channel, int32_t side) const
{
    return mBackend->gain(mID, channel, side).value_or(0.0f);
}

int32_t AudioDevice::setGain(float gain, uint32_t channel, int32_t side)
{
    return mBackend->setGain(mID, gain, channel, side);
}

bool AudioDevice::hasStreams(int32_t side) const
{
    return mBackend->hasStreams(mID, side);
}

// ---- property changes (main thread) ----------------------------------------

void AudioDevice::propertyDidChange(AudioBackend::Property property, int32_t side)
{
    switch (property) {
    case AudioBackend::Property::NominalSampleRate: sampleRateDidChange(); break;
    case AudioBackend::Property::BufferFrameSize: bufferSizeDidChange(); break;
    case AudioBackend::Property::Volume:
        if (side == kInputSide) inputGainDidChange();
        break;
    case AudioBackend::Property::DataSource: break;
    }
}

void AudioDevice::sampleRateDidChange()
{
    // Each side hears its own rate; a side that answers no rate is not told.
    const double inputRate = nominalSampleRate(kInputSide);
    const double outputRate = nominalSampleRate(kOutputSide);
    // Rates are queried before locking, so back-end calls never run under mLock. The copied
    // snapshot keeps the lists alive while clients are told.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::shared_ptr<const Clients> clients = mClients;
    if (inputRate > 0.0) {
        for (const auto& client : *clients->recording) client->setSampleRate(inputRate);
    }
    if (outputRate > 0.0) {
        for (const auto& client : *clients->playback) client->setSampleRate(outputRate);
    }
}

void AudioDevice::bufferSizeDidChange()
{
    const uint32_t inputFrames = bufferFrameSizeChannel(0, kInputSide);
    const uint32_t outputFrames = bufferFrameSizeChannel(0, kOutputSide);
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::shared_ptr<const Clients> clients = mClients;
    // A side reporting 0 frames, as an unknown device or missing side does, is not told.
    if (inputFrames > 0) {
        for (const auto& client : *clients->recording) client->setBufferFrameSize(inputFrames);
    }
    if (outputFrames > 0) {
        for (const auto& client : *clients->playback) client->setBufferFrameSize(outputFrames);
    }
}

void AudioDevice::inputGainDidChange()
{
    NotificationCenter::defaultCenter().post("inputGainDidChange", this);
}

} // namespace aurovel
