/*
 * Records two chosen input channels of a device into two clips at a fixed document rate. The
 * real-time cycle copies both channels, interleaves them into float pairs, tracks peaks and the
 * frame limit, appends the pairs to a FIFO and wakes the write thread through a semaphore. The
 * write thread pulls from the FIFO through a rate converter whose input callback is
 * readRawDataIntoBuffer, splits the converted pairs back apart and appends them to the clips. A
 * device rate change is marked by the cycle as a byte position in the FIFO, and the write thread
 * flushes the old converter up to that position before building a new one. start() launches the
 * thread before registering with the device, and didUnregister() or the destructor ends it, after
 * which the clips are finalized.
 */
#include "transport/AudioRecordToDocument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "values/AudioBufferList.h"
#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "audio/AudioDevice.h"
#include "values/FifoData.h"
#include "values/StreamDescription.h"
#include "document/MutableAudioClip.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"

namespace aurovel {

// Adapter handed to the converter as its source; every read is forwarded to the owning recording,
// and writeThread clears the converter's source before it returns so the adapter is not used past
// the thread.
class AudioRecordToDocument::Input : public AudioConverterSource {
public:
    explicit Input(AudioRecordToDocument* owner) : mOwner(owner) {}
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        return mOwner->readRawDataIntoBuffer(data, ioSize);
    }

private:
    AudioRecordToDocument* mOwner;
};

