#pragma once
// A fixed delay or echo: each track is mixed with a copy of itself delayed by
// ceil(rate x delay) frames (at least 1). With feedback the mixed output goes
// back into the delay, so the echo repeats, each repeat scaled by the wet factor;
// the factor fed back is held below 1 (kMaxFeedbackGain) so that a wet level at
// or above 0 dB cannot make the repeats grow without bound.
#include <vector>

#include "filters/CircularBuffer.h"
#include "filters/Filter.h"

namespace aurovel {

class DelayEcho : public Filter {
public:
    enum Parameter {
        kDryMix,     // "filter.delayEcho.dryMix", script "Dry" (dB)
        kWetMix,     // "filter.delayEcho.wetMix", script "Wet" (dB)
        kDelay,      // "filter.delayEcho.delay", script "Delay" (s)
        kFeedback,   // "filter.delayEcho.feedback", script "Feedback"
    };

    // The largest gain of one trip round the feedback loop (-0.1 dB).
    static const float kMaxFeedbackGain;

    static const FilterDescription& description();
    explicit DelayEcho(const std::string& name = {});

    // 10^(dB / 20) of the current levels, in single precision.
    float dryFactor() const;
    float wetFactor() const;
    // Frames of delay at `sampleRate` for the current setting.
    int32_t delayFrames(double sampleRate) const;
    // The rings of the current run, one per track.
    const std::vector<CircularBuffer>& buffers() const { return mBuffers; }

    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

private:
    std::vector<CircularBuffer> mBuffers;
};

} // namespace aurovel
