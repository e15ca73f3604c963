/*
 * A playback client of an output device. play() registers it with its device and starts a
 * main-thread timer. finishFromCycle records a reason and sets a flag, which the timer polls so
 * that stopping and its notification happen on the main thread. stopSilently cancels the timer and
 * unregisters from the device, and setDevice moves the registration between devices. Output
 * channels come from 1-based settings, and volume scales each sample before it is added into the
 * output.
 */
#include "audio/AudioPlayback.h"

#include <algorithm>
#include <cmath>

#include "values/AudioBufferList.h"
#include "values/AudioBufferListWrapper.h"
#include "audio/AudioDevice.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

AudioPlayback::AudioPlayback(std::shared_ptr<AudioDevice> device)
    : mParentDevice(std::move(device)), mLeftData(kScratchFrames, 0.0f), mRightData(kScratchFrames, 0.0f)
{
    const int64_t left = Defaults::standard().integerForKey("audio.output.channel.left") - 1;
    const int64_t right = Defaults::standard().integerForKey("audio.output.channel.right") - 1;
    // Example: a setting of 3 gives index 2. A setting of 0 or less falls back to 0 for left and 1
    // for right.
    mLeftChannelIndex.store(left < 0 ? 0 : static_cast<int32_t>(left));
    mRightChannelIndex.store(right < 0 ? 1 : static_cast<int32_t>(right));
    NotificationCenter::defaultCenter().addObserver(this, "audioOutputChannelsDidChange", nullptr,
                                                    [this](const Notification&) { audioOutputChannelsDidChange(); });
}

AudioPlayback::~AudioPlayback()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (mEndTimer != 0 && RunLoop::isMainThread()) RunLoop::main().cancelTimer(mEndTimer);
}

void AudioPlayback::audioOutputChannelsDidChange()
{
    const int64_t left = Defaults::standard().integerForKey("audio.output.channel.left") - 1;
    const int64_t right = Defaults::standard().integerForKey("audio.output.channel.right") - 1;
    // Unlike the constructor, a setting of 0 or less leaves the current index unchanged.
    if (left >= 0) setLeftChannelIndex(static_cast<int32_t>(left));
    if (right >= 0) setRightChannelIndex(static_cast<int32_t>(right));
}

bool AudioPlayback::play()
{
    // While already playing, play() returns true without registering again, because
    // addPlaybackClient does not check for duplicates.
    if (!mStopped.load()) return true;
    if (!mParentDevice) return false;
    // The device holds its clients by shared_ptr, so a player that no shared_ptr owns cannot
    // register, and play() fails.
    std::shared_ptr<AudioPlayback> self = weak_from_this().lock();
    if (!self) return false;
    // The finish state is cleared before registering, so the first cycle does not see the previous
    // run's finish.
    mFinished.store(false);
    mFinishReason.store(0);
    mStopped.store(false);
    mParentDevice->addPlaybackClient(self);
    if (mEndTimer == 0) {
        std::weak_ptr<AudioPlayback> weak = self;
        mEndTimer = RunLoop::main().addTimer(kEndPollInterval, true, [weak] {
            if (auto player = weak.lock()) player->pollForEnd();
        });
    }
    return true;
}

void AudioPlayback::pollForEnd()
{
    if (!mFinished.load()) return;
    switch (mFinishReason.load()) {
    // Reason codes 1 and 2 are logged; any other reason stops without a message.
    case 1: Log::write("Stopping because array count < 2"); break;
    case 2: Log::write("Stopping because number of consecutive empty buffers > 5"); break;
    default: break;
    }
    stop();
}

void AudioPlayback::stop()
{
    // Keeps the player alive while observers of the notification release it.
    std::shared_ptr<AudioPlayback> self = weak_from_this().lock();
    // stopSilently returns false when the player is already stopped, so "playbackDidStop" is
    // posted at most once per run.
    if (stopSilently()) NotificationCenter::defaultCenter().post("playbackDidStop", this);
}

bool AudioPlayback::stopSilently()
{
    std::shared_ptr<AudioPlayback> self = weak_from_this().lock();
    // exchange makes a repeated stop a no-op. The cycle under way may still call this client once
    // after it has been removed from the device.
    if (mStopped.exchange(true)) return false;
    if (mEndTimer != 0) {
        RunLoop::main().cancelTimer(mEndTimer);
        mEndTimer = 0;
    }
    willStop();
    if (mParentDevice && self) mParentDevice->removePlaybackClient(self);
    return true;
}

