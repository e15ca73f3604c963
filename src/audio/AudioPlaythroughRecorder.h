#pragma once
// The input half of software playthrough: a recording client of the input device
// that queues two input channels (left, right) in two sample FIFOs at the input
// rate, for the output half (AudioPlaythrough) to take on the output device's
// real-time thread. The input cycle is the FIFOs' only writer and the output
// cycle their only reader.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioRecording.h"

namespace aurovel {

class AudioPlaythrough;
class FifoData;

class AudioPlaythroughRecorder : public AudioRecording {
public:
    static constexpr uint32_t kFifoBytes = 131072;   // 32768 frames per channel

    AudioPlaythroughRecorder(std::shared_ptr<AudioDevice> device, AudioPlaythrough* owner);
    ~AudioPlaythroughRecorder() override;

    void processInputBuffer(const AudioBufferList* input) override;
    // From the input device (main thread): tells the owner.
    void setSampleRate(double sampleRate) override;

    // Reader side (the output cycle).
    uint32_t getLeftBytes(void* destination, uint32_t length);
    uint32_t getRightBytes(void* destination, uint32_t length);
    // Frames waiting in the left FIFO.
    uint32_t latency() const;
    // Throws away everything queued (reader side).
    void discardQueued();

    double inputSampleRate() const;
    int32_t leftChannelIndex() const { return mLeftChannelIndex.load(); }
    int32_t rightChannelIndex() const { return mRightChannelIndex.load(); }
    void audioInputChannelsDidChange();

private:
    std::atomic<int32_t> mLeftChannelIndex{0};
    std::atomic<int32_t> mRightChannelIndex{1};
    std::unique_ptr<FifoData> mLeftChannelData;
    std::unique_ptr<FifoData> mRightChannelData;
    std::vector<float> mLeftData;
    std::vector<float> mRightData;
    AudioPlaythrough* mOwner;
};

} // namespace aurovel
