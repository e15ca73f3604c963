/*
 * Keeps registration and transport state for recording clients, plus two static readers that find
 * a channel in a buffer list and copy its samples out, stepping by the buffer's channel count.
 * start, stop and setDevice go through weak_from_this, so registering needs the recording to be
 * owned by a shared_ptr.
 */
#include "audio/AudioRecording.h"

#include <algorithm>

#include "values/AudioBufferList.h"
#include "values/AudioBufferListWrapper.h"
#include "audio/AudioDevice.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

AudioRecording::AudioRecording(std::shared_ptr<AudioDevice> device) : mParentDevice(std::move(device)) {}

AudioRecording::~AudioRecording() = default;

bool AudioRecording::start()
{
    if (!mStopped.load()) return true;
    // Null when the recording is not owned by a shared_ptr. mStopped is cleared before
    // registering, so the first cycle is not turned away by isRecording.
    auto self = weak_from_this().lock();
    if (!mParentDevice || !self) return false;
    mStopped.store(false);
    mParentDevice->addRecordingClient(self);
    return true;
}

void AudioRecording::stop()
{
    auto self = weak_from_this().lock();
    // The exchange lets only one caller through, so removal, didUnregister and the notification
    // happen once per start.
    if (mStopped.exchange(true)) return;
    if (mParentDevice && self) mParentDevice->removeRecordingClient(self);
    didUnregister();
    NotificationCenter::defaultCenter().post("recordingDidStop", this);
}

void AudioRecording::pause(bool paused)
{
    // Posts only when the value actually changes.
    if (mPaused.exchange(paused) == paused) return;
    NotificationCenter::defaultCenter().post("transportDidChange", this);
}

void AudioRecording::setDevice(std::shared_ptr<AudioDevice> device)
{
    if (device == mParentDevice) return;
    auto self = weak_from_this().lock();
    if (mParentDevice && self) mParentDevice->removeRecordingClient(self);
    mParentDevice = std::move(device);
    // Registers with the new device only while recording; a stopped recording just swaps devices.
    if (!mStopped.load() && mParentDevice && self) mParentDevice->addRecordingClient(self);
}

namespace {
ChannelAddressInBufferList locate(uint32_t channel, const AudioBufferList* list)
{
    ChannelAddressInBufferList address = AudioBufferListWrapper::addressOfChannel(static_cast<int32_t>(channel), list);
    // A channel that no buffer holds falls back to buffer 0, offset 0.
    if (address.streamIndex < 0) address = {0, 0};
    return address;
}
} // namespace

uint32_t AudioRecording::lengthWithChannel(uint32_t channel, const AudioBufferList* list)
{
    if (!list || list->mNumberBuffers == 0) return 0;
    const AudioBuffer& buffer = list->mBuffers[locate(channel, list).streamIndex];
    // Bytes per channel, for example 4096 bytes over 2 channels gives 2048.
    return buffer.mNumberChannels == 0 ? 0 : buffer.mDataByteSize / buffer.mNumberChannels;
}

uint32_t AudioRecording::getBytes(float* destination, uint32_t length, uint32_t channel, const AudioBufferList* list)
{
    if (!list || list->mNumberBuffers == 0 || !destination) return 0;
    const ChannelAddressInBufferList address = locate(channel, list);
    const AudioBuffer& buffer = list->mBuffers[address.streamIndex];
    if (buffer.mNumberChannels == 0 || !buffer.mData) return 0;
    const uint32_t channels = buffer.mNumberChannels;
    // The frame count is limited by the buffer and by length. Channel 1 of a 2-channel 4096-byte
    // buffer starts at float 1 and takes every second float: 512 samples when length is at least
    // 2048.
    const uint32_t n = std::min(buffer.mDataByteSize / 4 / channels, length / 4);
    const float* source = static_cast<const float*>(buffer.mData) + address.offsetInStream;
    for (uint32_t i = 0; i < n; ++i) destination[i] = source[static_cast<size_t>(i) * channels];
    return n * 4;
}

} // namespace aurovel