void AudioPlayback::setDevice(std::shared_ptr<AudioDevice> device)
{
    if (device == mParentDevice) return;
    std::shared_ptr<AudioPlayback> self = weak_from_this().lock();
    if (mParentDevice && self) mParentDevice->removePlaybackClient(self);
    mParentDevice = std::move(device);
    // Registers with the new device only while playing; a stopped player just records it.
    if (!mStopped.load() && mParentDevice && self) mParentDevice->addPlaybackClient(self);
}

void AudioPlayback::setVolumeDecibels(double decibels)
{
    // Converts decibels to amplitude. Example: 0 dB gives 1.0, and -6 dB gives about 0.501.
    setVolume(std::pow(10.0, decibels / 20.0));
}

void AudioPlayback::finishFromCycle(int reason)
{
    int expected = 0;
    // Only a reason of 0 is replaced, so the first reason since play() wins. It is stored before
    // mFinished, so a poll that sees the flag also sees the reason.
    mFinishReason.compare_exchange_strong(expected, reason);
    mFinished.store(true);
}

void AudioPlayback::layDownLeftData(const float* left, const float* right, uint32_t frames, AudioBufferList* output,
                                    uint32_t firstFrame)
{
    // Frames beyond the scratch size are dropped.
    frames = std::min(frames, kScratchFrames);
    const int32_t leftChannel = leftChannelIndex();
    const int32_t rightChannel = rightChannelIndex();
    float gain = volume();
    // Example: when both sides go to one channel at volume 1.0, each side adds 0.5 × its sample,
    // so the sum keeps the level of a single channel.
    if (leftChannel == rightChannel) gain *= 0.5f;
    for (uint32_t i = 0; i < frames; ++i) {
        mLeftData[i] = left[i] * gain;
        mRightData[i] = right[i] * gain;
    }
    // A negative index is written to channel 0.
    layDownData(mLeftData.data(), frames, static_cast<uint32_t>(std::max(leftChannel, 0)), output, firstFrame);
    layDownData(mRightData.data(), frames, static_cast<uint32_t>(std::max(rightChannel, 0)), output, firstFrame);
}

void AudioPlayback::layDownStereoData(const float* stereo, uint32_t frames, AudioBufferList* output,
                                      uint32_t firstFrame)
{
    // The scratch is scaled in place by layDownLeftData, so split into local pieces.
    float left[256];
    float right[256];
    uint32_t done = 0;
    while (done < frames) {
        // The input is interleaved L R pairs. Example: 600 frames go in chunks of 256, 256 and 88,
        // at first frames 0, 256 and 512.
        const uint32_t n = std::min<uint32_t>(256, frames - done);
        for (uint32_t i = 0; i < n; ++i) {
            left[i] = stereo[2 * (done + i)];
            right[i] = stereo[2 * (done + i) + 1];
        }
        layDownLeftData(left, right, n, output, firstFrame + done);
        done += n;
    }
}

void AudioPlayback::layDownData(const float* samples, uint32_t frames, uint32_t channel, AudioBufferList* output,
                                uint32_t firstFrame)
{
    if (!output || output->mNumberBuffers == 0) return;
    ChannelAddressInBufferList address = AudioBufferListWrapper::addressOfChannel(static_cast<int32_t>(channel), output);
    // A channel the output does not hold is redirected to channel 0 of the first buffer.
    if (address.streamIndex < 0) address = {0, 0};
    AudioBuffer& buffer = output->mBuffers[address.streamIndex];
    if (buffer.mNumberChannels == 0 || !buffer.mData) return;
    const uint32_t channels = buffer.mNumberChannels;
    const uint32_t bufferFrames = buffer.mDataByteSize / 4 / channels;
    if (firstFrame >= bufferFrames) return;
    // Frames past the end of the buffer are dropped.
    const uint32_t n = std::min(bufferFrames - firstFrame, frames);
    float* data = static_cast<float*>(buffer.mData) + static_cast<size_t>(firstFrame) * channels + address.offsetInStream;
    // Adding instead of storing mixes with the other clients; this relies on the cycle silencing
    // the output before any playback client runs.
    for (uint32_t i = 0; i < n; ++i) data[static_cast<size_t>(i) * channels] += samples[i];
}

} // namespace aurovel