// A null device or a rate that is zero, negative, NaN or infinite fails; NaN is caught because
// !(NaN > 0.0) is true. The second clip is only made when the first succeeded, so error holds the
// first failure.
bool AudioRecordToDocument::prepare(const std::shared_ptr<AudioDevice>& device, double sampleRate, double& inputRate,
                                    std::shared_ptr<MutableAudioClip>& left, std::shared_ptr<MutableAudioClip>& right)
{
    if (!device || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return false;
    inputRate = device->nominalSampleRate(AudioDevice::kInputSide);
    // A device reporting 0 or NaN cannot drive a converter, so the recording is refused.
    if (!(inputRate > 0.0)) {
        Log::write("AudioRecordToDocument: the input device gives no sample rate");
        return false;
    }
    std::string error;
    left = MutableAudioClip::clipWithSampleRate(sampleRate, &error);
    right = left ? MutableAudioClip::clipWithSampleRate(sampleRate, &error) : nullptr;
    if (!left || !right) {
        Log::format("AudioRecordToDocument: no temporary file: %s", error.c_str());
        return false;
    }
    return true;
}

// Runs prepare and hands its results to the constructor; any failure yields null with the reason
// already logged.
std::shared_ptr<AudioRecordToDocument> AudioRecordToDocument::initWithDevice(std::shared_ptr<AudioDevice> device,
                                                                             double sampleRate)
{
    double inputRate = 0.0;
    std::shared_ptr<MutableAudioClip> left;
    std::shared_ptr<MutableAudioClip> right;
    if (!prepare(device, sampleRate, inputRate, left, right)) return nullptr;
    return std::make_shared<AudioRecordToDocument>(std::move(device), sampleRate, inputRate, std::move(left),
                                                   std::move(right));
}

// Each channel scratch holds kChannelBytes / 4 = 262144 floats and the stereo scratch twice that,
// allocated here so the real-time cycle never has to allocate.
AudioRecordToDocument::AudioRecordToDocument(std::shared_ptr<AudioDevice> device, double sampleRate, double inputRate,
                                             std::shared_ptr<MutableAudioClip> left,
                                             std::shared_ptr<MutableAudioClip> right)
    : AudioRecording(std::move(device)),
      mSampleRate(sampleRate),
      mInputFifo(std::make_unique<FifoData>(kFifoBytes)),
      mLeftClip(std::move(left)),
      mRightClip(std::move(right)),
      mLeftData(kChannelBytes / 4, 0.0f),
      mRightData(kChannelBytes / 4, 0.0f),
      mStereoData(2 * kChannelBytes / 4, 0.0f),
      mDeviceRate(inputRate)
{
    // The settings count channels from 1, so subtracting 1 gives a zero-based index, e.g. a
    // setting of 3 gives index 2. A setting of 0 or below falls back to index 0 for left and 1 for
    // right.
    const int64_t l = Defaults::standard().integerForKey("audio.input.channel.left") - 1;
    const int64_t r = Defaults::standard().integerForKey("audio.input.channel.right") - 1;
    mLeftChannelIndex = l < 0 ? 0 : static_cast<int32_t>(l);
    mRightChannelIndex = r < 0 ? 1 : static_cast<int32_t>(r);
}

AudioRecordToDocument::~AudioRecordToDocument()
{
    // Joins the write thread if it still runs, so the thread never outlives the members it uses.
    endWriteThread();
}

bool AudioRecordToDocument::start()
{
    if (isRecording()) return true;
    if (mWriter.joinable()) return false;   // a recording is started once
    // Cleared before the thread starts so its first pass does not take itself for the last one.
    mEndRequested.store(false);
    // The cycle and the write thread start from the same rate; later changes are
    // marked by the cycle where they take effect.
    const double rate = mDeviceRate.load();
    mCycleRate = rate;
    // The thread starts before registering with the device so the first cycle already has a
    // consumer; if registration fails, the thread is ended and joined before returning false.
    mWriter = std::thread([this, rate] { writeThread(rate); });
    if (!AudioRecording::start()) {
        endWriteThread();
        return false;
    }
    return true;
}

void AudioRecordToDocument::reserveInputFifo(uint32_t extraBytes)
{
    // The FIFO is replaced outright, so this is only allowed while no write thread exists. The
    // size is rounded up to whole 8-byte stereo frames: 1048576 + 100 = 1048676 becomes 1048680. A
    // request that does not grow the FIFO, or exceeds the ceiling, leaves it unchanged.
    if (mWriter.joinable()) return;
    const uint64_t wanted = uint64_t{kFifoBytes} + extraBytes;
    if (wanted > mInputFifo->capacity() && wanted <= 0x7FFFFFF8u)
        mInputFifo = std::make_unique<FifoData>(static_cast<uint32_t>((wanted + 7) / 8 * 8));
}

void AudioRecordToDocument::didUnregister()
{
    // A cycle that began before the removal may still be appending; the counter
    // is raised before the cycle looks at the stopped flag, so once it reads 0 no
    // cycle can add anything more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (mCyclesInside.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Ending the thread drains the FIFO and finalizes the clips; the wait above gives up after two
    // seconds so this call cannot hang on a cycle that never leaves.
    endWriteThread();
    if (const uint64_t dropped = droppedFrames(); dropped > 0)
        Log::format("AudioRecordToDocument: %llu frames did not fit in the input FIFO", static_cast<unsigned long long>(dropped));
}

void AudioRecordToDocument::setDevice(std::shared_ptr<AudioDevice> device)
{
    AudioRecording::setDevice(device);
    // Besides switching devices, adopts the new device's input rate so the next appended block
    // marks the change in the FIFO.
    if (device) setSampleRate(device->nominalSampleRate(AudioDevice::kInputSide));
}

void AudioRecordToDocument::setSampleRate(double sampleRate)
{
    // A rate of zero, a negative rate or NaN is ignored and the previous rate is kept.
    if (sampleRate > 0.0) mDeviceRate.store(sampleRate);
}

void AudioRecordToDocument::resetPeaks()
{
    mLeftPeak.store(0.0f);
    mRightPeak.store(0.0f);
}

uint64_t AudioRecordToDocument::droppedFrames() const
{
    // A stereo frame is two 4-byte floats, so 8 bytes per frame.
    return mInputFifo->droppedBytes() / 8;
}

void AudioRecordToDocument::wake()
{
    // Releases the binary semaphore only when no wake is already pending, so many cycles between
    // two writer passes post once; the writer clears the flag after each wait.
    if (!mWakePending.exchange(true)) mWake.release();
}

void AudioRecordToDocument::processInputBuffer(const AudioBufferList* input)
{
    // Counted in before anything else and counted out by the guard on every return; didUnregister
    // waits on this count.
    mCyclesInside.fetch_add(1);
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { count.fetch_sub(1); }
    } leave{mCyclesInside};
    // A paused recording still reads its input, so that a subclass can decide
    // from the level to resume; only what it records is held back.
    if (mStopped.load() || mLimitReached.load(std::memory_order_relaxed)) return;
    if (!input || input->mNumberBuffers == 0) return;

    // Each channel's length is capped at kChannelBytes so the copy fits the scratch.
    const uint32_t leftBytes = std::min(lengthWithChannel(static_cast<uint32_t>(mLeftChannelIndex), input), kChannelBytes);
    const uint32_t rightBytes = std::min(lengthWithChannel(static_cast<uint32_t>(mRightChannelIndex), input), kChannelBytes);
    const uint32_t gotLeft = getBytes(mLeftData.data(), leftBytes, static_cast<uint32_t>(mLeftChannelIndex), input);
    const uint32_t gotRight = getBytes(mRightData.data(), rightBytes, static_cast<uint32_t>(mRightChannelIndex), input);
    // Only frames present in both channels are kept, 4 bytes per sample: 4096 and 4000 bytes give
    // 1000 frames.
    uint32_t frames = std::min(gotLeft, gotRight) / 4;

    // With a limit, frames are cut to what remains: limit 48000 with 47500 taken keeps at most
    // 500, and none once the limit is met.
    const int64_t limit = mFrameLimit.load(std::memory_order_relaxed);
    if (limit >= 0) {
        const int64_t taken = mFramesTaken.load(std::memory_order_relaxed);
        frames = static_cast<uint32_t>(std::min<int64_t>(frames, std::max<int64_t>(0, limit - taken)));
    }
    // Peaks accumulate across cycles until resetPeaks().
    float leftPeak = mLeftPeak.load(std::memory_order_relaxed);
    float rightPeak = mRightPeak.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
        mStereoData[2 * i] = mLeftData[i];
        mStereoData[2 * i + 1] = mRightData[i];
        leftPeak = std::max(leftPeak, std::fabs(mLeftData[i]));
        rightPeak = std::max(rightPeak, std::fabs(mRightData[i]));
    }
    mLeftPeak.store(leftPeak, std::memory_order_relaxed);
    mRightPeak.store(rightPeak, std::memory_order_relaxed);

    // May be overridden to keep part of the block, more, or nothing.
    if (frames > 0) recordStereoBlock(mStereoData.data(), frames);
    // Checked after appending, so the cycle that fills the limit sets the flag and every later
    // cycle returns at the top.
    if (limit >= 0 && mFramesTaken.load(std::memory_order_relaxed) >= limit) mLimitReached.store(true);
}

