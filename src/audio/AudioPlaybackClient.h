#pragma once
// What an output device asks of each registered playback client. The device
// holds a share of the client while it is registered (and for the cycle that
// may still be running when it is removed).
#include <cstdint>

namespace aurovel {

struct AudioBufferList;

class AudioPlaybackClient {
public:
    virtual ~AudioPlaybackClient() = default;

    // Real-time thread, once per cycle, in registration order: the cycle's output
    // buffers, silent at the start of the cycle; every client adds its samples
    // into them (so clients mix by summing). Must not block, allocate or log. The
    // list has no buffers on a device without output.
    virtual void processOutputBuffer(AudioBufferList* output) = 0;
    // Main thread, with the device's client lock held: the device's output rate
    // (hertz, always > 0) and frames per cycle changed.
    virtual void setSampleRate(double sampleRate) {}
    virtual void setBufferFrameSize(uint32_t frames) {}
};

} // namespace aurovel
