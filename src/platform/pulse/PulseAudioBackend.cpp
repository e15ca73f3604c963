/*
 * Keeps a table of the PulseAudio server's sinks (outputs) and sources (inputs) and runs one
 * 32-bit float stream per started device, all on a threaded main loop whose lock guards every
 * field of Impl. The constructor loads the library, starts the loop, connects and waits a bounded
 * time for the first attempt. contextReady subscribes to sink, source and server events and asks
 * for three lists; the backend counts as connected only when all three have answered. Change
 * events update or remove devices and wake the listener, and they schedule maintenance, which
 * remakes streams that died or whose device changed format. A lost connection empties the table
 * and retries every second. The stream callbacks cut the server's buffers into cycles and hand
 * each cycle to the registered proc.
 */
#include "platform/pulse/PulseAudioBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "values/AudioBufferList.h"
#include "foundation/Log.h"
#include "platform/pulse/PulseLibrary.h"

namespace aurovel {

namespace {
// Asked as the output stream's tlength; PA_STREAM_ADJUST_LATENCY makes the server size its
// buffering to reach it.
constexpr pa_usec_t kTargetLatencyUsec = 40000;   // whole stream latency asked for
// Sets an output's minreq and an input's fragsize, and so the cycle: at 48000 Hz stereo float a
// frame is 8 bytes, 10 ms is 480 frames or 3840 bytes, and each cycle then holds 480 frames.
constexpr pa_usec_t kCycleUsec = 10000;           // one cycle's worth of samples
constexpr pa_usec_t kRetryUsec = 1000000;         // reconnecting after a lost server
constexpr pa_usec_t kStreamRetryUsec = 500000;    // remaking a stream that ended
// The longest a caller of setSource() or setGain() waits for the server to answer.
constexpr double kOperationTimeoutSeconds = 3.0;
constexpr uint32_t kMinimumCycleFrames = 32;
// Also sets the size of an input registration's silence buffer, which caps one input chunk.
constexpr uint32_t kMaximumCycleFrames = 16384;

// Side values used by the callers and stored in Device and Registration.
constexpr int32_t kOutput = 0;
constexpr int32_t kInput = 1;

// Data-source identifiers: a port name's FNV-1a hash, so that a choice stored in
// the settings survives a restart of the server; never 0.
uint32_t portIdentifier(const std::string& name)
{
    // The offset basis and prime of 32-bit FNV-1a, so a port keeps its number as long as its name
    // stays the same.
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    // 0 is kept free because currentSource() answers 0 for a device with no active port.
    return hash == 0 ? 1 : hash;
}

bool contextIsGood(pa_context* context)
{
    // A null context counts as not good.
    return context && PA_CONTEXT_IS_GOOD(pa().pa_context_get_state(context));
}

// A main-loop time event's due time, `usec` from now.
timeval dueIn(pa_usec_t usec)
{
    // time_new takes an absolute time, so the delay is added to the current time.
    timeval tv;
    pa().pa_gettimeofday(&tv);
    pa().pa_timeval_add(&tv, usec);
    return tv;
}
} // namespace

struct PulseAudioBackend::Impl {
    struct Port {
        // portIdentifier(name), which sources(), currentSource() and setSource() compare against.
        uint32_t id;
        std::string name;
        std::string description;
    };

    struct Device {
        // This backend's own number from idsByName, stable while the process runs; it is distinct
        // from paIndex, the server's index, which is used for removal and for setting ports and
        // volumes.
        uint32_t id = 0;
        int32_t side = kOutput;
        uint32_t paIndex = PA_INVALID_INDEX;
        std::string name;          // the server's name, unique per side
        std::string description;
        // The device's own format; only its rate and channel count are used, to shape the stream
        // and to detect a change of format.
        pa_sample_spec spec{};
        pa_channel_map map{};
        pa_cvolume volume{};
        std::vector<Port> ports;
        // Empty when the server names no active port.
        std::string activePort;
    };

    // One running device: its proc and, while the device is present, its stream.
    struct Registration {
        // Needed because stream callbacks get the Registration as their userdata and must reach
        // the backend.
        Impl* impl = nullptr;
        uint32_t deviceID = 0;
        int32_t side = kOutput;
        // Called on the main loop's thread once per cycle; may be null, in which case an output
        // plays silence.
        AudioBackend::IOProc* proc = nullptr;
        pa_stream* stream = nullptr;
        pa_sample_spec spec{};     // the stream's
        uint32_t frameBytes = 0;
        // Frames per cycle, clamped to the minimum and maximum; replaced on READY by what the
        // server actually granted.
        uint32_t cycleFrames = 0;
        // kMaximumCycleFrames frames of zeros for an input, passed to the proc where
        // pa_stream_peek reports a hole.
        std::vector<float> silence;   // stands in for the holes of a record stream
    };

    // Empty means the default server (connect passes null).
    std::string server;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    // Once set, no retry or maintenance event is armed, and any still due does nothing.
    bool shuttingDown = false;

    // Connection state (all under the main loop's lock).
    bool connected = false;           // ready, and the first device table is in
    // The constructor waits on this flag; connect() clears it at the start of each attempt.
    bool attemptEnded = false;        // the latest connection attempt succeeded or failed
    bool failureReported = false;     // logged once until the next successful connection
    int pendingLists = 0;             // device lists still coming in while connecting
    pa_time_event* retryEvent = nullptr;
    pa_time_event* maintenanceEvent = nullptr;
    std::string serverDescription;

