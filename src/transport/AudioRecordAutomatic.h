#pragma once
// A recording into a document that starts, pauses, resumes and stops by itself:
// it waits for the input to rise above a start level, leaves out silences longer
// than a pause delay, and stops after a total length or a long enough silence.
// With every level off (above 0.0 dB) and no length limit it records like its base.
//
// Threads. The level decisions are taken block by block in the real-time cycle
// (shouldRecordWithStereoData), which only changes atomic flags: a pause takes
// effect at once (the paused blocks are not recorded), while the notification
// ("transportDidChange") and a stop are carried out on the main thread by
// carryOutDecisions(), which a repeating main-loop timer runs while recording.
// The length limit is counted in the cycle as well, so a limited recording holds
// exactly the frames asked for when the rates match.
//
// Pre-roll. While it waits for the start level, the cycle keeps the latest
// input in a ring made at start(); the take then begins the pre-roll length
// (or as much as came in) before the first sample above the start level.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/AudioRecordToDocument.h"
#include "foundation/RunLoop.h"

namespace aurovel {

class AutoRecord;

class AudioRecordAutomatic : public AudioRecordToDocument {
public:
    // How often the main thread carries out the cycle's decisions (seconds).
    static constexpr double kDecisionInterval = 0.02;

    // Null (logged) as for AudioRecordToDocument::initWithDevice().
    static std::shared_ptr<AudioRecordAutomatic> initWithDevice(std::shared_ptr<AudioDevice> device, double sampleRate);
    AudioRecordAutomatic(std::shared_ptr<AudioDevice> device, double sampleRate, double inputRate,
                         std::shared_ptr<MutableAudioClip> left, std::shared_ptr<MutableAudioClip> right);
    ~AudioRecordAutomatic() override;

    // Every condition off: levels 1.0 dB, delays 0, no length limit.
    void resetSettings();
    // The conditions of the settings' modes (null: all off). Before start().
    void setUpWithAutoRecord(const AutoRecord* settings);
    void setStartLevel(float level) { mStartLevel = level; }
    // Seconds of input from before the start level kept at the start. Before start().
    void setPreRollSeconds(float seconds) { mPreRollSeconds = seconds; }
    float preRollSeconds() const { return mPreRollSeconds; }
    void setPauseLevel(float level, float seconds);
    void setStopLevel(float level, float seconds);
    // Frames at the document's rate; 0 or less for no limit. May also be given
    // while recording (main thread).
    void setNumFramesRecordedLimit(int64_t frames);

    float startLevel() const { return mStartLevel; }
    float pauseLevel() const { return mPauseLevel; }
    float pauseSeconds() const { return mPauseSeconds; }
    float stopLevel() const { return mStopLevel; }
    float stopSeconds() const { return mStopSeconds; }
    int64_t numFramesRecordedLimit() const { return mNumFramesRecordedLimit.load(); }
    bool isStarted() const { return mStarted.load(); }
    double inputSampleRate() const { return mInputSampleRate.load(); }

    // Waits paused for the start level when there is one; otherwise records at
    // once. Main thread.
    bool start() override;
    void stop() override;
    void setSampleRate(double sampleRate) override;

    // Real-time thread: the level decision for one block of interleaved pairs.
    bool shouldRecordWithStereoData(const float* stereo, uint32_t frames) override;
    void recordStereoBlock(const float* stereo, uint32_t frames) override;
    // Whether the length limit is reached.
    bool shouldStop() const;
    // Whether a cycle asked for the recording to stop (the main thread carries it out).
    bool stopWanted() const { return mStopWanted.load(); }
    // Main thread: posts the pause changes the cycle made and stops the recording
    // when the cycle or the limit asks for it ("Auto stop" for the limit).
    void carryOutDecisions();

private:
    void applyFrameLimit();
    // Real-time thread: the pre-roll ring.
    void keepForPreRoll(const float* stereo, uint32_t frames);
    void appendPreRoll(uint32_t frames);

    float mStartLevel = 1.0f;
    float mPreRollSeconds = 0.0f;
    std::vector<float> mPreRoll;    // interleaved pairs, made at start()
    uint32_t mPreRollCapacity = 0;  // frames
    uint32_t mPreRollNext = 0;      // real-time thread: the slot written next
    uint32_t mPreRollFilled = 0;    // real-time thread
    float mPauseLevel = 1.0f;
    float mPauseSeconds = 0.0f;
    float mStopLevel = 1.0f;
    float mStopSeconds = 0.0f;
    std::atomic<int64_t> mNumFramesRecordedLimit{0};
    std::atomic<double> mInputSampleRate{0.0};
    std::atomic<bool> mStarted{false};
    // Real-time thread.
    float mSecondsTilPausing = 0.0f;
    float mSecondsTilStopping = 0.0f;
    // Raised in the cycle, carried out on the main thread.
    std::atomic<bool> mTransportChanged{false};
    std::atomic<bool> mStopWanted{false};
    RunLoop::TimerId mDecisionTimer = 0;
};

} // namespace aurovel