void AudioRecordToDocument::recordStereoBlock(const float* stereo, uint32_t frames)
{
    // The hook is asked even while paused, so an override can watch the level; only the append is
    // held back.
    if (shouldRecordWithStereoData(stereo, frames) && !isPaused()) appendStereo(stereo, frames);
}

void AudioRecordToDocument::appendStereo(const float* stereo, uint32_t frames)
{
    // The limit is applied again because an override of recordStereoBlock may pass a block of any
    // size.
    const int64_t limit = mFrameLimit.load(std::memory_order_relaxed);
    if (limit >= 0) {
        const int64_t taken = mFramesTaken.load(std::memory_order_relaxed);
        frames = static_cast<uint32_t>(std::min<int64_t>(frames, std::max<int64_t>(0, limit - taken)));
    }
    if (frames == 0) return;
    const double rate = mDeviceRate.load(std::memory_order_relaxed);
    // A rate different from the one the cycle last used is published with the total appended byte
    // count where it begins; this happens before the block is appended, so the block's bytes fall
    // after the boundary.
    if (rate != mCycleRate) {
        mChangeRate.store(rate);
        mChangeAt.store(mBytesAppended);
        mChangePending.store(true);
        mCycleRate = rate;
    }
    // Advances by what the FIFO reports as appended, so change positions are counted in the same
    // bytes the reader consumes.
    mBytesAppended += mInputFifo->appendDataWithoutLogging(stereo, frames * 8);
    // Only this thread writes the count, so a relaxed load and store suffice.
    mFramesTaken.store(mFramesTaken.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
    wake();
}

int32_t AudioRecordToDocument::readRawDataIntoBuffer(const void*& data, uint32_t& ioSize)
{
    // Requests are rounded down to whole 8-byte stereo frames.
    uint32_t want = ioSize / 8 * 8;
    // Never read across a rate change: the samples behind it belong to the next converter.
    bool atBoundary = false;
    // A flush limit wins; otherwise a pending change position stops reading there, e.g. a change
    // at 80000 bytes with 79200 consumed allows 800 more.
    int64_t limit = mReadLimit;
    if (limit < 0 && mChangePending.load()) limit = static_cast<int64_t>(mChangeAt.load());
    if (limit >= 0) {
        const uint64_t left = static_cast<uint64_t>(limit) > mBytesConsumed ? limit - mBytesConsumed : 0;
        want = static_cast<uint32_t>(std::min<uint64_t>(want, left));
        // True only when a pending change, not a flush limit, stopped the read, so the converter
        // waits rather than ending at the boundary.
        atBoundary = left == 0 && mReadLimit < 0;
    }
    // The buffer grows but never shrinks, and the pointer handed back stays valid until the next
    // call.
    if (mPassInput.size() < want) mPassInput.resize(want);
    const uint32_t got = want == 0 ? 0 : mInputFifo->getBytes(mPassInput.data(), want);
    mBytesConsumed += got;
    // During a final flush an empty read returns 0 with no bytes, which the converter takes as the
    // end of input.
    data = mPassInput.data();
    ioSize = got;
    if (got == 0 && (!mFinalFlush || atBoundary)) return kFifoEmptyStatus;   // momentarily empty, not the end
    return 0;
}

std::shared_ptr<AudioConverterWrapper> AudioRecordToDocument::makeConverter(double inputRate)
{
    // Both formats have two channels, from the given input rate to the document rate. A converter
    // that cannot be made yields null, which writeThread handles by discarding input.
    auto converter = AudioConverterWrapper::converterWithInputFormat(
        StreamDescription::descriptionWithSampleRate(inputRate, 2),
        StreamDescription::descriptionWithSampleRate(mSampleRate, 2));
    if (converter) converter->setSource(std::make_shared<Input>(this));
    return converter;
}

void AudioRecordToDocument::appendOutputData(const std::vector<uint8_t>& output)
{
    // A trailing partial frame is ignored: 20 bytes give 2 frames. numFramesRecorded counts at the
    // document rate.
    const size_t frames = output.size() / 8;
    if (frames == 0) return;
    const auto* stereo = reinterpret_cast<const float*>(output.data());
    mOutLeft.resize(frames);
    mOutRight.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        mOutLeft[i] = stereo[2 * i];
        mOutRight[i] = stereo[2 * i + 1];
    }
    mLeftClip->appendData(mOutLeft.data(), frames);
    mRightClip->appendData(mOutRight.data(), frames);
    mNumFramesRecorded.fetch_add(static_cast<int64_t>(frames));
}

