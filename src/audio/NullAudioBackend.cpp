/*
 * Simulates audio hardware with a table of made-up input and output devices. Each has a fixed
 * channel count and cycle size, a changeable nominal rate and per-channel gains. For each started
 * device a thread calls the registered IOProc once per cycle, paced by the device's rate. Queries
 * and changes go through the table mutex; the listener hears of device-list and property changes
 * under its own mutex, after the table lock is released. Output cycles hand the proc zeroed
 * samples, then record the loudest sample and the frame count, which outputPeak and
 * framesProcessed report.
 */
#include "audio/NullAudioBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "values/AudioBufferList.h"

namespace aurovel {

namespace {
using Clock = std::chrono::steady_clock;

// A cycle more than this far behind its schedule gives up catching up.
constexpr auto kMaximumLag = std::chrono::milliseconds(500);
} // namespace

struct NullAudioBackend::Impl {
    // Devices are shared, so a caller can still stop a device's thread after releasing the table
    // lock.
    struct Device {
        uint32_t id = 0;
        DeviceSpec spec;
        bool present = true;
        std::atomic<double> sampleRate{44100.0};
        // Holds channels + 1 entries, all starting at 1.
        std::vector<float> gains;   // master, then one per channel

        // While running. Starting and stopping the thread are serialised by
        // controlMutex, never under the table mutex, so that a cycle may query the
        // back end while another thread waits for it to end.
        std::mutex controlMutex;
        // Atomic because run loads it every cycle while startDevice and stopDevice change it.
        std::atomic<IOProc*> proc{nullptr};
        std::thread thread;
        std::mutex wakeMutex;
        std::condition_variable wake;
        bool stopRequested = false;   // under wakeMutex
        // Frames processed since the device was made, and the running maximum of absolute output
        // samples.
        std::atomic<uint64_t> frames{0};
        std::atomic<float> peak{0.0f};
    };

    std::mutex mutex;                                    // the tables below
    // IDs are not reused, as nextID only grows.
    std::map<uint32_t, std::shared_ptr<Device>> devices;  // every device made, present or not
    std::vector<uint32_t> order;                         // present devices, in table order
    // Default device per side (0 output, 1 input); 0 means none.
    uint32_t defaults[2] = {0, 0};
    uint32_t nextID = 1;

    std::mutex listenerMutex;   // held while the listener is called
    Listener* listener = nullptr;

    // Caller holds `mutex`.
    std::shared_ptr<Device> find(uint32_t id) const
    {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second;
    }
    std::shared_ptr<Device> present(uint32_t id, int32_t side) const
    {
        std::shared_ptr<Device> d = find(id);
        if (!d || !d->present || d->spec.side != side) return nullptr;
        return d;
    }

    void notifyDevices()
    {
        // The listener is called under listenerMutex, so setListener waits for a call in progress
        // to finish.
        std::lock_guard<std::mutex> lock(listenerMutex);
        if (listener) listener->devicesDidChange();
    }
    void notifyProperty(uint32_t id, int32_t side, Property property)
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        if (listener) listener->propertyDidChange(id, side, property);
    }

    static void run(Device* d)
    {
        // At least one frame, so the schedule always advances.
        const uint32_t frames = std::max<uint32_t>(1, d->spec.bufferFrameSize);
        const uint32_t channels = d->spec.channels;
        const bool output = d->spec.side == 0;
        // Allocated before the first cycle, so cycles do not allocate.
        std::vector<float> samples(static_cast<size_t>(frames) * channels);   // made once, before the first cycle
        const uint32_t bytes = static_cast<uint32_t>(samples.size() * sizeof(float));

        Clock::time_point due = Clock::now();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(d->wakeMutex);
                // Sleeps until the next cycle is due, waking early only for a stop request.
                d->wake.wait_until(lock, due, [d] { return d->stopRequested; });
                if (d->stopRequested) return;
            }
            AudioBufferList input{};
            AudioBufferList outputList{};
            std::fill(samples.begin(), samples.end(), 0.0f);
            // Only the list for the device's own side gets the buffer; the other has no buffers.
            // The samples are zeroed each cycle, so output clients start from silence and input
            // clients read zeros.
            AudioBufferList& list = output ? outputList : input;
            if (channels > 0) {
                list.mNumberBuffers = 1;
                list.mBuffers[0] = {channels, bytes, samples.data()};
            }
            // The proc is loaded every cycle; with none set, the thread still keeps pace and
            // counts frames.
            if (IOProc* proc = d->proc.load()) proc->processInputData(&input, &outputList);
            if (output) {
                float peak = d->peak.load(std::memory_order_relaxed);
                for (float s : samples) peak = std::max(peak, std::fabs(s));
                d->peak.store(peak, std::memory_order_relaxed);
            }
            d->frames.fetch_add(frames);

