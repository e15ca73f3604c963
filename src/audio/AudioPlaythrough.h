#pragma once
// Software playthrough: the live input (two input channels) played on the output
// device. The input half (AudioPlaythroughRecorder) queues the input in two FIFOs;
// this output half converts it to the output rate in its own cycle and holds the
// queue near its target depth by repeating one frame per request while fewer than
// 256 frames wait and dropping one while more than 1024 wait, which absorbs the
// drift between two unsynchronised device clocks.
//
// Threads. play(), stop() and the device changes run on the main thread. A
// device, rate or buffer-size change builds a new converter there (warmed up, so
// that the cycle does not allocate) and publishes it; the output cycle itself
// adopts it and resets the queue (discards what waits, then starts from 1024
// frames of silence), so no other thread touches the FIFOs' reading side while
// cycles run. Replaced converters are kept until the playthrough is destroyed,
// as a cycle may still be using one. stop() posts no "playbackDidStop".
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioPlayback.h"

namespace aurovel {

class AudioConverterWrapper;
class AudioPlaythroughRecorder;

class AudioPlaythrough : public AudioPlayback {
public:
    static constexpr uint32_t kPrimeFrames = 1024;
    static constexpr uint32_t kLowWater = 256;
    static constexpr uint32_t kHighWater = 1024;
    static constexpr uint32_t kMaxChannelBytes = 65536;
    static constexpr int32_t kQueueEmptyStatus = 1;   // to the converter: nothing more for now

    // The recorder is made here; call attach() once the playthrough is owned by a shared_ptr.
    static std::shared_ptr<AudioPlaythrough> initWithInput(std::shared_ptr<AudioDevice> input,
                                                           std::shared_ptr<AudioDevice> output);
    AudioPlaythrough(std::shared_ptr<AudioDevice> input, std::shared_ptr<AudioDevice> output);
    ~AudioPlaythrough() override;

    // Main thread.
    bool playThrough();
    void stop() override;
    void setDevice(std::shared_ptr<AudioDevice> device) override;
    void setInputDevice(std::shared_ptr<AudioDevice> device);
    void setupConverter();
    void sampleRateDidChange() { setupConverter(); }
    void setSampleRate(double sampleRate) override { setupConverter(); }
    void setBufferFrameSize(uint32_t frames) override { setupConverter(); }

    // Output cycle.
    void processOutputBuffer(AudioBufferList* output) override;
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize);

    const std::shared_ptr<AudioPlaythroughRecorder>& recorder() const { return mRecorder; }
    // Frames waiting, silence of a reset included (a snapshot).
    uint32_t latency() const;

private:
    class Input;
    std::shared_ptr<AudioPlaythroughRecorder> mRecorder;
    std::vector<std::shared_ptr<AudioConverterWrapper>> mConverters;   // main thread; every one made
    std::atomic<AudioConverterWrapper*> mPending{nullptr};
    AudioConverterWrapper* mActive = nullptr;   // output cycle
    std::atomic<uint32_t> mSilenceOwed{0};      // output cycle, read elsewhere for latency()
    std::vector<float> mLeftConverterData;
    std::vector<float> mRightConverterData;
    std::vector<float> mStereoConverterData;
    std::vector<float> mZeroBuffer;
    std::vector<float> mStereoData;
    bool mPlaying = false;
};

} // namespace aurovel