    // Kept when a device goes, so a device that comes back under the same side and name gets its
    // former id.
    std::map<std::pair<int32_t, std::string>, uint32_t> idsByName;   // never forgotten
    uint32_t nextID = 1;
    std::map<uint32_t, Device> devices;   // present devices
    // Ids in the order they first appeared since the table was last emptied; deviceIDs() hands it
    // out as is.
    std::vector<uint32_t> order;          // present devices, in table order
    std::string defaultSinkName;
    std::string defaultSourceName;
    // A registration outlives its device's absence: it keeps the proc, and maintenance gives it a
    // stream again when the device is back.
    std::map<uint32_t, std::unique_ptr<Registration>> registrations;
    AudioBackend::Listener* listener = nullptr;

    // ---- locking --------------------------------------------------------

    // The main loop's lock, unless already on its thread (callbacks hold it).
    class Lock {
    public:
        // Callbacks already run on the loop's thread holding the lock, and locking it again there
        // is not allowed, so only other threads lock.
        explicit Lock(Impl& impl) : mLoop(impl.mainloop), mLocked(!pa().pa_threaded_mainloop_in_thread(impl.mainloop))
        {
            if (mLocked) pa().pa_threaded_mainloop_lock(mLoop);
        }
        ~Lock()
        {
            if (mLocked) pa().pa_threaded_mainloop_unlock(mLoop);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mLoop;
        bool mLocked;
    };

    // Wakes every thread blocked in pa_threaded_mainloop_wait so it rechecks its condition.
    void signal() { pa().pa_threaded_mainloop_signal(mainloop, 0); }

    // Waits, with the lock held and off the main loop's thread, until `done`
    // holds, the connection is lost or `seconds` pass. Returns done().
    template <typename Done>
    bool waitUntil(Done done, double seconds)
    {
        // On the loop's thread waiting would block the very loop that must deliver the answer, so
        // the condition is only checked once.
        if (pa().pa_threaded_mainloop_in_thread(mainloop)) return done();
        // Lives in this frame; the event is freed below while the lock is held, so its callback
        // cannot run after the frame is gone.
        struct Deadline {
            Impl* impl;
            bool expired = false;
        } deadline{this};
        const timeval tv = dueIn(static_cast<pa_usec_t>(seconds * 1e6));
        pa_time_event* event = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* d = static_cast<Deadline*>(userdata);
                d->expired = true;
                d->impl->signal();
            },
            &deadline);
        while (!done() && !deadline.expired) pa().pa_threaded_mainloop_wait(mainloop);
        api->time_free(event);
        return done();
    }

    // Waits for an operation (and releases it); true when it completed.
    bool waitForOperation(pa_operation* operation)
    {
        // A null operation means the request could not be sent.
        if (!operation) return false;
        // Reported as not completed, so setSource() and setGain() called from a callback answer
        // kServerError.
        if (pa().pa_threaded_mainloop_in_thread(mainloop)) {
            pa().pa_operation_unref(operation);
            return false;
        }
        pa().pa_operation_set_state_callback(
            operation, [](pa_operation*, void* userdata) { static_cast<Impl*>(userdata)->signal(); }, this);
        const bool done = waitUntil(
            [&] {
                // A lost server also ends the wait, so a caller is not held for the whole timeout.
                return pa().pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !contextIsGood(context);
            },
            kOperationTimeoutSeconds);
        // Only PA_OPERATION_DONE counts; a cancelled operation, a timeout or a lost context give
        // false.
        const bool completed = done && pa().pa_operation_get_state(operation) == PA_OPERATION_DONE;
        // Still running after the timeout: cancelled, so it does not complete later unnoticed.
        if (pa().pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa().pa_operation_cancel(operation);
        // Cleared before the reference is dropped, so the callback never fires with this wait
        // over.
        pa().pa_operation_set_state_callback(operation, nullptr, nullptr);
        pa().pa_operation_unref(operation);
        return completed;
    }

    // ---- device table -----------------------------------------------------

    const Device* present(uint32_t id, int32_t side) const
    {
        auto it = devices.find(id);
        // Ids come from one counter shared by both sides, so an id found on the wrong side is
        // treated as absent.
        if (it == devices.end() || it->second.side != side) return nullptr;
        return &it->second;
    }
    const Device* present(uint32_t id) const
    {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : &it->second;
    }
    uint32_t presentIDForName(int32_t side, const std::string& name) const
    {
        auto it = idsByName.find({side, name});
        // A name seen before whose device is currently absent answers 0.
        if (it == idsByName.end() || devices.count(it->second) == 0) return 0;
        return it->second;
    }

    void notifyDevices()
    {
        if (listener) listener->devicesDidChange();
    }
    void notifyProperty(uint32_t id, int32_t side, AudioBackend::Property property)
    {
        if (listener) listener->propertyDidChange(id, side, property);
    }

    template <typename Info>
    void updateDevice(int32_t side, const Info& info, const pa_cvolume& volume, pa_channel_map map)
    {
        const std::string name = info.name ? info.name : "";
        if (name.empty()) return;
        // Existing names keep their id and nextID moves only for a new one: a first sink gets 1, a
        // first source 2, and if the sink goes and returns it is 1 again.
        auto [nameIt, isNewName] = idsByName.emplace(std::make_pair(side, name), nextID);
        if (isNewName) ++nextID;
        const uint32_t id = nameIt->second;

        // A full new record replaces the old one, so ports and fields the server no longer reports
        // do not linger.
        Device fresh;
        fresh.id = id;
        fresh.side = side;
        fresh.paIndex = info.index;
        fresh.name = name;
        fresh.description = info.description ? info.description : name;
        fresh.spec = info.sample_spec;
        fresh.map = map;
        fresh.volume = volume;
        for (uint32_t i = 0; i < info.n_ports; ++i) {
            const auto* port = info.ports[i];
            // Ports without a name are skipped; a port without a description shows its name.
            if (!port || !port->name) continue;
            fresh.ports.push_back({portIdentifier(port->name), port->name, port->description ? port->description : port->name});
        }
        if (info.active_port && info.active_port->name) fresh.activePort = info.active_port->name;

        auto it = devices.find(id);
        if (it == devices.end()) {
            devices.emplace(id, std::move(fresh));
            order.push_back(id);
            // While the first lists come in, nothing is announced per device; listsComplete()
            // announces the whole table once.
            if (connected) {
                notifyDevices();
                scheduleMaintenance(0);
            }
            return;
        }
        Device& old = it->second;
        // A change of channel count counts too, since either makes the stream's format wrong.
        const bool rateChanged = old.spec.rate != fresh.spec.rate || old.spec.channels != fresh.spec.channels;
        const bool volumeChanged = !pa().pa_cvolume_equal(&old.volume, &fresh.volume);
        const bool portChanged = old.activePort != fresh.activePort;
        old = std::move(fresh);
        if (rateChanged) {
            // Only a running device needs its stream remade in the new format.
            if (registrations.count(id)) scheduleMaintenance(0);   // the stream follows the new format
            notifyProperty(id, side, AudioBackend::Property::NominalSampleRate);
        }
        if (volumeChanged) notifyProperty(id, side, AudioBackend::Property::Volume);
        if (portChanged) notifyProperty(id, side, AudioBackend::Property::DataSource);
    }

    // Matched by side and server index, since the server's removal event carries no name;
    // idsByName keeps the name's id.
    void removeDevice(int32_t side, uint32_t paIndex)
    {
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if (it->second.side != side || it->second.paIndex != paIndex) continue;
            const uint32_t id = it->first;
            devices.erase(it);
            order.erase(std::remove(order.begin(), order.end(), id), order.end());
            notifyDevices();
            // The registration stays; maintenance drops its stream and remakes it if the device
            // returns.
            if (registrations.count(id)) scheduleMaintenance(0);
            return;
        }
    }

