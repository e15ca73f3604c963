#pragma once
// The base of every player: a playback client of one output device that holds the
// play / pause / stop state, the volume and the two device channels that carry
// left and right, and adds scaled stereo samples into an output buffer list.
//
// Threads. play(), stop(), pause(), setDevice() and the volume setters run on the
// main thread; processOutputBuffer() runs on the device's real-time thread. A
// player that finds the end of its samples inside a cycle only raises a flag
// (finishFromCycle()) and plays silence from then on; a timer on the main run
// loop sees the flag, removes the player from the device and posts
// "playbackDidStop" (with the player as object) exactly once per play.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioPlaybackClient.h"
#include "foundation/RunLoop.h"

namespace aurovel {

class AudioDevice;

class AudioPlayback : public AudioPlaybackClient, public std::enable_shared_from_this<AudioPlayback> {
public:
    // Frames of scratch made up front; longer cycles are handled in pieces of this size.
    static constexpr uint32_t kScratchFrames = 16384;
    // How often the main thread looks for a player that ended in the cycle (seconds).
    static constexpr double kEndPollInterval = 0.02;

    explicit AudioPlayback(std::shared_ptr<AudioDevice> device);
    ~AudioPlayback() override;
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    // When stopped: registers with the device and starts playing. The player must
    // be owned by a shared_ptr. False without a device.
    bool play();
    // When playing: removes the player from the device and posts "playbackDidStop"
    // once. Main thread. Nothing when already stopped.
    virtual void stop();
    void pause(bool paused) { mPaused.store(paused, std::memory_order_relaxed); }

    virtual void setDevice(std::shared_ptr<AudioDevice> device);
    const std::shared_ptr<AudioDevice>& device() const { return mParentDevice; }

    void setVolume(double volume) { mVolume.store(static_cast<float>(volume), std::memory_order_relaxed); }
    void setVolumeDecibels(double decibels);
    float volume() const { return mVolume.load(std::memory_order_relaxed); }

    bool isPlaying() const { return !mStopped.load(); }
    bool isPaused() const { return mPaused.load(std::memory_order_relaxed); }
    // Whether the cycle has found the end (the main thread has not stopped the player yet).
    bool hasFinishedInCycle() const { return mFinished.load(); }

    void setLeftChannelIndex(int32_t index) { mLeftChannelIndex.store(index, std::memory_order_relaxed); }
    void setRightChannelIndex(int32_t index) { mRightChannelIndex.store(index, std::memory_order_relaxed); }
    int32_t leftChannelIndex() const { return mLeftChannelIndex.load(std::memory_order_relaxed); }
    int32_t rightChannelIndex() const { return mRightChannelIndex.load(std::memory_order_relaxed); }
    // Reads the settings "audio.output.channel.left" / ".right" again (1-based);
    // an index is replaced only by a stored value of 1 or more.
    void audioOutputChannelsDidChange();

    void processOutputBuffer(AudioBufferList* output) override {}

    // Real-time safe helpers. Adds `frames` left and right samples, scaled by the
    // volume (halved when both sides go to one channel), into the chosen channels
    // from frame `firstFrame` of the output. At most kScratchFrames per call.
    void layDownLeftData(const float* left, const float* right, uint32_t frames, AudioBufferList* output,
                         uint32_t firstFrame = 0);
    // Splits `frames` interleaved pairs and lays them down as above.
    void layDownStereoData(const float* stereo, uint32_t frames, AudioBufferList* output, uint32_t firstFrame = 0);
    // Adds samples into one device channel (a channel no buffer holds: buffer 0, offset 0).
    static void layDownData(const float* samples, uint32_t frames, uint32_t channel, AudioBufferList* output,
                            uint32_t firstFrame = 0);

protected:
    // Real-time thread: the samples have ended; play silence until the main thread stops.
    // `reason` is logged there: 1 for an answer of fewer than two tracks, 2 for
    // consecutive empty answers.
    void finishFromCycle(int reason);
    bool shouldSkipCycle() const
    {
        return mStopped.load(std::memory_order_relaxed) || mPaused.load(std::memory_order_relaxed) ||
               mFinished.load(std::memory_order_relaxed);
    }
    // Main thread: stop() without the notification; false when already stopped.
    bool stopSilently();
    // Main thread: called by stop() before the device registration is dropped.
    virtual void willStop() {}

private:
    void pollForEnd();

    std::shared_ptr<AudioDevice> mParentDevice;
    std::atomic<bool> mStopped{true};
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mFinished{false};
    std::atomic<int> mFinishReason{0};
    std::atomic<float> mVolume{1.0f};
    std::atomic<int32_t> mLeftChannelIndex{0};
    std::atomic<int32_t> mRightChannelIndex{1};
    std::vector<float> mLeftData;
    std::vector<float> mRightData;
    RunLoop::TimerId mEndTimer = 0;
};

} // namespace aurovel
