#pragma once
// What the input levels window shows and does, without the widgets: each poll
// takes the peaks the input meter gathered since the previous poll (linear, 0 to
// 1) and turns them into the bars' levels, the hold markers (a new maximum is
// held for 2 seconds, restarted by every newer maximum, then falls to the
// present level) and the clip buttons (the highest level in dB since their last
// reset, or "Clip" at full scale). Also the rules of the three gain sliders
// (master, left, right) with the left/right lock.
//
// Time comes from an injected clock (seconds, any origin), so that the holds can
// be tested without waiting.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aurovel {

class InputLevels {
public:
    using Clock = std::function<double()>;
    static constexpr double kPeakHoldDuration = 2.0;
    static constexpr float kResetClipPeak = -100.0f;

    explicit InputLevels(Clock clock = {});

    // One poll with the meter's peaks since the previous poll.
    void update(float leftPeak, float rightPeak);
    // Ends both holds at once: each falls to the given peak (what the meter has
    // gathered since the last poll).
    void endHolds(float leftPeak, float rightPeak);

    // The bars' levels and the holds, linear.
    float leftLevel() const { return mLeftLevel; }
    float rightLevel() const { return mRightLevel; }
    float leftPeakHold() const { return mLeftPeakHold; }
    float rightPeakHold() const { return mRightPeakHold; }
    bool leftHoldRunning() const { return mLeftHoldEnds >= 0.0; }
    bool rightHoldRunning() const { return mRightHoldEnds >= 0.0; }

    // The clip buttons: the highest level in dB since the last reset.
    float leftClipPeak() const { return mLeftClipPeak; }
    float rightClipPeak() const { return mRightClipPeak; }
    void setLeftClipPeak(float decibels) { mLeftClipPeak = decibels; }
    void setRightClipPeak(float decibels) { mRightClipPeak = decibels; }
    void resetLeftClip() { mLeftClipPeak = kResetClipPeak; }
    void resetRightClip() { mRightClipPeak = kResetClipPeak; }
    // "Clip" at or above 0 dB; "%1.1f" above -10 dB, "%1.0f" at or below.
    static std::string clipTitle(float decibels);

    double now() const;

private:
    void updateSide(float peak, float& level, float& hold, double& holdEnds, float& clipPeak);
    void expire(float peak, float& hold, double& holdEnds);

    Clock mClock;
    float mLeftLevel = 0.0f, mRightLevel = 0.0f;
    float mLeftPeakHold = 0.0f, mRightPeakHold = 0.0f;
    double mLeftHoldEnds = -1.0, mRightHoldEnds = -1.0;   // < 0: no hold running
    float mLeftClipPeak = kResetClipPeak, mRightClipPeak = kResetClipPeak;
};

// What moving a gain slider does. Sliders: 0 master (device channel 0), 1 left,
// 2 right. With the lock on, moving one side moves the other side's slider and
// sets the other side's gain first.
struct GainChange {
    int moveSlider = -1;   // the other slider to move to the value, or -1
    std::vector<std::pair<uint32_t, float>> gains;   // (device channel, gain) in order
};
GainChange gainChangeForSlider(int tag, float value, bool locked, uint32_t leftChannel, uint32_t rightChannel);

} // namespace aurovel