    // ---- connection ---------------------------------------------------------

    void connect()
    {
        attemptEnded = false;
        pa_proplist* props = pa().pa_proplist_new();
        pa().pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Aurovel");
        pa().pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.aurovel.Aurovel");
        // A context that cannot even be made is treated like a failed connection: the attempt ends
        // and a retry follows in a second.
        context = pa().pa_context_new_with_proplist(api, "Aurovel", props);
        pa().pa_proplist_free(props);
        if (!context) {
            attemptEnded = true;
            scheduleRetry();
            return;
        }
        pa().pa_context_set_state_callback(context, &Impl::contextStateChanged, this);
        // PA_CONTEXT_NOAUTOSPAWN: no server is started when none runs.
        if (pa().pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // The state callback has seen the failure and scheduled the retry.
            attemptEnded = true;
            scheduleRetry();
        }
    }

    // Releases the context and every stream of it (never from the context's own callbacks).
    void releaseContext()
    {
        // Streams belong to the context, so they go first.
        for (auto& [id, registration] : registrations) dropStream(*registration);
        if (!context) return;
        // Callbacks are cleared before disconnecting so the resulting state change does not reach
        // contextLost() again.
        pa().pa_context_set_state_callback(context, nullptr, nullptr);
        pa().pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa().pa_context_disconnect(context);
        pa().pa_context_unref(context);
        context = nullptr;
    }