void AudioRecordToDocument::convert(AudioConverterWrapper& converter, bool final, std::vector<uint8_t>& output)
{
    // Read by the input callback to decide whether an empty FIFO ends the stream.
    mFinalFlush = final;
    // Output over input rate, e.g. 44100 / 48000 = 0.91875, used to size the output.
    const double ratio = mSampleRate / converter.inputFormat().sampleRate();
    // Bounded: each turn either takes input out of the FIFO or produces output;
    // a turn that does neither ends the loop.
    for (int turn = 0; turn < 100000; ++turn) {
        // During a flush only the bytes before the change position count as available.
        uint32_t held = mInputFifo->length();
        if (mReadLimit >= 0)
            held = static_cast<uint32_t>(std::min<uint64_t>(held, static_cast<uint64_t>(mReadLimit) - std::min<uint64_t>(mReadLimit, mBytesConsumed)));
        // A normal pass stops with nothing to read; a final pass still asks the converter so it
        // can emit what it holds.
        if (held == 0 && !final) break;
        // The output gets room for at least 4096 input frames plus 1024 frames of margin: 32768
        // bytes at ratio 0.91875 give 30105 + 8192 = 38297, rounded down to 38296.
        const uint32_t inputBytes = std::max<uint32_t>(held, 8 * 4096);
        uint32_t room = converter.outputBufferSizeForLength(inputBytes);
        room = std::max<uint32_t>(room, static_cast<uint32_t>(inputBytes * ratio) + 8 * 1024);
        output.resize(room / 8 * 8);
        const uint32_t before = mInputFifo->length();
        converter.requestData(output);
        appendOutputData(output);
        // Stops when the converter gives nothing and either this is a final flush or it took no
        // input, meaning it is waiting for more.
        if (output.empty() && (final || mInputFifo->length() == before)) break;
    }
    mFinalFlush = false;
}

