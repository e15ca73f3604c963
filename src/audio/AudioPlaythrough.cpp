/*
 * Plays live input on an output device. An Input adapter lets a sample-rate converter pull stereo
 * frames from the recorder's two FIFOs through readRawDataIntoBuffer. processOutputBuffer then
 * pulls converted frames from the active converter and lays them into the cycle. setupConverter
 * builds and warms each converter on the main thread and hands it over through mPending; the
 * output cycle adopts it, drains the queue and starts it with silence. While reading, one frame is
 * repeated or dropped per request to keep the queue between the low and high water marks.
 */
#include "audio/AudioPlaythrough.h"

#include <algorithm>

#include "values/AudioBufferList.h"
#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "audio/AudioDevice.h"
#include "audio/AudioPlaythroughRecorder.h"
#include "values/StreamDescription.h"

namespace aurovel {

class AudioPlaythrough::Input : public AudioConverterSource {
public:
    // Holds a raw pointer back to the playthrough; every pull the converter makes reaches
    // readRawDataIntoBuffer through it.
    explicit Input(AudioPlaythrough* owner) : mOwner(owner) {}
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        return mOwner->readRawDataIntoBuffer(data, ioSize);
    }

private:
    AudioPlaythrough* mOwner;
};

namespace {
// Silence for warming a converter up on the main thread.
class SilenceInput : public AudioConverterSource {
public:
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        // At least two floats, so a request smaller than one stereo frame still gets one frame of
        // zeros.
        mZeros.assign(std::max<uint32_t>(ioSize, 8) / 4, 0.0f);
        data = mZeros.data();
        // Rounds down to whole 8-byte stereo frames: a request of 12 bytes makes 3 floats and
        // reports 8 bytes.
        ioSize = static_cast<uint32_t>(mZeros.size() * 4) / 8 * 8;
        return 0;
    }

private:
    std::vector<float> mZeros;
};
} // namespace

std::shared_ptr<AudioPlaythrough> AudioPlaythrough::initWithInput(std::shared_ptr<AudioDevice> input,
                                                                  std::shared_ptr<AudioDevice> output)
{
    // No playthrough unless both devices are given.
    if (!input || !output) return nullptr;
    return std::make_shared<AudioPlaythrough>(std::move(input), std::move(output));
}

// Scratch sizes: 16384 floats per side, matching kMaxChannelBytes. The stereo buffer has one spare
// frame for the frame readRawDataIntoBuffer may repeat. The zero buffer holds 256 stereo frames,
// which caps each piece of reset silence. mStereoData holds one kScratchFrames pass of
// processOutputBuffer.
AudioPlaythrough::AudioPlaythrough(std::shared_ptr<AudioDevice> input, std::shared_ptr<AudioDevice> output)
    : AudioPlayback(std::move(output)),
      mRecorder(std::make_shared<AudioPlaythroughRecorder>(std::move(input), this)),
      mLeftConverterData(kMaxChannelBytes / 4, 0.0f),
      mRightConverterData(kMaxChannelBytes / 4, 0.0f),
      mStereoConverterData(2 * (kMaxChannelBytes / 4 + 1), 0.0f),
      mZeroBuffer(512, 0.0f),
      mStereoData(2 * kScratchFrames, 0.0f)
{
}

AudioPlaythrough::~AudioPlaythrough()
{
    // Stopping the recorder removes it from the input device and posts "recordingDidStop".
    if (mRecorder && mRecorder->isRecording()) mRecorder->stop();
}

bool AudioPlaythrough::playThrough()
{
    if (mPlaying) return true;
    if (!device() || !mRecorder->device()) return false;
    // The converter is published before play() registers with the output device, so the first
    // cycle can adopt it; if play() fails the recorder is not started.
    setupConverter();
    if (!play()) return false;
    mRecorder->start();
    mPlaying = true;
    return true;
}

void AudioPlaythrough::stop()
{
    if (!mPlaying) return;
    mPlaying = false;
    stopSilently();   // unregisters from the output device; playthrough posts nothing
    mRecorder->stop();
    // Drops a converter not yet adopted; the next playThrough publishes a new one, whose adoption
    // drains and re-primes the queue.
    mPending.store(nullptr);
}

void AudioPlaythrough::setDevice(std::shared_ptr<AudioDevice> device)
{
    AudioPlayback::setDevice(std::move(device));
    setupConverter();
}

void AudioPlaythrough::setInputDevice(std::shared_ptr<AudioDevice> device)
{
    mRecorder->setDevice(std::move(device));
    setupConverter();
}

