#pragma once
// Records two input channels of a device (left and right) into two growable
// clips at a document's sample rate. The real-time cycle only copies the two
// channels, interleaved, into a FIFO and wakes the write thread without waiting;
// the write thread converts from the device's rate to the document's and appends
// to the clips, which keep their samples in their own temporary files.
//
// A change of the device's input rate is picked up by the write thread's next
// pass: what was recorded at the old rate is flushed through the old converter
// and a converter for the new rate takes over.
//
// stop() (main thread) removes the recording from the device, waits for a cycle
// still under way, lets the write thread drain the FIFO and flush the converter,
// waits for it to end and only then posts "recordingDidStop": after the
// notification the clips hold every recorded frame and numFramesRecorded() each.
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "audio/AudioRecording.h"

namespace aurovel {

class AudioConverterWrapper;
class FifoData;
class MutableAudioClip;

class AudioRecordToDocument : public AudioRecording {
public:
    static constexpr uint32_t kFifoBytes = 1048576;          // 131072 stereo frames
    static constexpr uint32_t kChannelBytes = 1048576;       // per-cycle copy of one channel
    static constexpr int32_t kFifoEmptyStatus = 1;           // to the converter: nothing more for now

    // Null (logged) when the device gives no input rate, the rate is not positive
    // or the clips' temporary files cannot be made.
    static std::shared_ptr<AudioRecordToDocument> initWithDevice(std::shared_ptr<AudioDevice> device, double sampleRate);
    AudioRecordToDocument(std::shared_ptr<AudioDevice> device, double sampleRate, double inputRate,
                          std::shared_ptr<MutableAudioClip> left, std::shared_ptr<MutableAudioClip> right);
    ~AudioRecordToDocument() override;

    bool start() override;
    void setDevice(std::shared_ptr<AudioDevice> device) override;

    // Real-time thread.
    void processInputBuffer(const AudioBufferList* input) override;
    // Main thread, from the device: its input rate changed.
    void setSampleRate(double sampleRate) override;

    // Records no more than `frames` input frames (at the device's rate) and then
    // raises frameLimitReached(); the owner stops the recording. Before start().
    void setFrameLimit(int64_t frames) { mFrameLimit.store(frames); }
    bool frameLimitReached() const { return mLimitReached.load(); }
    // Real-time thread: whether this cycle's samples go to the FIFO; everything by
    // default. Asked also while paused (a paused recording keeps nothing of the
    // cycle whatever the answer), so that an override may resume on the level.
    virtual bool shouldRecordWithStereoData(const float* stereo, uint32_t frames) { return true; }
    // Real-time thread: what the cycle does with one block of interleaved pairs.
    // By default the block is kept when shouldRecordWithStereoData() says so and
    // the recording is not paused; an override may keep part of it, or more.
    virtual void recordStereoBlock(const float* stereo, uint32_t frames);

    double sampleRate() const { return mSampleRate; }
    int64_t numFramesRecorded() const { return mNumFramesRecorded.load(); }
    // Input frames the cycle has taken so far (at the device's rate): above 0 once
    // the device really delivers samples, before the write thread has stored them.
    int64_t numFramesCaptured() const { return mFramesTaken.load(std::memory_order_relaxed); }
    const std::shared_ptr<MutableAudioClip>& leftClip() const { return mLeftClip; }
    const std::shared_ptr<MutableAudioClip>& rightClip() const { return mRightClip; }
    int32_t leftChannelIndex() const { return mLeftChannelIndex; }
    int32_t rightChannelIndex() const { return mRightChannelIndex; }
    // Peak levels (largest absolute sample) since the last reset.
    float leftPeak() const { return mLeftPeak.load(std::memory_order_relaxed); }
    float rightPeak() const { return mRightPeak.load(std::memory_order_relaxed); }
    void resetPeaks();
    uint64_t droppedFrames() const;
    // The converter's input callback (write thread).
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize);

protected:
    // What a recording needs before it is made: the device's input rate and the
    // two clips. False (logged) as for initWithDevice().
    static bool prepare(const std::shared_ptr<AudioDevice>& device, double sampleRate, double& inputRate,
                        std::shared_ptr<MutableAudioClip>& left, std::shared_ptr<MutableAudioClip>& right);
    // Waits for a cycle still under way, then drains and ends the write thread.
    void didUnregister() override;
    // Real-time thread: keeps `frames` interleaved pairs (no more than the frame
    // limit leaves room for).
    void appendStereo(const float* stereo, uint32_t frames);
    // Gives the input FIFO room for at least `extraBytes` more than its usual
    // size (a block of pre-roll appended at once). Before start() only.
    void reserveInputFifo(uint32_t extraBytes);

private:
    class Input;
    void writeThread(double inputRate);
    std::shared_ptr<AudioConverterWrapper> makeConverter(double inputRate);
    void convert(AudioConverterWrapper& converter, bool final, std::vector<uint8_t>& output);
    void appendOutputData(const std::vector<uint8_t>& output);
    void wake();
    void endWriteThread();

    const double mSampleRate;
    int32_t mLeftChannelIndex = 0;
    int32_t mRightChannelIndex = 1;
    std::unique_ptr<FifoData> mInputFifo;
    std::shared_ptr<MutableAudioClip> mLeftClip;
    std::shared_ptr<MutableAudioClip> mRightClip;
    // Real-time scratch, made once.
    std::vector<float> mLeftData;
    std::vector<float> mRightData;
    std::vector<float> mStereoData;
    std::atomic<int64_t> mFrameLimit{-1};
    std::atomic<int64_t> mFramesTaken{0};   // written by the real-time thread only
    std::atomic<bool> mLimitReached{false};
    std::atomic<float> mLeftPeak{0.0f};
    std::atomic<float> mRightPeak{0.0f};
    std::atomic<int> mCyclesInside{0};
    // A rate change seen by the cycle: the new rate and the FIFO byte count (of all
    // bytes ever appended) at which samples at that rate begin.
    double mCycleRate = 0.0;   // real-time thread
    uint64_t mBytesAppended = 0;   // real-time thread
    std::atomic<bool> mChangePending{false};
    std::atomic<double> mChangeRate{0.0};
    std::atomic<uint64_t> mChangeAt{0};
    // Write thread.
    std::atomic<double> mDeviceRate;
    std::atomic<int64_t> mNumFramesRecorded{0};
    std::atomic<bool> mEndRequested{false};
    std::atomic<bool> mWakePending{false};
    std::binary_semaphore mWake{0};
    std::thread mWriter;
    bool mFinalFlush = false;
    uint64_t mBytesConsumed = 0;
    int64_t mReadLimit = -1;   // while flushing before a rate change: read no further
    std::vector<uint8_t> mPassInput;
    std::vector<float> mOutLeft;
    std::vector<float> mOutRight;
};

} // namespace aurovel
