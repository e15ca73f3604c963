#include "filters/Flanger.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/PresetLayout.h"

namespace aurovel {

namespace {

// Frames the interpolated read reaches beyond the longest delay.
constexpr float kInterpolationReach = 4.0f;

int32_t ringLength(float delayBase, float delayDeviation)
{
    return CircularBuffer::clampedLength(std::ceil(static_cast<double>(delayBase + delayDeviation + kInterpolationReach)));
}

} // namespace

ParameterDeclarations Flanger::declarations(const Builtins& b)
{
    const std::string prefix = b.keyPrefix;
    return {
        {.name = "dryMix", .defaultsKey = prefix + "dryMix", .scriptKey = "Dry", .unit = "dB", .minimum = -120.0,
         .maximum = 24.0, .builtIn = -3.0},
        {.name = "wetMix", .defaultsKey = prefix + "wetMix", .scriptKey = "Wet", .unit = "dB", .minimum = -120.0,
         .maximum = 24.0, .builtIn = -3.0},
        {.name = "speed", .defaultsKey = prefix + "speed", .scriptKey = "Speed", .unit = "s", .minimum = 0.01,
         .maximum = 60.0, .builtIn = b.speed, .scriptDefault = 2.0},
        {.name = "delay", .defaultsKey = prefix + "delay", .scriptKey = "Delay", .unit = "ms", .minimum = 0.0,
         .maximum = 100.0, .builtIn = b.delay, .scriptDefault = 10.0},
        {.name = "sweepDepth", .defaultsKey = prefix + "sweepDepth", .scriptKey = "Depth", .unit = "ms",
         .minimum = 0.0, .maximum = 100.0, .builtIn = b.depth, .scriptDefault = 15.0},
        {.name = "waveform", .defaultsKey = prefix + "waveformShape", .type = ParameterType::Integer,
         .minimum = 0.0, .maximum = 1.0, .builtIn = kSine, .scriptDefault = kSine},
    };
}

const FilterDescription& Flanger::description()
{
    static const FilterDescription d{
        .className = "Flanger",
        .summary = "mixes in a copy whose short delay sweeps up and down",
        .windowDescription = "Flanger",
        .helpPage = "reference/filter_flanger.html",
        .presetFolder = "Flanger",
        .presetKey = "filter.flanger.preset",
        .parameters = declarations({"filter.flanger.", 1.0, 0.5, 1.5}),
        .presetLayout = PresetLayout::standardLayoutForFolder("Flanger"),
        .create = makeFilter<Flanger>,
    };
    return d;
}

Flanger::Flanger(const std::string& name) : Flanger(description(), name, 0.0f) {}

Flanger::Flanger(const FilterDescription& description, const std::string& name, float trackOutOfPhase)
    : Filter(description, name), mTrackOutOfPhase(trackOutOfPhase)
{
}

bool Flanger::setParameters(const ParameterDictionary& arguments, std::string* error)
{
    if (!Filter::setParameters(arguments, error)) return false;
    return setParameterValue(kWaveform, ParameterValue(static_cast<double>(kSine)), error);
}

void Flanger::setUpFactors()
{
    setUpFactors(*parameterValues());
}

void Flanger::setUpFactors(const ParameterValues& values)
{
    const auto r = static_cast<float>(sampleRate());
    mDryFactor = static_cast<float>(factorWithDecibels(values[kDryMix].number()));
    mWetFactor = static_cast<float>(factorWithDecibels(values[kWetMix].number()));
    const float h = static_cast<float>(values[kSweepDepth].number()) * 0.5f;
    mDelayDeviation = h * r * 0.001f;
    mDelayBase = (static_cast<float>(values[kDelay].number()) + h) * r * 0.001f;
    const int32_t length = ringLength(mDelayBase, mDelayDeviation);
    for (CircularInterpolatedBuffer& ring : mBuffers) {
        if (ring.numFrames() < length) ring.setNumFrames(length);
    }
}

void Flanger::processingWillBegin()
{
    Filter::processingWillBegin();
    setUpFactors();
    mBuffers.assign(static_cast<size_t>(std::max(numTracks(), 0)),
                    CircularInterpolatedBuffer(ringLength(mDelayBase, mDelayDeviation)));
    mMark = 0;
}

TrackData* Flanger::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;

    // One snapshot of the settings per block.
    const auto values = parameterValues();
    setUpFactors(*values);
    const bool triangle = static_cast<int>((*values)[kWaveform].number()) == kTriangle;
    // Sweep cycles per frame. The sweep's phase is worked out in double precision
    // from the exact frame count, so it stays smooth however long the run.
    double cyclesPerFrame = 1.0 / (sampleRate() * (*values)[kSpeed].number());
    if (!std::isfinite(cyclesPerFrame)) cyclesPerFrame = 0.0;
    const float base = mDelayBase;
    const float deviation = mDelayDeviation;
    const int32_t length = ringLength(base, deviation);

    for (size_t t = 0; t < data->size(); ++t) {
        if (t >= mBuffers.size()) mBuffers.emplace_back(length);
        CircularInterpolatedBuffer& ring = mBuffers[t];
        const double phase = static_cast<double>(t) * static_cast<double>(mTrackOutOfPhase);
        std::vector<float>& samples = (*data)[t];
        for (size_t i = 0; i < samples.size(); ++i) {
            const double c = static_cast<double>(mMark + static_cast<int64_t>(i)) * cyclesPerFrame + phase;
            const double u = c - std::floor(c);
            float p;
            if (triangle) {
                const auto w = static_cast<float>(2.0 * std::fabs(2.0 * u - 1.0) - 1.0);
                p = -(base + deviation * w);
            } else {
                const float cosine = std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(u));
                p = -(base - deviation * cosine + 1.0f);
            }
            const float y = ring.getFloatValueAtInterpolatedPosition(p);
            const float x = samples[i];
            ring.putFloatValue(x);
            const float wet = y * mWetFactor;
            samples[i] = x * mDryFactor + wet;
        }
    }
    mMark += std::max(numFrames, 0);
    return data;
}

} // namespace aurovel