    void scheduleRetry()
    {
        // At most one retry is pending; while shutting down none is armed.
        if (retryEvent || shuttingDown) return;
        const timeval tv = dueIn(kRetryUsec);
        retryEvent = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* impl = static_cast<Impl*>(userdata);
                // The event frees itself and clears the pointer so the next failure can arm a new
                // one.
                impl->api->time_free(impl->retryEvent);
                impl->retryEvent = nullptr;
                if (impl->shuttingDown) return;
                // The failed context is released here on the timer, not inside its own state
                // callback.
                impl->releaseContext();
                impl->connect();
            },
            this);
    }

    static void contextStateChanged(pa_context* c, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        switch (pa().pa_context_get_state(c)) {
        case PA_CONTEXT_READY: impl->contextReady(); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: impl->contextLost(); break;
        default: break;
        }
        // Every state change wakes waiters, so the constructor's wait sees attemptEnded set in
        // either outcome.
        impl->signal();
    }

    void contextReady()
    {
        // The subscribe callback is set before subscribing so no event is missed.
        pa().pa_context_set_subscribe_callback(context, &Impl::subscriptionEvent, this);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* o = pa().pa_context_subscribe(context, mask, nullptr, nullptr)) pa().pa_operation_unref(o);
        // One count per list; a request that could not be sent is counted off at once, and if none
        // could be sent the table completes immediately, empty.
        pendingLists = 3;
        if (pa_operation* o = pa().pa_context_get_sink_info_list(context, &Impl::sinkListed, this)) pa().pa_operation_unref(o);
        else --pendingLists;
        if (pa_operation* o = pa().pa_context_get_source_info_list(context, &Impl::sourceListed, this)) pa().pa_operation_unref(o);
        else --pendingLists;
        if (pa_operation* o = pa().pa_context_get_server_info(context, &Impl::serverListed, this)) pa().pa_operation_unref(o);
        else --pendingLists;
        if (pendingLists == 0) listsComplete();
    }

    void listComplete()
    {
        // The guard makes late or extra list ends do nothing, and also any that follow
        // contextLost(), which zeroes the count.
        if (pendingLists > 0 && --pendingLists == 0) listsComplete();
    }

    void listsComplete()
    {
        connected = true;
        attemptEnded = true;
        // Cleared so the next loss or failure is logged again.
        failureReported = false;
        notifyDevices();
        // Registrations started while disconnected get their streams here.
        scheduleMaintenance(0);
        signal();
    }

    void contextLost()
    {
        const bool wasConnected = connected;
        // A lost connection is always logged; failing to connect only once until a connection
        // succeeds, so a missing server is not logged again at every retry.
        if (wasConnected || !failureReported) {
            Log::format("PulseAudio: %s", wasConnected ? "the connection to the sound server was lost"
                                                       : "no sound server could be reached");
            failureReported = true;
        }
        connected = false;
        attemptEnded = true;
        pendingLists = 0;
        serverDescription.clear();
        const bool hadDevices = !devices.empty();
        // The table empties, but idsByName keeps every name's id for the reconnect.
        devices.clear();
        order.clear();
        defaultSinkName.clear();
        defaultSourceName.clear();
        // Nothing is announced when an attempt fails with an empty table and no earlier
        // connection.
        if (hadDevices || wasConnected) notifyDevices();
        scheduleRetry();
    }

    // ---- server callbacks -----------------------------------------------------

    static void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        // A nonzero eol ends the list, whether it finished or failed; both count as answered.
        if (eol || !info) {
            impl->listComplete();
            return;
        }
        impl->updateDevice(kOutput, *info, info->volume, info->channel_map);
    }

    static void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        if (eol || !info) {
            impl->listComplete();
            return;
        }
        impl->updateDevice(kInput, *info, info->volume, info->channel_map);
    }

    // Server info has no end-of-list marker; its one call counts as its list's end.
    static void serverListed(pa_context* c, const pa_server_info* info, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        if (info) impl->updateServer(*info);
        impl->listComplete();
    }

    // Replies to change events; they do not touch pendingLists.
    static void sinkChanged(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        if (!eol && info) static_cast<Impl*>(userdata)->updateDevice(kOutput, *info, info->volume, info->channel_map);
    }

    static void sourceChanged(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        if (!eol && info) static_cast<Impl*>(userdata)->updateDevice(kInput, *info, info->volume, info->channel_map);
    }

    static void serverChanged(pa_context*, const pa_server_info* info, void* userdata)
    {
        if (info) static_cast<Impl*>(userdata)->updateServer(*info);
    }

    void updateServer(const pa_server_info& info)
    {
        const std::string sink = info.default_sink_name ? info.default_sink_name : "";
        const std::string source = info.default_source_name ? info.default_source_name : "";
        // Kept current on every report, even when the defaults did not change.
        serverDescription = std::string(info.server_name ? info.server_name : "") + " " +
                            (info.server_version ? info.server_version : "");
        // The listener hears only about a changed default sink or source, and only once connected.
        if (sink == defaultSinkName && source == defaultSourceName) return;
        defaultSinkName = sink;
        defaultSourceName = source;
        if (connected) notifyDevices();
    }

    static void subscriptionEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* impl = static_cast<Impl*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_operation* o = nullptr;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
            // A removal is handled at once; a new or changed device is queried by index and
            // arrives in sinkChanged().
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) impl->removeDevice(kOutput, index);
            else o = pa().pa_context_get_sink_info_by_index(c, index, &Impl::sinkChanged, impl);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) impl->removeDevice(kInput, index);
            else o = pa().pa_context_get_source_info_by_index(c, index, &Impl::sourceChanged, impl);
            break;
        // Any server event re-reads the server info for its default devices.
        case PA_SUBSCRIPTION_EVENT_SERVER: o = pa().pa_context_get_server_info(c, &Impl::serverChanged, impl); break;
        default: break;
        }
        // The reference is dropped at once; the reply still comes through the callback.
        if (o) pa().pa_operation_unref(o);
    }

    // ---- streams ----------------------------------------------------------------

    // Remakes, soon, the streams of running devices whose stream is missing,
    // ended or no longer of the device's format.
    void scheduleMaintenance(pa_usec_t delay)
    {
        // Requests merge into the one pending event, even one with a shorter delay: with a 500 ms
        // retry pending, a device that appears waits for that event.
        if (maintenanceEvent || shuttingDown) return;
        const timeval tv = dueIn(delay);
        maintenanceEvent = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* impl = static_cast<Impl*>(userdata);
                impl->api->time_free(impl->maintenanceEvent);
                impl->maintenanceEvent = nullptr;
                // The event frees itself first, so maintainStreams() may schedule the next one.
                if (!impl->shuttingDown) impl->maintainStreams();
            },
            this);
    }

    void maintainStreams()
    {
        for (auto& [id, registration] : registrations) {
            Registration& r = *registration;
            const Device* device = present(id);
            if (r.stream) {
                const pa_stream_state_t state = pa().pa_stream_get_state(r.stream);
                const bool alive = PA_STREAM_IS_GOOD(state);
                // A device that is absent counts as a changed format, so the stream is dropped.
                const bool sameFormat = device && device->spec.rate == r.spec.rate && device->spec.channels == r.spec.channels;
                if (alive && sameFormat) continue;
                dropStream(r);
            }
            // No stream is made while disconnected or with the device absent; a later device
            // update or listsComplete() schedules maintenance again.
            if (device && connected) createStream(r, *device);
        }
    }

    bool createStream(Registration& r, const Device& device)
    {
        pa_sample_spec spec;
        // Always native-endian 32-bit float, at the device's rate and channel count.
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = device.spec.rate;
        spec.channels = device.spec.channels;
        // A device reporting rate 0 or no channels gets no stream and no retry.
        if (!pa().pa_sample_spec_valid(&spec)) return false;
        pa_channel_map map = device.map;
        // A channel map that does not fit the channel count is replaced by the default map for
        // that count.
        if (!pa().pa_channel_map_valid(&map) || map.channels != spec.channels) {
            pa().pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        }

        r.side = device.side;
        r.spec = spec;
        r.frameBytes = static_cast<uint32_t>(pa().pa_frame_size(&spec));
        // For 44100 Hz stereo, 10 ms is 441 frames of 8 bytes, 3528 bytes, so the cycle starts at
        // 441 frames.
        r.cycleFrames = cycleFramesFor(static_cast<uint32_t>(pa().pa_usec_to_bytes(kCycleUsec, &spec)), r.frameBytes);
        if (r.side == kInput) r.silence.assign(static_cast<size_t>(kMaximumCycleFrames) * spec.channels, 0.0f);

        pa_proplist* props = pa().pa_proplist_new();
        pa().pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        r.stream = pa().pa_stream_new_with_proplist(context, r.side == kOutput ? "Aurovel output" : "Aurovel input", &spec,
                                               &map, props);
        pa().pa_proplist_free(props);
        if (!r.stream) return false;

        pa_buffer_attr attr;
        // The value -1 leaves each field to the server; only the ones set below are asked for.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const auto cycleBytes = static_cast<uint32_t>(pa().pa_usec_to_bytes(kCycleUsec, &spec));
        if (r.side == kOutput) {
            attr.tlength = static_cast<uint32_t>(pa().pa_usec_to_bytes(kTargetLatencyUsec, &spec));
            attr.minreq = cycleBytes;
        } else {
            attr.fragsize = cycleBytes;
        }
        // PA_STREAM_DONT_MOVE keeps the stream on this device: when the device goes the stream
        // fails and maintenance remakes it on return.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_NO_REMAP_CHANNELS |
                                           PA_STREAM_NO_REMIX_CHANNELS);

        // The Registration is held by a unique_ptr in the map, so its address stays valid for the
        // stream's callbacks.
        pa().pa_stream_set_state_callback(r.stream, &Impl::streamStateChanged, &r);
        int result;
        if (r.side == kOutput) {
            pa().pa_stream_set_write_callback(r.stream, &Impl::streamWritable, &r);
            result = pa().pa_stream_connect_playback(r.stream, device.name.c_str(), &attr, flags, nullptr, nullptr);
        } else {
            pa().pa_stream_set_read_callback(r.stream, &Impl::streamReadable, &r);
            result = pa().pa_stream_connect_record(r.stream, device.name.c_str(), &attr, flags);
        }
        // A stream that cannot connect is dropped and tried again in half a second.
        if (result < 0) {
            dropStream(r);
            scheduleMaintenance(kStreamRetryUsec);
            return false;
        }
        return true;
    }

    static uint32_t cycleFramesFor(uint32_t bytes, uint32_t frameBytes)
    {
        if (frameBytes == 0) return kMinimumCycleFrames;
        // For 3840 bytes of 8-byte frames that is 480; a one-second fragment at 48000 Hz would be
        // 48000 frames, cut to 16384.
        return std::clamp(bytes / frameBytes, kMinimumCycleFrames, kMaximumCycleFrames);
    }

    void dropStream(Registration& r)
    {
        if (!r.stream) return;
        // Callbacks are cleared before disconnecting so the stream's last state change schedules
        // nothing.
        pa().pa_stream_set_state_callback(r.stream, nullptr, nullptr);
        pa().pa_stream_set_write_callback(r.stream, nullptr, nullptr);
        pa().pa_stream_set_read_callback(r.stream, nullptr, nullptr);
        // A stream already failed or terminated is only unreferenced.
        if (PA_STREAM_IS_GOOD(pa().pa_stream_get_state(r.stream))) pa().pa_stream_disconnect(r.stream);
        pa().pa_stream_unref(r.stream);
        r.stream = nullptr;
    }

    static void streamStateChanged(pa_stream* stream, void* userdata)
    {
        auto* r = static_cast<Registration*>(userdata);
        Impl* impl = r->impl;
        switch (pa().pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            if (const pa_buffer_attr* attr = pa().pa_stream_get_buffer_attr(stream)) {
                // The server may grant other sizes than asked; the cycle follows its minreq or
                // fragsize, and the listener hears of the change.
                const uint32_t bytes = r->side == kOutput ? attr->minreq : attr->fragsize;
                const uint32_t frames = cycleFramesFor(bytes, r->frameBytes);
                if (frames != r->cycleFrames) {
                    r->cycleFrames = frames;
                    impl->notifyProperty(r->deviceID, r->side, AudioBackend::Property::BufferFrameSize);
                }
            }
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            // The device went away (or the server did): remade when it is back.
            impl->scheduleMaintenance(kStreamRetryUsec);
            break;
        default: break;
        }
    }

    // The cycle of an output device: as many cycles as the server asks samples for.
    static void streamWritable(pa_stream* stream, size_t requested, void* userdata)
    {
        auto* r = static_cast<Registration*>(userdata);
        const size_t frameBytes = r->frameBytes;
        if (frameBytes == 0) return;
        const size_t cycleBytes = static_cast<size_t>(r->cycleFrames) * frameBytes;
        // Cycles of at most cycleFrames until less than a frame is asked for: 7680 bytes requested
        // with 3840-byte cycles give two cycles.
        while (requested >= frameBytes) {
            size_t bytes = std::min(requested, cycleBytes);
            void* data = nullptr;
            // The server's buffer may be smaller or larger than asked, so it is cut to one cycle
            // and whole frames.
            if (pa().pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
            bytes = std::min(bytes, cycleBytes);
            bytes -= bytes % frameBytes;
            if (bytes == 0) {
                // A buffer too small for one frame is given back unused.
                pa().pa_stream_cancel_write(stream);
                return;
            }
            // Zeroed first, so a missing proc, or one that writes nothing, plays silence.
            std::memset(data, 0, bytes);
            // The input list stays empty; the output holds one interleaved buffer of the stream's
            // channels.
            AudioBufferList input{};
            AudioBufferList output{};
            output.mNumberBuffers = 1;
            output.mBuffers[0] = {r->spec.channels, static_cast<uint32_t>(bytes), data};
            if (r->proc) r->proc->processInputData(&input, &output);
            // The server's own buffer from pa_stream_begin_write is written back, so nothing is
            // copied here.
            if (pa().pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            requested -= bytes;
        }
    }

    // The cycle of an input device: one cycle per stretch of at most a cycle's
    // frames of what the server delivered.
    static void streamReadable(pa_stream* stream, size_t, void* userdata)
    {
        auto* r = static_cast<Registration*>(userdata);
        const size_t frameBytes = r->frameBytes;
        if (frameBytes == 0) return;
        const size_t cycleBytes = static_cast<size_t>(r->cycleFrames) * frameBytes;
        // Drains everything readable in this callback, fragment by fragment.
        while (pa().pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa().pa_stream_peek(stream, &data, &bytes) < 0) return;
            if (bytes == 0) return;   // nothing after all
            size_t offset = 0;
            // A fragment is cut into cycles; a remainder smaller than a frame goes with the
            // fragment when it is dropped.
            while (bytes - offset >= frameBytes) {
                size_t chunk = std::min(bytes - offset, cycleBytes);
                chunk = std::min(chunk, r->silence.size() * sizeof(float));
                chunk -= chunk % frameBytes;
                if (chunk == 0) break;
                // A null data pointer with a nonzero size is a hole in the recording; zeros from
                // silence stand in for it.
                const void* samples = data ? static_cast<const void*>(static_cast<const char*>(data) + offset)
                                           : static_cast<const void*>(r->silence.data());
                AudioBufferList input{};
                AudioBufferList output{};
                input.mNumberBuffers = 1;
                // The input list holds one interleaved buffer; the output list stays empty.
                input.mBuffers[0] = {r->spec.channels, static_cast<uint32_t>(chunk), const_cast<void*>(samples)};
                if (r->proc) r->proc->processInputData(&input, &output);
                offset += chunk;
            }
            // Each peeked fragment must be dropped before the next can be peeked.
            pa().pa_stream_drop(stream);
        }
    }

    // ---- gains --------------------------------------------------------------------

    static float scalarFromVolume(pa_volume_t volume)
    {
        // PA_VOLUME_NORM maps to 1; volumes above it are reported as 1, half of it as 0.5.
        return std::clamp(static_cast<float>(static_cast<double>(volume) / PA_VOLUME_NORM), 0.0f, 1.0f);
    }
    static pa_volume_t volumeFromScalar(float gain)
    {
        // The reverse, rounded: 0.5 becomes half of PA_VOLUME_NORM.
        return static_cast<pa_volume_t>(std::lround(std::clamp(gain, 0.0f, 1.0f) * static_cast<double>(PA_VOLUME_NORM)));
    }
};