            double rate = d->sampleRate.load();
            if (!(rate > 0.0)) rate = 44100.0;
            // The deadline is advanced from the previous one rather than from now, so time spent
            // in the proc does not add up: 512 frames at 44100 Hz is about 11.6 ms. A rate that is
            // not positive paces as 44100.
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / rate));
            const Clock::time_point now = Clock::now();
            // More than 500 ms late, the schedule restarts from now instead of running a burst of
            // cycles to catch up.
            if (now - due > kMaximumLag) due = now;
        }
    }

    static void startThread(Device& d)
    {
        std::lock_guard<std::mutex> control(d.controlMutex);
        // A start while the thread runs does nothing; controlMutex orders it against stopThread.
        if (d.thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(d.wakeMutex);
            // Cleared so the new thread does not see the request that ended the previous one.
            d.stopRequested = false;
        }
        d.thread = std::thread(&Impl::run, &d);
    }
    static void stopThread(Device& d)
    {
        std::lock_guard<std::mutex> control(d.controlMutex);
        if (!d.thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(d.wakeMutex);
            // Set under wakeMutex before the notify, so the waiting thread cannot miss it between
            // checking the predicate and sleeping.
            d.stopRequested = true;
        }
        d.wake.notify_all();
        d.thread.join();
    }
};

NullAudioBackend::NullAudioBackend() : mImpl(std::make_unique<Impl>()) {}

std::unique_ptr<NullAudioBackend> NullAudioBackend::withStandardDevices()
{
    auto backend = std::make_unique<NullAudioBackend>();
    // Output is side 0 and input side 1, each with two channels at 44100 Hz and 512 frames per
    // cycle.
    backend->addDevice({"null:output", "Null Output", 0, 2, 44100.0, 512});
    backend->addDevice({"null:input", "Null Input", 1, 2, 44100.0, 512});
    return backend;
}

NullAudioBackend::~NullAudioBackend()
{
    // The listener is cleared first so teardown reaches no listener. The map is copied under the
    // lock and threads are stopped outside it, because a running cycle may call into the back end
    // and need that lock.
    setListener(nullptr);
    std::map<uint32_t, std::shared_ptr<Impl::Device>> devices;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        devices = mImpl->devices;
    }
    for (auto& [id, device] : devices) Impl::stopThread(*device);
}

uint32_t NullAudioBackend::addDevice(const DeviceSpec& spec)
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        auto device = std::make_shared<Impl::Device>();
        // IDs start at 1, as 0 stands for no device.
        id = mImpl->nextID++;
        device->id = id;
        device->spec = spec;
        // Any side other than 0 is stored as input.
        device->spec.side = spec.side == 0 ? 0 : 1;
        device->sampleRate.store(spec.sampleRate);
        device->gains.assign(spec.channels + 1, 1.0f);
        mImpl->devices[id] = device;
        mImpl->order.push_back(id);
        // The first device made on a side becomes its default.
        if (mImpl->defaults[device->spec.side] == 0) mImpl->defaults[device->spec.side] = id;
    }
    mImpl->notifyDevices();
    return id;
}

bool NullAudioBackend::removeDevice(uint32_t id)
{
    std::shared_ptr<Impl::Device> device;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        device = mImpl->find(id);
        if (!device || !device->present) return false;
        // The device is kept in the table but marked absent: find still returns it for thread
        // control and counters, while present() and the ID list skip it.
        device->present = false;
        mImpl->order.erase(std::remove(mImpl->order.begin(), mImpl->order.end(), id), mImpl->order.end());
        const int32_t side = device->spec.side;
        // When the removed device was the default, the first remaining device of the same side in
        // order takes over, or 0 when there is none.
        if (mImpl->defaults[side] == id) {
            mImpl->defaults[side] = 0;
            for (uint32_t other : mImpl->order) {
                if (mImpl->devices[other]->spec.side == side) {
                    mImpl->defaults[side] = other;
                    break;
                }
            }
        }
    }
    // Its thread is stopped after the table lock is released.
    Impl::stopThread(*device);
    mImpl->notifyDevices();
    return true;
}

void NullAudioBackend::setDefaultDevice(int32_t side, uint32_t id)
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        // Any side other than 0 means 1; the ID is stored as given.
        mImpl->defaults[side == 0 ? 0 : 1] = id;
    }
    mImpl->notifyDevices();
}

void NullAudioBackend::setNominalSampleRate(uint32_t id, double sampleRate)
{
    int32_t side;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        std::shared_ptr<Impl::Device> device = mImpl->find(id);
        if (!device) return;
        // The running thread reads the rate every cycle, so the pacing changes from the next
        // cycle; the cycle size stays the same.
        device->sampleRate.store(sampleRate);
        side = device->spec.side;
    }
    mImpl->notifyProperty(id, side, Property::NominalSampleRate);
}

uint64_t NullAudioBackend::framesProcessed(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->find(id);
    // Answers for any device made, present or not; 0 for an unknown ID.
    return device ? device->frames.load() : 0;
}

