/*
 * Mixes each track with a copy of itself delayed through a per-track ring buffer, optionally
 * feeding the mix back into the ring. framesForDelay turns the delay setting into a frame count.
 * processingWillBegin builds one ring of that length per track. Each block then re-reads the
 * levels, the feedback flag and the delay, resizes a ring whose length no longer matches and adds
 * a ring for any extra track. For every sample, the ring's value is read before the new value is
 * put in.
 */
#include "filters/DelayEcho.h"

#include <algorithm>
#include <cmath>

#include "filters/PresetLayout.h"

namespace aurovel {

namespace {

// The delay is held in single precision, as the dialog keeps it: 0.1 s is then a
// little more than 0.1 and lasts 4411 frames at 44100 Hz.
int32_t framesForDelay(double seconds, double sampleRate)
{
    const auto delay = static_cast<double>(static_cast<float>(seconds));
    // ceil rounds any part of a frame up; 0.5 s is exact in float and gives 22050 frames at 44100
    // Hz.
    return CircularBuffer::clampedLength(std::ceil(sampleRate * delay));
}

} // namespace

// -0.1 dB is a factor of about 0.9886, so each trip round the loop loses just over 1 %.
const float DelayEcho::kMaxFeedbackGain = static_cast<float>(Filter::factorWithDecibels(-0.1));

const FilterDescription& DelayEcho::description()
{
    static const FilterDescription d{
        .className = "DelayEcho",
        .summary = "mixes in a delayed copy, optionally fed back into the delay",
        .windowDescription = "DelayEcho",
        .helpPage = "reference/filter_delay.html",
        .presetFolder = "Delay",
        .presetKey = "filter.delayEcho.preset",
        .parameters = {{.name = "dryMix",
                        .defaultsKey = "filter.delayEcho.dryMix",
                        .scriptKey = "Dry",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 24.0},
                       {.name = "wetMix",
                        .defaultsKey = "filter.delayEcho.wetMix",
                        .scriptKey = "Wet",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 24.0,
                        .builtIn = -6.0},
                       {.name = "delay",
                        .defaultsKey = "filter.delayEcho.delay",
                        .scriptKey = "Delay",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 10.0,
                        .builtIn = 0.1,
                        .scriptDefault = 0.1},
                       {.name = "feedback",
                        .defaultsKey = "filter.delayEcho.feedback",
                        .scriptKey = "Feedback",
                        .type = ParameterType::Boolean,
                        .minimum = 0.0,
                        .maximum = 1.0,
                        .builtIn = 1.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Delay"),
        .create = makeFilter<DelayEcho>,
    };
    return d;
}

DelayEcho::DelayEcho(const std::string& name) : Filter(description(), name) {}

float DelayEcho::dryFactor() const
{
    return static_cast<float>(factorWithDecibels(parameterValue(kDryMix).number()));
}

float DelayEcho::wetFactor() const
{
    return static_cast<float>(factorWithDecibels(parameterValue(kWetMix).number()));
}

int32_t DelayEcho::delayFrames(double sampleRate) const
{
    return framesForDelay(parameterValue(kDelay).number(), sampleRate);
}

void DelayEcho::processingWillBegin()
{
    Filter::processingWillBegin();
    const int32_t frames = delayFrames(sampleRate());
    // Every track's ring starts with the same length, taken from the delay setting at the start of
    // the run.
    mBuffers.assign(static_cast<size_t>(std::max(numTracks(), 0)), CircularBuffer(frames));
}

TrackData* DelayEcho::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;

    // One snapshot of the settings per block.
    const auto values = parameterValues();
    const auto dry = static_cast<float>(factorWithDecibels((*values)[kDryMix].number()));
    const auto wet = static_cast<float>(factorWithDecibels((*values)[kWetMix].number()));
    const bool feedback = (*values)[kFeedback].boolean();
    // loopGain equals wet unless wet exceeds the ceiling; for example, a wet level of +6 dB (about
    // 1.995) gives a loopGain of about 0.9886.
    const float loopGain = std::min(wet, kMaxFeedbackGain);
    // The delay is re-read for every block, so a changed setting takes effect at the next block.
    const int32_t frames = framesForDelay((*values)[kDelay].number(), sampleRate());

    for (size_t t = 0; t < data->size(); ++t) {
        // A track beyond those counted at the start gets a new ring of the current length.
        if (t >= mBuffers.size()) mBuffers.emplace_back(frames);
        CircularBuffer& ring = mBuffers[t];
        if (ring.numFrames() != frames) ring.setNumFrames(frames);
        for (float& sample : (*data)[t]) {
            const float x = sample;
            const float d = ring.getFloatValue();
            // The output is the ring's value at the wet factor plus the input at the dry factor.
            const float y = d * wet + x * dry;
            if (!feedback) {
                // Without feedback only the dry input enters the ring, so each sound is heard once
                // more and no more.
                ring.putFloatValue(x);
            } else if (loopGain == wet) {
                // The whole output goes back in, so the n-th repeat is x x dry x wet^n. At -6 dB
                // wet (about 0.501) the repeats fall to 0.501, 0.251 and so on.
                ring.putFloatValue(y);
            } else {
                // Louder than the loop may carry: the first echo keeps the wet
                // level, every later repeat is scaled by the loop's ceiling.
                ring.putFloatValue(d * loopGain + x * dry);
            }
            sample = y;
        }
    }
    return data;
}

} // namespace aurovel