// ---- construction -------------------------------------------------------------

PulseAudioBackend::PulseAudioBackend(const std::string& server, double timeoutSeconds) : mImpl(std::make_unique<Impl>())
{
    mImpl->server = server;
    // Any failure here leaves mainloop null; every method checks that and answers as if no device
    // existed.
    if (std::string reason; !PulseLibrary::load(&reason)) {
        Log::write("PulseAudio: " + reason);
        return;
    }
    mImpl->mainloop = pa().pa_threaded_mainloop_new();
    if (!mImpl->mainloop) {
        Log::write("PulseAudio: could not create the main loop");
        return;
    }
    mImpl->api = pa().pa_threaded_mainloop_get_api(mImpl->mainloop);
    pa().pa_threaded_mainloop_set_name(mImpl->mainloop, "aurovel-pulse");
    if (pa().pa_threaded_mainloop_start(mImpl->mainloop) < 0) {
        Log::write("PulseAudio: could not start the main loop");
        // A loop that never started is freed at once, so the destructor finds nothing to stop.
        pa().pa_threaded_mainloop_free(mImpl->mainloop);
        mImpl->mainloop = nullptr;
        return;
    }
    // Held while connecting; waitUntil releases it while sleeping so the loop's callbacks can run.
    Impl::Lock lock(*mImpl);
    mImpl->connect();
    // A timeout leaves the attempt running; the connection then completes or retries in the
    // background.
    mImpl->waitUntil([this] { return mImpl->attemptEnded; }, timeoutSeconds);
}

