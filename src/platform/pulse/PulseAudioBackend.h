#pragma once
// Audio devices on a PulseAudio server (or PipeWire's Pulse server), through
// libpulse's threaded main loop and asynchronous API.
//
// - Sinks are output devices ("sink:NAME"), sources, monitors of sinks included,
//   input devices ("source:NAME"); a device's name is the server's description.
//   The server's default sink and source are the default devices.
// - Channel counts and nominal rates are the device's own sample specification;
//   gains are the device's channel volumes (1.0 = the server's 100 %); data
//   sources are the device's ports.
// - Device and server changes come through the server's change subscription and
//   are reported on libpulse's thread.
// - A running device has one stream (playback for a sink, record for a source) of
//   32-bit float samples at the device's own rate and channel map, asking for a
//   short latency (about 40 ms, 10 ms per cycle). Its callbacks on libpulse's
//   thread run the device's cycle. Streams never follow their device elsewhere:
//   when the device goes, its stream ends, and it is made anew when the device
//   comes back.
// - A lost connection empties the device table (and reports it); the back end then
//   reconnects every second, and running devices resume when their devices return.
#include <memory>
#include <string>

#include "audio/AudioBackend.h"

namespace aurovel {

class PulseAudioBackend : public AudioBackend {
public:
    // Connects to `server` (empty: the default one, $PULSE_SERVER included; a
    // server is never started for us), waiting at most `timeoutSeconds` for the
    // device table. isAvailable() tells whether that worked; if not, the back end
    // keeps trying in the background.
    explicit PulseAudioBackend(const std::string& server = std::string(), double timeoutSeconds = 3.0);
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    // The server's name and version ("pulseaudio 16.1"); empty while not connected.
    std::string serverDescription();

    std::string backendName() const override { return "pulse"; }
    bool isAvailable() override;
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
