#pragma once
// What an input device asks of each registered recording client. The device
// holds a share of the client while it is registered (and for the cycle that
// may still be running when it is removed).
#include <cstdint>

namespace aurovel {

struct AudioBufferList;

class AudioRecordingClient {
public:
    virtual ~AudioRecordingClient() = default;

    // Real-time thread, once per cycle, in registration order and before the
    // playback clients: the cycle's input samples, read only. Must not block,
    // allocate or log. The list has no buffers on a device without input.
    virtual void processInputBuffer(const AudioBufferList* input) = 0;
    // Main thread, with the device's client lock held: the device's input rate
    // (hertz, always > 0) and frames per cycle changed.
    virtual void setSampleRate(double sampleRate) {}
    virtual void setBufferFrameSize(uint32_t frames) {}
};

} // namespace aurovel