PulseAudioBackend::~PulseAudioBackend()
{
    if (!mImpl->mainloop) return;
    {
        Impl::Lock lock(*mImpl);
        // Set under the lock, so neither a retry nor maintenance is armed during teardown.
        mImpl->shuttingDown = true;
        // Cleared first so the teardown sends no notifications.
        mImpl->listener = nullptr;
        if (mImpl->retryEvent) mImpl->api->time_free(mImpl->retryEvent);
        if (mImpl->maintenanceEvent) mImpl->api->time_free(mImpl->maintenanceEvent);
        mImpl->retryEvent = nullptr;
        mImpl->maintenanceEvent = nullptr;
        mImpl->releaseContext();
        mImpl->registrations.clear();
    }
    // Stopped after the lock is released, as the loop's thread must be able to take it to finish.
    pa().pa_threaded_mainloop_stop(mImpl->mainloop);
    pa().pa_threaded_mainloop_free(mImpl->mainloop);
}

std::string PulseAudioBackend::serverDescription()
{
    if (!mImpl->mainloop) return {};
    Impl::Lock lock(*mImpl);
    // Empty until the first device table is complete.
    return mImpl->connected ? mImpl->serverDescription : std::string();
}

bool PulseAudioBackend::isAvailable()
{
    if (!mImpl->mainloop) return false;
    Impl::Lock lock(*mImpl);
    return mImpl->connected;
}

