#pragma once
// Virtual audio devices without a sound server. Each running device has a timer
// thread that runs its cycle every bufferFrameSize / rate seconds: an output
// device's samples are discarded (after being measured), an input device delivers
// silence. Devices can be added, removed and changed at run time, which reports
// the change to the listener on the calling thread, as a server would.
//
// The standard set (backendNamed("null"), and the fallback when no server answers)
// is "null:output" ("Null Output", 2 channels, 44100 Hz) and "null:input"
// ("Null Input", 2 channels, 44100 Hz), both the defaults of their side.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioBackend.h"

namespace aurovel {

class NullAudioBackend : public AudioBackend {
public:
    struct DeviceSpec {
        std::string uniqueIdentifier;
        std::string name;
        int32_t side = 0;              // 0 output, 1 input
        uint32_t channels = 2;
        double sampleRate = 44100.0;
        uint32_t bufferFrameSize = 512;
    };

    NullAudioBackend();   // no devices
    static std::unique_ptr<NullAudioBackend> withStandardDevices();
    ~NullAudioBackend() override;
    NullAudioBackend(const NullAudioBackend&) = delete;
    NullAudioBackend& operator=(const NullAudioBackend&) = delete;

    // Adds a device (at the end of the table) and returns its identifier; the first
    // device of a side becomes that side's default. Reports devicesDidChange.
    uint32_t addDevice(const DeviceSpec& spec);
    // Removes a device (stopping its cycles; its registration stays, as for a
    // server's device pulled out). Its side's default moves to the first device
    // left on that side. Reports devicesDidChange. False for an unknown device.
    bool removeDevice(uint32_t id);
    void setDefaultDevice(int32_t side, uint32_t id);   // 0: none; reports devicesDidChange
    // Reports NominalSampleRate; the cycle follows from its next period.
    void setNominalSampleRate(uint32_t id, double sampleRate);
    // Frames run through the device's cycles so far, and the largest absolute
    // sample an output device was given.
    uint64_t framesProcessed(uint32_t id);
    float outputPeak(uint32_t id);

    std::string backendName() const override { return "null"; }
    bool isAvailable() override { return true; }
    void setListener(Listener* listener) override;
    bool deviceIDs(std::vector<uint32_t>& ids) override;
    uint32_t defaultDevice(int32_t side) override;
    uint32_t deviceForUniqueIdentifier(const std::string& uid) override;
    std::optional<std::string> uniqueIdentifier(uint32_t id) override;
    std::optional<std::string> deviceName(uint32_t id) override;
    bool hasStreams(uint32_t id, int32_t side) override;
    uint32_t numberOfChannels(uint32_t id, int32_t side) override;
    double nominalSampleRate(uint32_t id, int32_t side) override;
    uint32_t bufferFrameSize(uint32_t id, int32_t side) override;
    std::vector<uint32_t> sources(uint32_t id, int32_t side) override;
    std::optional<std::string> nameOfSource(uint32_t id, uint32_t source, int32_t side) override;
    uint32_t currentSource(uint32_t id, int32_t side) override;
    int32_t setSource(uint32_t id, uint32_t source, int32_t side) override;
    bool isGainSettable(uint32_t id, uint32_t channel, int32_t side) override;
    std::optional<float> gain(uint32_t id, uint32_t channel, int32_t side) override;
    int32_t setGain(uint32_t id, float gain, uint32_t channel, int32_t side) override;
    bool startDevice(uint32_t id, IOProc* proc) override;
    void stopDevice(uint32_t id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace aurovel
