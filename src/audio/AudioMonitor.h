#pragma once
// The input meter's measuring client: a recording client of the input device
// that keeps, for the two chosen input channels (left and right, the settings
// "audio.input.channel.left" / "audio.input.channel.right", 1-based), the largest
// absolute sample seen since the last reset. The reader (the input levels
// window) polls leftPeak() / rightPeak() and calls resetPeaks() on its own timer.
//
// Threads. Construction, start(), stop(), setDevice() and the channel changes run
// on the main thread; processInputBuffer() on the device's real-time thread,
// where it only reads the input and updates two atomic floats (no allocation, no
// lock). A channel that the cycle's input does not hold is clamped: left to
// channel 0, right to channel 1 (channel 0 on a mono input). NaN samples are
// ignored.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/AudioRecording.h"

namespace aurovel {

struct AudioBufferList;

class AudioMonitor : public AudioRecording {
public:
    explicit AudioMonitor(std::shared_ptr<AudioDevice> device);
    ~AudioMonitor() override;

    // A change stores the index and resets that side's peak to 0.0.
    void setLeftChannelIndex(int32_t index);
    void setRightChannelIndex(int32_t index);
    int32_t leftChannelIndex() const { return mLeftChannelIndex.load(); }
    int32_t rightChannelIndex() const { return mRightChannelIndex.load(); }
    // Reads both channel settings again (on "audioInputChannelsDidChange").
    void audioInputChannelsDidChange();

    float leftPeak() const { return mLeftPeak.load(std::memory_order_relaxed); }
    float rightPeak() const { return mRightPeak.load(std::memory_order_relaxed); }
    void resetPeaks();

    // The largest absolute sample of device channel `channel` in `list`; 0.0 when
    // no buffer holds it.
    static float peakInChannel(int32_t channel, const AudioBufferList* list);

    void processInputBuffer(const AudioBufferList* input) override;

private:
    static void raise(std::atomic<float>& peak, float value);

    std::atomic<int32_t> mLeftChannelIndex{0};
    std::atomic<int32_t> mRightChannelIndex{1};
    std::atomic<float> mLeftPeak{0.0f};
    std::atomic<float> mRightPeak{0.0f};
};

} // namespace aurovel