void PulseAudioBackend::setListener(Listener* listener)
{
    if (!mImpl->mainloop) return;
    Impl::Lock lock(*mImpl);
    mImpl->listener = listener;
}

// ---- table -------------------------------------------------------------------------

bool PulseAudioBackend::deviceIDs(std::vector<uint32_t>& ids)
{
    if (!mImpl->mainloop) return false;
    Impl::Lock lock(*mImpl);
    // Not connected is a table without devices: the devices of a lost server go.
    ids = mImpl->order;
    return true;
}

uint32_t PulseAudioBackend::defaultDevice(int32_t side)
{
    if (!mImpl->mainloop || (side != kOutput && side != kInput)) return 0;
    Impl::Lock lock(*mImpl);
    // A default device the table does not hold answers 0.
    return mImpl->presentIDForName(side, side == kOutput ? mImpl->defaultSinkName : mImpl->defaultSourceName);
}

uint32_t PulseAudioBackend::deviceForUniqueIdentifier(const std::string& uid)
{
    if (!mImpl->mainloop) return 0;
    // Identifiers are the side prefix and the server's name, as uniqueIdentifier() builds them, so
    // they survive a restart of the server.
    static const std::string kSink = "sink:";
    static const std::string kSource = "source:";
    Impl::Lock lock(*mImpl);
    // "sink:" followed by a name is looked up among present outputs; any other form answers 0.
    if (uid.compare(0, kSink.size(), kSink) == 0) return mImpl->presentIDForName(kOutput, uid.substr(kSink.size()));
    if (uid.compare(0, kSource.size(), kSource) == 0) return mImpl->presentIDForName(kInput, uid.substr(kSource.size()));
    return 0;
}

std::optional<std::string> PulseAudioBackend::uniqueIdentifier(uint32_t id)
{
    if (!mImpl->mainloop) return std::nullopt;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id);
    if (!device) return std::nullopt;
    return (device->side == kOutput ? "sink:" : "source:") + device->name;
}

std::optional<std::string> PulseAudioBackend::deviceName(uint32_t id)
{
    if (!mImpl->mainloop) return std::nullopt;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id);
    if (!device) return std::nullopt;
    return device->description;
}

bool PulseAudioBackend::hasStreams(uint32_t id, int32_t side)
{
    if (!mImpl->mainloop) return false;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    // A device reporting no channels counts as having no stream on that side.
    return device && device->spec.channels > 0;
}

uint32_t PulseAudioBackend::numberOfChannels(uint32_t id, int32_t side)
{
    if (!mImpl->mainloop) return 0;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    return device ? device->spec.channels : 0;
}

double PulseAudioBackend::nominalSampleRate(uint32_t id, int32_t side)
{
    if (!mImpl->mainloop) return -1.0;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    return device && device->spec.rate > 0 ? static_cast<double>(device->spec.rate) : -1.0;
}

uint32_t PulseAudioBackend::bufferFrameSize(uint32_t id, int32_t side)
{
    if (!mImpl->mainloop) return 0;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    if (!device) return 0;
    // A running stream answers the cycle the server granted; otherwise the size its float stream
    // would ask for.
    auto it = mImpl->registrations.find(id);
    if (it != mImpl->registrations.end() && it->second->stream) return it->second->cycleFrames;
    pa_sample_spec spec = device->spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    if (!pa().pa_sample_spec_valid(&spec)) return 0;
    return Impl::cycleFramesFor(static_cast<uint32_t>(pa().pa_usec_to_bytes(kCycleUsec, &spec)),
                                static_cast<uint32_t>(pa().pa_frame_size(&spec)));
}

// ---- data sources (ports) -------------------------------------------------------------

std::vector<uint32_t> PulseAudioBackend::sources(uint32_t id, int32_t side)
{
    std::vector<uint32_t> list;
    if (!mImpl->mainloop) return list;
    Impl::Lock lock(*mImpl);
    if (const Impl::Device* device = mImpl->present(id, side)) {
        // Ids in the server's order of the device's ports.
        for (const auto& port : device->ports) list.push_back(port.id);
    }
    return list;
}

std::optional<std::string> PulseAudioBackend::nameOfSource(uint32_t id, uint32_t source, int32_t side)
{
    if (!mImpl->mainloop) return std::nullopt;
    Impl::Lock lock(*mImpl);
    if (const Impl::Device* device = mImpl->present(id, side)) {
        for (const auto& port : device->ports) {
            // The description is the name shown to users; the server's port name is kept for
            // setSource().
            if (port.id == source) return port.description;
        }
    }
    return std::nullopt;
}

