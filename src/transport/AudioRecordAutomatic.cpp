/*
 * Adds level and length control on top of the document recording. start() resets the countdowns
 * and converts the length limit to input frames. It also builds the pre-roll ring when a start
 * level will be awaited, sets the paused and started flags, starts the base and schedules
 * carryOutDecisions on a main-loop timer. In the cycle, recordStereoBlock gets the block's
 * decision from shouldRecordWithStereoData, which updates mPaused, mStarted and the stop request.
 * It then appends the block, keeps it in the ring, or appends the ring's tail plus the block from
 * just before the trigger. carryOutDecisions turns the raised flags into a notification or a stop
 * on the main thread.
 */
#include "transport/AudioRecordAutomatic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/AudioDevice.h"
#include "transport/AutoRecord.h"
#include "document/MutableAudioClip.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "values/FrameRange.h"

namespace aurovel {

std::shared_ptr<AudioRecordAutomatic> AudioRecordAutomatic::initWithDevice(std::shared_ptr<AudioDevice> device,
                                                                           double sampleRate)
{
    double inputRate = 0.0;
    std::shared_ptr<MutableAudioClip> left;
    std::shared_ptr<MutableAudioClip> right;
    if (!prepare(device, sampleRate, inputRate, left, right)) return nullptr;
    return std::make_shared<AudioRecordAutomatic>(std::move(device), sampleRate, inputRate, std::move(left),
                                                  std::move(right));
}

AudioRecordAutomatic::AudioRecordAutomatic(std::shared_ptr<AudioDevice> device, double sampleRate, double inputRate,
                                           std::shared_ptr<MutableAudioClip> left,
                                           std::shared_ptr<MutableAudioClip> right)
    : AudioRecordToDocument(std::move(device), sampleRate, inputRate, std::move(left), std::move(right)),
      mInputSampleRate(inputRate)
{
    resetSettings();
}

AudioRecordAutomatic::~AudioRecordAutomatic()
{
    // Off the main thread the timer is left scheduled, but its weak pointer no longer locks, so
    // the callback does nothing.
    if (mDecisionTimer != 0 && RunLoop::isMainThread()) RunLoop::main().cancelTimer(mDecisionTimer);
}

void AudioRecordAutomatic::resetSettings()
{
    // Each level test below acts only for a level of 0 dB or less, so 1.0 switches the start,
    // pause and stop conditions off.
    mStartLevel = 1.0f;
    mPreRollSeconds = 0.0f;
    mPauseLevel = 1.0f;
    mStopLevel = 1.0f;
    mPauseSeconds = 0.0f;
    mStopSeconds = 0.0f;
    mNumFramesRecordedLimit.store(0);
}

void AudioRecordAutomatic::setNumFramesRecordedLimit(int64_t frames)
{
    mNumFramesRecordedLimit.store(frames);
    // While recording, the cycle's limit changes at once; otherwise start() applies it.
    if (isRecording()) applyFrameLimit();
}

void AudioRecordAutomatic::applyFrameLimit()
{
    // The limit counts frames at the document's rate; the cycle counts input frames.
    const int64_t limit = mNumFramesRecordedLimit.load();
    if (limit <= 0) {
        setFrameLimit(-1);
        return;
    }
    // Scales document frames to input frames: 441000 frames for a 44100 Hz document with a 48000
    // Hz input gives 480000.
    const double inputFrames = static_cast<double>(limit) * mInputSampleRate.load() / sampleRate();
    // Huge limits saturate at the int64 maximum instead of overflowing the conversion, and any
    // positive limit counts at least one frame.
    setFrameLimit(inputFrames >= 9.0e18 ? std::numeric_limits<int64_t>::max()
                                        : std::max<int64_t>(1, std::llround(inputFrames)));
}

void AudioRecordAutomatic::setPauseLevel(float level, float seconds)
{
    mPauseLevel = level;
    mPauseSeconds = seconds;
}

void AudioRecordAutomatic::setStopLevel(float level, float seconds)
{
    mStopLevel = level;
    mStopSeconds = seconds;
}

void AudioRecordAutomatic::setUpWithAutoRecord(const AutoRecord* settings)
{
    resetSettings();
    if (!settings) return;
    // Only the selected modes set values; the rest keep the reset defaults, and the total-length
    // stop and the silence stop exclude each other.
    if (settings->startMode() == AutoRecord::kStartOnLevel) {
        mStartLevel = settings->startLevel();
        mPreRollSeconds = settings->preRollSeconds();
    }
    if (settings->pauseMode() == AutoRecord::kPauseOnSilence)
        setPauseLevel(settings->pauseLevel(), settings->pauseSeconds());
    if (settings->stopMode() == AutoRecord::kStopAfterTotal)
        setNumFramesRecordedLimit(frameForTime(settings->stopTotalSeconds(), sampleRate()));
    else if (settings->stopMode() == AutoRecord::kStopOnSilence)
        setStopLevel(settings->stopLevel(), settings->stopSeconds());
}

bool AudioRecordAutomatic::start()
{
    if (isRecording()) return true;
    mSecondsTilPausing = mPauseSeconds;
    mSecondsTilStopping = mStopSeconds;
    mStopWanted.store(false);
    mTransportChanged.store(false);
    const double inputRate = device() ? device()->nominalSampleRate(AudioDevice::kInputSide) : -1.0;
    // When the device gives no input rate, the last known one stays, so the delays and the limit
    // still use it.
    if (inputRate > 0.0) mInputSampleRate.store(inputRate);
    applyFrameLimit();
    mPreRollNext = mPreRollFilled = 0;
    mPreRollCapacity = 0;
    // The ring exists only when there is a start level to wait for and a pre-roll; 0.5 s at 48000
    // Hz gives 24000 frames (48000 floats), capped at 1 << 26 frames.
    if (mStartLevel <= 0.0f && mPreRollSeconds > 0.0f && !isRecording()) {
        const double rate = inputRate > 0.0 ? inputRate : sampleRate();
        const double frames = std::min<double>(std::round(mPreRollSeconds * rate), 1 << 26);
        mPreRollCapacity = frames > 0.0 ? static_cast<uint32_t>(frames) : 0;
        mPreRoll.assign(size_t{mPreRollCapacity} * 2, 0.0f);
        reserveInputFifo(mPreRollCapacity * 8u);
    }
    // A start level above 0 dB means no waiting: the take begins unpaused and already started.
    if (mStartLevel > 0.0f) {
        pause(false);
        mStarted.store(true);
    } else {
        pause(true);
        mStarted.store(false);
    }
    if (!AudioRecordToDocument::start()) return false;
    // The timer holds only a weak pointer, so it never keeps the recording alive; a start() off
    // the main thread schedules no timer.
    if (mDecisionTimer == 0 && RunLoop::isMainThread()) {
        std::weak_ptr<AudioRecording> weak = weak_from_this();
        mDecisionTimer = RunLoop::main().addTimer(kDecisionInterval, true, [weak] {
            if (auto self = std::static_pointer_cast<AudioRecordAutomatic>(weak.lock())) self->carryOutDecisions();
        });
    }
    return true;
}

void AudioRecordAutomatic::stop()
{
    // Keeps the recording alive while observers of "recordingDidStop" let it go.
    std::shared_ptr<AudioRecording> self = weak_from_this().lock();
    if (mDecisionTimer != 0) {
        RunLoop::main().cancelTimer(mDecisionTimer);
        mDecisionTimer = 0;
    }
    AudioRecordToDocument::stop();
}

void AudioRecordAutomatic::setSampleRate(double sampleRate)
{
    AudioRecordToDocument::setSampleRate(sampleRate);
    // An explicit rate also becomes the input rate used by the delays and the limit, until start()
    // reads the device again.
    if (sampleRate > 0.0) mInputSampleRate.store(sampleRate);
}

bool AudioRecordAutomatic::shouldRecordWithStereoData(const float* stereo, uint32_t frames)
{
    // Once a stop is requested, every later block is refused until the main thread stops the
    // recording.
    if (mStopWanted.load(std::memory_order_relaxed)) return false;
    float peak = 0.0f;
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) {
        const float a = std::fabs(stereo[i]);
        if (a > peak) peak = a;
    }
    // A peak of 0.1 gives -20 dB.
    const float level = 20.0f * std::log10(peak);   // minus infinity for silence
    const double rate = mInputSampleRate.load(std::memory_order_relaxed);
    // Block length in seconds, for example 512 frames at 48000 Hz ≈ 0.0107 s; with no known rate
    // the countdowns never advance.
    const float dt = rate > 0.0 ? static_cast<float>(static_cast<double>(frames) / rate) : 0.0f;