float NullAudioBackend::outputPeak(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->find(id);
    return device ? device->peak.load() : 0.0f;
}

void NullAudioBackend::setListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(mImpl->listenerMutex);
    mImpl->listener = listener;
}

bool NullAudioBackend::deviceIDs(std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Only present devices, in the order they were added.
    ids = mImpl->order;
    return true;
}

uint32_t NullAudioBackend::defaultDevice(int32_t side)
{
    if (side != 0 && side != 1) return 0;
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->defaults[side];
}

uint32_t NullAudioBackend::deviceForUniqueIdentifier(const std::string& uid)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Returns the first present device whose identifier matches, or 0 when none does.
    for (uint32_t id : mImpl->order) {
        if (mImpl->devices[id]->spec.uniqueIdentifier == uid) return id;
    }
    return 0;
}

std::optional<std::string> NullAudioBackend::uniqueIdentifier(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->find(id);
    if (!device || !device->present) return std::nullopt;
    return device->spec.uniqueIdentifier;
}

std::optional<std::string> NullAudioBackend::deviceName(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->find(id);
    if (!device || !device->present) return std::nullopt;
    return device->spec.name;
}

bool NullAudioBackend::hasStreams(uint32_t id, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
    return device && device->spec.channels > 0;
}

uint32_t NullAudioBackend::numberOfChannels(uint32_t id, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
    return device ? device->spec.channels : 0;
}

double NullAudioBackend::nominalSampleRate(uint32_t id, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
    return device ? device->sampleRate.load() : -1.0;
}

uint32_t NullAudioBackend::bufferFrameSize(uint32_t id, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
    return device ? device->spec.bufferFrameSize : 0;
}

std::vector<uint32_t> NullAudioBackend::sources(uint32_t, int32_t)
{
    return {};
}

std::optional<std::string> NullAudioBackend::nameOfSource(uint32_t, uint32_t, int32_t)
{
    return std::nullopt;
}

uint32_t NullAudioBackend::currentSource(uint32_t, int32_t)
{
    return 0;
}

int32_t NullAudioBackend::setSource(uint32_t id, uint32_t, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // No device has data sources: setting one gives kUnsupportedError on a present device and
    // kBadDeviceError otherwise.
    return mImpl->present(id, side) ? kUnsupportedError : kBadDeviceError;
}

bool NullAudioBackend::isGainSettable(uint32_t id, uint32_t channel, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
    // Channel 0 is the master and channels run up to the channel count.
    return device && channel < device->gains.size();
}

std::optional<float> NullAudioBackend::gain(uint32_t id, uint32_t channel, int32_t side)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
    if (!device || channel >= device->gains.size()) return std::nullopt;
    if (channel == 0) {
        float loudest = 0.0f;
        // The master reads as the loudest channel: gains 0.5 and 0.8 read 0.8.
        for (size_t c = 1; c < device->gains.size(); ++c) loudest = std::max(loudest, device->gains[c]);
        return loudest;
    }
    return device->gains[channel];
}

int32_t NullAudioBackend::setGain(uint32_t id, float gain, uint32_t channel, int32_t side)
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        std::shared_ptr<Impl::Device> device = mImpl->present(id, side);
        if (!device) return kBadDeviceError;
        if (channel >= device->gains.size() || !std::isfinite(gain)) return kUnsupportedError;
        // Gains that are not finite are refused; others are clamped to 0 through 1.
        gain = std::clamp(gain, 0.0f, 1.0f);
        auto& gains = device->gains;
        if (channel == 0) {
            // The master scales every channel, keeping their balance.
            float loudest = 0.0f;
            for (size_t c = 1; c < gains.size(); ++c) loudest = std::max(loudest, gains[c]);
            // The master scales all channels so the loudest becomes gain: 0.5 and 0.8 with a
            // master of 0.4 become 0.25 and 0.4. When every channel is at 0, each is set to gain.
            for (size_t c = 1; c < gains.size(); ++c) gains[c] = loudest > 0.0f ? gains[c] * gain / loudest : gain;
        } else {
            gains[channel] = gain;
        }
    }
    mImpl->notifyProperty(id, side, Property::Volume);
    return kNoError;
}

bool NullAudioBackend::startDevice(uint32_t id, IOProc* proc)
{
    std::shared_ptr<Impl::Device> device;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        device = mImpl->find(id);
        if (!device) return false;
        // The proc is stored even for an absent device, but the thread starts only for a present
        // one; false for an unknown or absent ID.
        device->proc.store(proc);
        if (!device->present) return false;
    }
    Impl::startThread(*device);
    return true;
}

void NullAudioBackend::stopDevice(uint32_t id)
{
    std::shared_ptr<Impl::Device> device;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        device = mImpl->find(id);
        if (!device) return;
    }
    Impl::stopThread(*device);
    // Cleared only after the join, so no cycle is still calling it.
    device->proc.store(nullptr);
}

} // namespace aurovel