uint32_t PulseAudioBackend::currentSource(uint32_t id, int32_t side)
{
    if (!mImpl->mainloop) return 0;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    if (!device || device->activePort.empty()) return 0;
    // Hashed the same way as the ids that sources() lists.
    return portIdentifier(device->activePort);
}

int32_t PulseAudioBackend::setSource(uint32_t id, uint32_t source, int32_t side)
{
    if (!mImpl->mainloop) return kServerError;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    if (!device) return kBadDeviceError;
    std::string portName;
    for (const auto& port : device->ports) {
        if (port.id == source) portName = port.name;
    }
    // An id that matches no port of the device is refused.
    if (portName.empty()) return kUnsupportedError;
    const uint32_t index = device->paIndex;
    pa_operation* o = side == kOutput
                          ? pa().pa_context_set_sink_port_by_index(mImpl->context, index, portName.c_str(), nullptr, nullptr)
                          : pa().pa_context_set_source_port_by_index(mImpl->context, index, portName.c_str(), nullptr, nullptr);
    // Waits up to kOperationTimeoutSeconds; called on the loop's thread it fails.
    if (!mImpl->waitForOperation(o)) return kServerError;
    auto it = mImpl->devices.find(id);
    // The table is updated at once; the server's change report follows with the same port.
    if (it != mImpl->devices.end()) it->second.activePort = portName;
    return kNoError;
}

// ---- gains ----------------------------------------------------------------------------------

bool PulseAudioBackend::isGainSettable(uint32_t id, uint32_t channel, int32_t side)
{
    if (!mImpl->mainloop) return false;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    // Channel 0 stands for the whole device; channels 1 to n for each one.
    return device && channel <= device->volume.channels;
}

std::optional<float> PulseAudioBackend::gain(uint32_t id, uint32_t channel, int32_t side)
{
    if (!mImpl->mainloop) return std::nullopt;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    if (!device || channel > device->volume.channels || device->volume.channels == 0) return std::nullopt;
    // The whole device's gain is its loudest channel.
    if (channel == 0) return Impl::scalarFromVolume(pa().pa_cvolume_max(&device->volume));
    return Impl::scalarFromVolume(device->volume.values[channel - 1]);
}

int32_t PulseAudioBackend::setGain(uint32_t id, float gain, uint32_t channel, int32_t side)
{
    if (!mImpl->mainloop) return kServerError;
    if (!std::isfinite(gain)) return kUnsupportedError;
    Impl::Lock lock(*mImpl);
    const Impl::Device* device = mImpl->present(id, side);
    if (!device) return kBadDeviceError;
    if (channel > device->volume.channels || device->volume.channels == 0) return kUnsupportedError;
    pa_cvolume volume = device->volume;
    const pa_volume_t value = Impl::volumeFromScalar(gain);
    // Channel 0 scales all channels so the loudest reaches the new value, keeping their balance;
    // an all-muted volume cannot be scaled, so every channel is set to the value.
    if (channel == 0) {
        if (pa().pa_cvolume_max(&volume) == PA_VOLUME_MUTED) pa().pa_cvolume_set(&volume, volume.channels, value);
        else pa().pa_cvolume_scale(&volume, value);
    } else {
        // Channels are numbered from 1, the array from 0.
        volume.values[channel - 1] = value;
    }
    const uint32_t index = device->paIndex;
    pa_operation* o = side == kOutput
                          ? pa().pa_context_set_sink_volume_by_index(mImpl->context, index, &volume, nullptr, nullptr)
                          : pa().pa_context_set_source_volume_by_index(mImpl->context, index, &volume, nullptr, nullptr);
    if (!mImpl->waitForOperation(o)) return kServerError;
    // Read back at once; the server's change report follows and confirms it.
    auto it = mImpl->devices.find(id);
    if (it != mImpl->devices.end()) it->second.volume = volume;
    return kNoError;
}

// ---- running --------------------------------------------------------------------------------------

bool PulseAudioBackend::startDevice(uint32_t id, IOProc* proc)
{
    if (!mImpl->mainloop) return false;
    Impl::Lock lock(*mImpl);
    // The registration is made even for an absent device, so maintenance starts its stream when
    // the device appears.
    auto& slot = mImpl->registrations[id];
    if (!slot) {
        slot = std::make_unique<Impl::Registration>();
        slot->impl = mImpl.get();
        slot->deviceID = id;
        const Impl::Device* device = mImpl->present(id);
        slot->side = device ? device->side : kOutput;
    }
    Impl::Registration& r = *slot;
    // The proc is replaced even when the stream already runs.
    r.proc = proc;
    if (r.stream && PA_STREAM_IS_GOOD(pa().pa_stream_get_state(r.stream))) return true;
    const Impl::Device* device = mImpl->present(id);
    // Refused, but the registration stays, so a stream is made once the device or the connection
    // is there.
    if (!device || !mImpl->connected) return false;
    r.side = device->side;
    // A failed or ended stream is released before the new one is made.
    mImpl->dropStream(r);
    return mImpl->createStream(r, *device);
}

void PulseAudioBackend::stopDevice(uint32_t id)
{
    if (!mImpl->mainloop) return;
    Impl::Lock lock(*mImpl);
    auto it = mImpl->registrations.find(id);
    if (it == mImpl->registrations.end()) return;
    // The stream goes first, then the registration, so maintenance will not remake it.
    mImpl->dropStream(*it->second);
    mImpl->registrations.erase(it);
}

} // namespace aurovel