    bool paused = isPaused();
    // There are three states. Recording counts down to a pause while the level stays low. Waiting
    // resumes only strictly above the start level. Paused after a silence resumes at once on any
    // block at or above the pause level.
    if (!paused) {
        if (mPauseLevel <= 0.0f) {
            if (level >= mPauseLevel) {
                mSecondsTilPausing = mPauseSeconds;
            } else {
                // Any louder block resets the countdown, so only an unbroken quiet run pauses: 0.5
                // s takes about 47 blocks of 0.0107 s.
                mSecondsTilPausing -= dt;
                if (mSecondsTilPausing <= 0.0f) paused = true;
            }
        }
    } else if (!mStarted.load(std::memory_order_relaxed)) {
        if (level > mStartLevel) {
            paused = false;
            mStarted.store(true);
        }
    } else if (mPauseLevel <= 0.0f && level >= mPauseLevel) {
        paused = false;
    }
    // Several switches between two timer ticks collapse into one notification.
    if (paused != isPaused()) {
        mPaused.store(paused);
        mTransportChanged.store(true);
    }

    // The stop countdown runs in paused and unpaused blocks alike once started, so a long pause
    // still ends in a stop.
    if (mStarted.load(std::memory_order_relaxed) && mStopLevel <= 0.0f) {
        if (level >= mStopLevel) {
            mSecondsTilStopping = mStopSeconds;
        } else {
            mSecondsTilStopping -= dt;
            if (mSecondsTilStopping <= 0.0f) {
                mStopWanted.store(true);
                // Refusing the block keeps the final quiet block out of the take.
                return false;
            }
        }
    }
    return !paused;
}

