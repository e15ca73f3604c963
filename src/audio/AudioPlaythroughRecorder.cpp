/*
 * Forms the input half of playthrough. Each input cycle copies the chosen left and right channels
 * out of the device's buffer list into scratch, then appends the same byte count to both FIFOs.
 * The output half reads them through getLeftBytes and getRightBytes, measures their depth with
 * latency and empties them with discardQueued. The channel choices come from 1-based settings and
 * are read again on "audioInputChannelsDidChange".
 */
#include "audio/AudioPlaythroughRecorder.h"

#include <algorithm>

#include "values/AudioBufferList.h"
#include "audio/AudioDevice.h"
#include "audio/AudioPlaythrough.h"
#include "values/FifoData.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

AudioPlaythroughRecorder::AudioPlaythroughRecorder(std::shared_ptr<AudioDevice> device, AudioPlaythrough* owner)
    : AudioRecording(std::move(device)),
      mLeftChannelData(std::make_unique<FifoData>(kFifoBytes)),
      mRightChannelData(std::make_unique<FifoData>(kFifoBytes)),
      mLeftData(kFifoBytes / 4, 0.0f),
      mRightData(kFifoBytes / 4, 0.0f),
      mOwner(owner)
{
    // The settings are 1-based; a stored value below 1 gives the default channels 0 and 1.
    const int64_t l = Defaults::standard().integerForKey("audio.input.channel.left") - 1;
    const int64_t r = Defaults::standard().integerForKey("audio.input.channel.right") - 1;
    mLeftChannelIndex.store(l < 0 ? 0 : static_cast<int32_t>(l));
    mRightChannelIndex.store(r < 0 ? 1 : static_cast<int32_t>(r));
    // The handler captures this; the destructor removes the observer.
    NotificationCenter::defaultCenter().addObserver(this, "audioInputChannelsDidChange", nullptr,
                                                    [this](const Notification&) { audioInputChannelsDidChange(); });
}

AudioPlaythroughRecorder::~AudioPlaythroughRecorder()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void AudioPlaythroughRecorder::audioInputChannelsDidChange()
{
    const int64_t l = Defaults::standard().integerForKey("audio.input.channel.left") - 1;
    const int64_t r = Defaults::standard().integerForKey("audio.input.channel.right") - 1;
    // A stored value below 1 keeps the current index.
    if (l >= 0) mLeftChannelIndex.store(static_cast<int32_t>(l));
    if (r >= 0) mRightChannelIndex.store(static_cast<int32_t>(r));
}

void AudioPlaythroughRecorder::processInputBuffer(const AudioBufferList* input)
{
    if (!isRecording() || !input || input->mNumberBuffers == 0) return;
    const auto left = static_cast<uint32_t>(leftChannelIndex());
    const auto right = static_cast<uint32_t>(rightChannelIndex());
    // Each copy is capped at kFifoBytes, the size of the scratch vectors. With 512 frames of two
    // interleaved channels, each side yields 2048 bytes.
    const uint32_t gotLeft = getBytes(mLeftData.data(), std::min<uint32_t>(lengthWithChannel(left, input), kFifoBytes), left, input);
    const uint32_t gotRight = getBytes(mRightData.data(), std::min<uint32_t>(lengthWithChannel(right, input), kFifoBytes), right, input);
    // Both FIFOs take the same number of frames, so the sides never drift apart.
    const uint32_t bytes = std::min({gotLeft, gotRight, mLeftChannelData->freeSpace(), mRightChannelData->freeSpace()});
    // The byte count is the least of both sides and both FIFOs' free space, so input beyond a full
    // FIFO is dropped equally from both.
    mLeftChannelData->appendDataWithoutLogging(mLeftData.data(), bytes);
    mRightChannelData->appendDataWithoutLogging(mRightData.data(), bytes);
}

void AudioPlaythroughRecorder::setSampleRate(double sampleRate)
{
    // The owner rebuilds its converter for the new input rate.
    if (mOwner) mOwner->sampleRateDidChange();
}

uint32_t AudioPlaythroughRecorder::getLeftBytes(void* destination, uint32_t length)
{
    return mLeftChannelData->getBytes(destination, length);
}

uint32_t AudioPlaythroughRecorder::getRightBytes(void* destination, uint32_t length)
{
    return mRightChannelData->getBytes(destination, length);
}

uint32_t AudioPlaythroughRecorder::latency() const
{
    // Reading only the left FIFO is enough, as both always receive equal byte counts.
    return mLeftChannelData->length() / 4;
}

void AudioPlaythroughRecorder::discardQueued()
{
    float scratch[1024];
    // Reads 4096 bytes at a time until a read returns nothing. The limit of 1024 reads is far
    // above the 32 that empty a full 131072-byte FIFO, and bounds the loop if the writer keeps
    // adding.
    for (int i = 0; i < 1024 && mLeftChannelData->getBytes(scratch, sizeof scratch) > 0; ++i) {
    }
    for (int i = 0; i < 1024 && mRightChannelData->getBytes(scratch, sizeof scratch) > 0; ++i) {
    }
}

double AudioPlaythroughRecorder::inputSampleRate() const
{
    // Gives -1 without a device, which setupConverter treats as having no rate.
    return device() ? device()->nominalSampleRate(AudioDevice::kInputSide) : -1.0;
}

} // namespace aurovel