void AudioPlaythrough::setupConverter()
{
    // A missing device gives -1; any rate that is not positive leaves nothing pending, so the
    // cycle keeps the converter it has.
    const double inputRate = mRecorder->inputSampleRate();
    const double outputRate = device() ? device()->nominalSampleRate(AudioDevice::kOutputSide) : -1.0;
    if (!(inputRate > 0.0) || !(outputRate > 0.0)) {
        mPending.store(nullptr);
        return;
    }
    auto converter = AudioConverterWrapper::converterWithInputFormat(
        StreamDescription::descriptionWithSampleRate(inputRate, 2), StreamDescription::descriptionWithSampleRate(outputRate, 2));
    if (!converter) return;
    // Runs the converter once at the largest cycle, so that its buffers have grown
    // before the real-time thread uses it.
    converter->setSource(std::make_shared<SilenceInput>());
    // 16384 stereo frames of 8 bytes, 131072 bytes: the most one pass of processOutputBuffer asks
    // for.
    std::vector<uint8_t> warm(static_cast<size_t>(kScratchFrames) * 8);
    converter->requestData(warm);
    // The reset clears what the warm-up left inside, and the real source is set only afterwards,
    // so the warm-up never reads the FIFOs from the main thread.
    converter->reset();
    converter->setSource(std::make_shared<Input>(this));
    // Kept alive here because the cycle holds the converter only through raw pointers.
    mConverters.push_back(converter);
    mPending.store(converter.get());
}

uint32_t AudioPlaythrough::latency() const
{
    // The reset silence still to be handed out counts as waiting frames too.
    return mRecorder->latency() + mSilenceOwed.load(std::memory_order_relaxed);
}

void AudioPlaythrough::processOutputBuffer(AudioBufferList* output)
{
    if (!isPlaying() || !output || output->mNumberBuffers == 0) return;
    // The exchange hands each published converter to the cycle once. Draining and priming happen
    // here because the output cycle is the FIFOs' only reader.
    if (AudioConverterWrapper* next = mPending.exchange(nullptr)) {
        // The reset is done here, by the FIFOs' reader.
        mActive = next;
        mRecorder->discardQueued();
        mSilenceOwed.store(kPrimeFrames, std::memory_order_relaxed);
    }
    if (!mActive) return;
    const AudioBuffer& first = output->mBuffers[0];
    if (first.mNumberChannels == 0) return;
    // Frames come from buffer 0: 4096 bytes over 2 channels is 512 frames.
    const uint32_t frames = first.mDataByteSize / first.mNumberChannels / 4;
    uint32_t done = 0;
    while (done < frames) {
        // At most kScratchFrames per pass, so mStereoData is not overrun; for 512 frames one pass
        // asks for 4096 bytes.
        uint32_t bytes = std::min(frames - done, kScratchFrames) * 8;
        mActive->fillBuffer(mStereoData.data(), bytes);
        const uint32_t produced = bytes / 8;
        // The frame count is read from bytes after fillBuffer; when it is zero the cycle ends
        // early and the remaining frames stay as they came, silent at the start of the cycle.
        if (produced == 0) break;
        layDownStereoData(mStereoData.data(), produced, output, done);
        done += produced;
    }
}

int32_t AudioPlaythrough::readRawDataIntoBuffer(const void*& data, uint32_t& ioSize)
{
    // Per-side bytes: half the stereo request in whole samples, capped at kMaxChannelBytes. A
    // request of 4096 bytes gives 2048 bytes, 512 frames per side.
    const uint32_t b = std::min<uint32_t>(ioSize / 2 / 4 * 4, kMaxChannelBytes);
    const uint32_t owed = mSilenceOwed.load(std::memory_order_relaxed);
    if (owed > 0) {
        // The silence a reset starts the queue with, ahead of the input.
        const uint32_t n = std::min<uint32_t>({owed, 256, std::max<uint32_t>(b / 4, 1)});
        mSilenceOwed.store(owed - n, std::memory_order_relaxed);
        data = mZeroBuffer.data();
        ioSize = n * 8;
        return 0;
    }
    if (mRecorder->latency() == 0) {
        // Momentarily empty: the request ends with what the converter has, rather
        // than with silence put between samples it already holds.
        data = mZeroBuffer.data();
        ioSize = 0;
        return kQueueEmptyStatus;
    }
    const uint32_t leftBytes = mRecorder->getLeftBytes(mLeftConverterData.data(), b);
    const uint32_t rightBytes = mRecorder->getRightBytes(mRightConverterData.data(), b);
    // The shorter side sets the count, so left and right stay paired frame for frame.
    uint32_t n = std::min(leftBytes, rightBytes) / 4;
    for (uint32_t i = 0; i < n; ++i) {
        mStereoConverterData[2 * i] = mLeftConverterData[i];
        mStereoConverterData[2 * i + 1] = mRightConverterData[i];
    }
    const uint32_t d = mRecorder->latency();
    // With fewer than 256 frames waiting, the last frame is written again into the spare slot: 512
    // frames read become 513 handed over. With more than 1024 waiting, the last frame read is left
    // out of the answer and so is lost from the queue.
    if (d < kLowWater && n > 0) {
        mStereoConverterData[2 * n] = mStereoConverterData[2 * n - 2];
        mStereoConverterData[2 * n + 1] = mStereoConverterData[2 * n - 1];
        ++n;
    } else if (n > 1 && d > kHighWater) {
        --n;
    }
    data = mStereoConverterData.data();
    ioSize = n * 8;
    return 0;
}

} // namespace aurovel