void AudioRecordAutomatic::recordStereoBlock(const float* stereo, uint32_t frames)
{
    // Read before the decision, because the decision may start the take within this very block.
    const bool waiting = isPaused() && !mStarted.load(std::memory_order_relaxed);
    const bool record = shouldRecordWithStereoData(stereo, frames);
    if (!waiting) {
        if (record && !isPaused()) appendStereo(stereo, frames);
        return;
    }
    // Still waiting for the start level, so the block only feeds the pre-roll ring.
    if (!mStarted.load(std::memory_order_relaxed)) {
        keepForPreRoll(stereo, frames);
        return;
    }
    if (!record || isPaused()) return;
    // Started in this block: from its first sample above the start level (by the
    // same measure as the block's peak), less the pre-roll.
    uint32_t trigger = 0;
    // Finds the first frame whose louder channel is above the start level; if none is found, the
    // whole block is kept.
    while (trigger < frames && 20.0f * std::log10(std::max(std::fabs(stereo[2 * trigger]), std::fabs(stereo[2 * trigger + 1]))) <= mStartLevel)
        ++trigger;
    if (trigger == frames) trigger = 0;
    // With trigger 300, capacity 1000 and a full ring, the ring's newest 700 frames come first,
    // then the block from frame 0. With trigger 1500, only the block from frame 500 on is kept.
    const uint32_t fromBlock = std::min(trigger, mPreRollCapacity);
    appendPreRoll(std::min(mPreRollFilled, mPreRollCapacity - fromBlock));
    const uint32_t first = trigger - fromBlock;
    appendStereo(stereo + 2 * size_t{first}, frames - first);
}

void AudioRecordAutomatic::keepForPreRoll(const float* stereo, uint32_t frames)
{
    const uint32_t capacity = mPreRollCapacity;
    if (capacity == 0) return;
    if (frames >= capacity) {
        // A block at least as long as the ring replaces it with its own newest capacity frames,
        // written from slot 0.
        std::copy_n(stereo + 2 * size_t{frames - capacity}, 2 * size_t{capacity}, mPreRoll.data());
        mPreRollNext = 0;
        mPreRollFilled = capacity;
        return;
    }
    // Otherwise it writes at mPreRollNext and wraps the rest to slot 0: capacity 1000, next 900
    // and 250 frames put 100 at the end and 150 at the start, and next becomes 150.
    const uint32_t first = std::min(frames, capacity - mPreRollNext);
    std::copy_n(stereo, 2 * size_t{first}, mPreRoll.data() + 2 * size_t{mPreRollNext});
    std::copy_n(stereo + 2 * size_t{first}, 2 * size_t{frames - first}, mPreRoll.data());
    mPreRollNext = (mPreRollNext + frames) % capacity;
    mPreRollFilled = std::min(capacity, mPreRollFilled + frames);
}

void AudioRecordAutomatic::appendPreRoll(uint32_t frames)
{
    if (frames == 0) return;
    const uint32_t capacity = mPreRollCapacity;
    // The newest frames end just before mPreRollNext: next 150 and 700 frames start at slot 450,
    // giving 550 frames from 450, then 150 from 0.
    const uint32_t start = (mPreRollNext + capacity - frames) % capacity;
    const uint32_t first = std::min(frames, capacity - start);
    appendStereo(mPreRoll.data() + 2 * size_t{start}, first);
    if (frames > first) appendStereo(mPreRoll.data(), frames - first);
}

bool AudioRecordAutomatic::shouldStop() const
{
    const int64_t limit = mNumFramesRecordedLimit.load();
    // Counts recorded frames against the document-rate limit; carryOutDecisions also checks the
    // cycle's own frameLimitReached().
    return limit > 0 && numFramesRecorded() >= limit;
}

void AudioRecordAutomatic::carryOutDecisions()
{
    if (!isRecording()) return;
    // exchange clears the flag as it reads it, so a change raised during the post waits for the
    // next tick.
    if (mTransportChanged.exchange(false))
        NotificationCenter::defaultCenter().post("transportDidChange", static_cast<AudioRecording*>(this));
    // A stop requested by the cycle is handled before the length limit; both end in stop() on the
    // main thread.
    if (mStopWanted.load()) {
        stop();
    } else if (mNumFramesRecordedLimit.load() > 0 && (frameLimitReached() || shouldStop())) {
        Log::write("Auto stop");
        stop();
    }
}

} // namespace aurovel