void AudioRecordToDocument::writeThread(double inputRate)
{
    double converterRate = inputRate;
    std::shared_ptr<AudioConverterWrapper> converter = makeConverter(converterRate);
    std::vector<uint8_t> output;
    bool running = true;
    while (running) {
        // Wakes on a posted release or after 100 ms, so a missed wake only delays a pass.
        mWake.try_acquire_for(std::chrono::milliseconds(100));
        mWakePending.store(false);
        // Read before converting, so the pass that sees the end request also does the final flush.
        const bool ending = mEndRequested.load();
        try {
            // Converts what was appended before any pending change boundary.
            if (converter) convert(*converter, false, output);
            if (mChangePending.exchange(false)) {
                // The frames recorded at the old rate go out through the old converter,
                // up to where the cycle saw the change; the rest is at the new rate.
                const double rate = mChangeRate.load();
                mReadLimit = static_cast<int64_t>(mChangeAt.load());
                if (converter) convert(*converter, true, output);
                // Reset so later reads are bounded only by a change position, if any.
                mReadLimit = -1;
                // A new converter is made only when the rate really differs, or when none could be
                // made before.
                if (rate != converterRate || !converter) {
                    converter = makeConverter(rate);
                    converterRate = rate;
                }
            }
            if (converter) {
                // With ending set, this is the final flush that drains the converter.
                convert(*converter, ending, output);
            } else {
                // Nothing can convert these frames: drop them rather than let the FIFO overflow.
                uint8_t discard[4096];
                while (mInputFifo->getBytes(discard, sizeof discard) > 0) {
                }
            }
        } catch (const std::exception&) {
            // Any exception ends the thread; the clips are still finalized below.
            Log::write("Exception caught in write thread");
            running = false;
        } catch (...) {
            Log::write("Exception caught in write thread");
            running = false;
        }
        // The end request is honoured only after the pass that saw it has drained everything.
        if (ending) running = false;
    }
    // Detaches the Input adapter so the converter no longer reaches this object.
    if (converter) converter->setSource(nullptr);
    // Reached on every exit path, including after an exception.
    mLeftClip->finalize();
    mRightClip->finalize();
}

void AudioRecordToDocument::endWriteThread()
{
    // Does nothing once joined, so repeated calls are harmless. The end flag is set before the
    // wake so the woken pass sees it; the join then blocks until the clips are finalized.
    if (!mWriter.joinable()) return;
    mEndRequested.store(true);
    wake();
    mWriter.join();
}

} // namespace aurovel
