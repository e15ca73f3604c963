/*
 * Measures the input peaks of two channels for a level meter. Channel indices come from 1-based
 * settings converted to 0-based, and are read again on "audioInputChannelsDidChange". On the
 * real-time thread, processInputBuffer clamps the indices to the channels the input holds,
 * measures both channels, and raises two atomic peaks. The main thread reads those peaks and
 * resets them. Changing a channel resets that side's peak, so a reading never mixes two channels.
 */
#include "audio/AudioMonitor.h"

#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "values/AudioBufferList.h"
#include "values/AudioBufferListWrapper.h"

namespace aurovel {

namespace {
// Example: setting 2 gives index 1, and a setting of 0 gives -1, which the cycle clamps. The value
// is limited to the int32 range before narrowing, so a huge setting does not wrap around.
int32_t channelSetting(const char* key)
{
    const int64_t value = Defaults::standard().integerForKey(key) - 1;
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}
} // namespace

AudioMonitor::AudioMonitor(std::shared_ptr<AudioDevice> device) : AudioRecording(std::move(device))
{
    // Stored as given; the cycle clamps what the input cannot hold.
    mLeftChannelIndex.store(channelSetting("audio.input.channel.left"));
    mRightChannelIndex.store(channelSetting("audio.input.channel.right"));
    NotificationCenter::defaultCenter().addObserver(this, "audioInputChannelsDidChange", nullptr,
                                                    [this](const Notification&) { audioInputChannelsDidChange(); });
}

AudioMonitor::~AudioMonitor()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void AudioMonitor::audioInputChannelsDidChange()
{
    setLeftChannelIndex(channelSetting("audio.input.channel.left"));
    setRightChannelIndex(channelSetting("audio.input.channel.right"));
}

void AudioMonitor::setLeftChannelIndex(int32_t index)
{
    // exchange stores the new index and returns the old one, so setting the same index again keeps
    // the accumulated peak.
    if (mLeftChannelIndex.exchange(index) != index) mLeftPeak.store(0.0f, std::memory_order_relaxed);
}

void AudioMonitor::setRightChannelIndex(int32_t index)
{
    if (mRightChannelIndex.exchange(index) != index) mRightPeak.store(0.0f, std::memory_order_relaxed);
}

void AudioMonitor::resetPeaks()
{
    mLeftPeak.store(0.0f, std::memory_order_relaxed);
    mRightPeak.store(0.0f, std::memory_order_relaxed);
}

float AudioMonitor::peakInChannel(int32_t channel, const AudioBufferList* list)
{
    const ChannelAddressInBufferList address = AudioBufferListWrapper::addressOfChannel(channel, list);
    if (address.streamIndex < 0) return 0.0f;
    const AudioBuffer& buffer = list->mBuffers[address.streamIndex];
    if (buffer.mNumberChannels == 0 || !buffer.mData) return 0.0f;
    const uint32_t channels = buffer.mNumberChannels;
    // Samples are read as interleaved 4-byte floats. For example, 4096 bytes over 2 channels gives
    // 512 frames; stepping by the channel count from offsetInStream visits only one channel.
    const uint32_t frames = buffer.mDataByteSize / 4 / channels;
    const float* samples = static_cast<const float*>(buffer.mData) + address.offsetInStream;
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        const float s = std::fabs(samples[static_cast<size_t>(i) * channels]);
        if (s > peak) peak = s;   // false for NaN, which is skipped
    }
    return peak;
}

void AudioMonitor::raise(std::atomic<float>& peak, float value)
{
    // The main thread may reset the peak meanwhile; a lost race only delays a value by one poll.
    float current = peak.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads current, so the loop ends when it has stored the
    // value or when the stored peak is already larger. Spurious failures are simply retried.
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

void AudioMonitor::processInputBuffer(const AudioBufferList* input)
{
    if (!isRecording() || !input) return;
    const AudioBufferListWrapper list(input);
    const uint32_t c = list.numChannels();
    if (c == 0) return;
    int32_t l = mLeftChannelIndex.load();
    int32_t r = mRightChannelIndex.load();
    if (l < 0 || static_cast<uint32_t>(l) >= c) l = 0;
    // Example: on a mono input, c = 1 and r = 1 is out of range, so r becomes 0 and both sides
    // meter the single channel.
    if (r < 0 || static_cast<uint32_t>(r) >= c) r = c < 2 ? 0 : 1;
    const float pl = peakInChannel(l, input);
    // When both sides map to the same channel, it is measured only once.
    const float pr = r == l ? pl : peakInChannel(r, input);
    raise(mLeftPeak, pl);
    raise(mRightPeak, pr);
}

} // namespace aurovel
