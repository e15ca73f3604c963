#pragma once
// The host audio interface that AudioHardware and AudioDevice stand on: a table of
// devices with change notifications, per-device property queries, and a real-time
// cycle per running device that delivers input and output buffer lists.
//
// Two back ends exist: NullAudioBackend (virtual devices driven by a timer thread,
// for tests and machines without a sound server) and PulseAudioBackend
// (platform/pulse: a PulseAudio or PipeWire-Pulse server; sinks are output
// devices, sources, monitors included, input devices). A program chooses between
// them where it is put together (program/AudioBackendChoice).
//
// Device identifiers are the back end's, never 0, and not reused while the back end
// lives. `side` is 0 for output, 1 for input. Queries are thread-safe and may be
// made on any thread but a cycle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

struct AudioBufferList;

class AudioBackend {
public:
    // Device properties whose changes are reported.
    enum class Property { NominalSampleRate, BufferFrameSize, Volume, DataSource };

    // Status of a write: 0 for success.
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kBadDeviceError = 1;       // no such device, or not on that side
    static constexpr int32_t kUnsupportedError = 2;     // the device has no such property or value
    static constexpr int32_t kServerError = 3;          // the server refused or did not answer

    // Receives change reports on the back end's own notification thread (or on the
    // thread that changed a null device). Implementations hand the work on to their
    // own thread and return quickly; they must not call the back end from here.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The device table or the default devices changed.
        virtual void devicesDidChange() = 0;
        virtual void propertyDidChange(uint32_t deviceID, int32_t side, Property property) = 0;
    };

    // A running device's cycle. The back end calls it on its real-time thread, one
    // call at a time per device, with lists that are never null (a side the device
    // lacks has a list of no buffers) and output buffers already silent.
    class IOProc {
    public:
        virtual ~IOProc() = default;
        virtual void processInputData(const AudioBufferList* input, AudioBufferList* output) = 0;
    };

    virtual ~AudioBackend() = default;

    virtual std::string backendName() const = 0;
    // Connected to its server (always true for null).
    virtual bool isAvailable() = 0;

    // At most one listener; null removes it. Once this returns, the previous
    // listener is not called any more.
    virtual void setListener(Listener* listener) = 0;

    // The identifiers of every device present, in the back end's order; false when
    // the table cannot be had (nothing is changed then).
    virtual bool deviceIDs(std::vector<uint32_t>& ids) = 0;
    // The default device of a side; 0 when there is none.
    virtual uint32_t defaultDevice(int32_t side) = 0;
    // The present device carrying that unique identifier; 0 when none does.
    virtual uint32_t deviceForUniqueIdentifier(const std::string& uid) = 0;

    // Per-device queries. Unknown devices and missing sides give the fallbacks:
    // nullopt, false, 0, -1.0 for rates, an empty list.
    virtual std::optional<std::string> uniqueIdentifier(uint32_t id) = 0;
    virtual std::optional<std::string> deviceName(uint32_t id) = 0;
    virtual bool hasStreams(uint32_t id, int32_t side) = 0;
    virtual uint32_t numberOfChannels(uint32_t id, int32_t side) = 0;
    virtual double nominalSampleRate(uint32_t id, int32_t side) = 0;
    virtual uint32_t bufferFrameSize(uint32_t id, int32_t side) = 0;
    // Data sources (a device's selectable ports): identifiers never 0.
    virtual std::vector<uint32_t> sources(uint32_t id, int32_t side) = 0;
    virtual std::optional<std::string> nameOfSource(uint32_t id, uint32_t source, int32_t side) = 0;
    virtual uint32_t currentSource(uint32_t id, int32_t side) = 0;
    virtual int32_t setSource(uint32_t id, uint32_t source, int32_t side) = 0;
    // Gains are scalars from 0.0 to 1.0 (the server's own volume scale; 1.0 is its
    // nominal full volume). Channel 0 is the master (the loudest channel; setting
    // it scales every channel and keeps their balance); 1 and up are the device's
    // own channels.
    virtual bool isGainSettable(uint32_t id, uint32_t channel, int32_t side) = 0;
    virtual std::optional<float> gain(uint32_t id, uint32_t channel, int32_t side) = 0;
    virtual int32_t setGain(uint32_t id, float gain, uint32_t channel, int32_t side) = 0;

    // Starts running `proc` for the device, or changes the running one's proc.
    // Returns whether the device is now producing cycles; a registration for a
    // device that is absent (or whose server went away) is kept, and its cycles
    // begin when the device is back. stopDevice() ends the registration; once it
    // returns, the proc is not called any more. Neither may be called from a cycle.
    virtual bool startDevice(uint32_t id, IOProc* proc) = 0;
    virtual void stopDevice(uint32_t id) = 0;
};

} // namespace aurovel
