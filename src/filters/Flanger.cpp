/*
 * Implements the flanger's sweep and mixing. Each block re-reads the settings, then for every
 * track fills one delay position per frame from a sine or triangle generator. The phase comes from
 * mMark, the frames processed so far in the run, plus the track's offset. The track's
 * interpolating ring is given the block's input and those positions, and returns the delayed
 * values. The output is the input times the dry factor plus the delayed value times the wet
 * factor. processingWillBegin must run first: it sizes one ring per track and sets mMark to zero.
 */
#include "filters/Flanger.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/PresetLayout.h"

namespace aurovel {

namespace {

// Frames the interpolated read reaches beyond the longest delay.
constexpr float kInterpolationReach = 4.0f;

// Rounds up the longest delay plus the interpolation reach, then passes it through clampedLength.
// Example at 44100 Hz with base 55.125 and deviation 33.075 frames: ceil(92.2) gives 93.
int32_t ringLength(float delayBase, float delayDeviation)
{
    return CircularBuffer::clampedLength(std::ceil(static_cast<double>(delayBase + delayDeviation + kInterpolationReach)));
}

// Frames whose sweep is stepped from one exactly computed point; the stepping's
// rounding stays far below a float's over this many steps.
constexpr int32_t kSweepAnchorFrames = 1024;

// The sweep's phase in cycles, within 0 ... 1, at frame `frame` of the run.
double sweepPhase(int64_t frame, double cyclesPerFrame, double phase)
{
    // Worked in double from the absolute frame, so a long run loses no phase precision.
    const double c = static_cast<double>(frame) * cyclesPerFrame + phase;
    // Drops whole cycles, leaving u in 0 ... 1.
    const double u = c - std::floor(c);
    // An infinite or NaN c makes u NaN; that case falls back to phase 0.
    return std::isfinite(u) ? u : 0.0;
}

} // namespace

// Each position is -(base - deviation x cos + 1). At phase 0 the cosine is 1, so the sweep starts
// at its shortest delay, base - deviation + 1 frames.
void Flanger::sinePositions(int64_t mark, double cyclesPerFrame, double phase, float base, float deviation,
                            float* positions, int32_t count)
{
    // cos(2 pi c) by rotating unit vectors, restarted from the exact phase every
    // anchor interval. Four rotations, each stepping four frames, take every
    // fourth frame: four independent chains run side by side instead of one
    // chain of dependent multiplications.
    constexpr int kLanes = 4;
    // Radians the sweep advances per frame.
    const double step = 2.0 * std::numbers::pi * cyclesPerFrame;
    // The rotation by four frames' angle, which each lane applies per step.
    const double laneCos = std::cos(kLanes * step), laneSin = std::sin(kLanes * step);
    // Each interval of kSweepAnchorFrames starts again from an exact cos and sin, so rounding
    // accumulates over at most 1024 frames.
    for (int32_t start = 0; start < count; start += kSweepAnchorFrames) {
        const int32_t end = std::min(count, start + kSweepAnchorFrames);
        const double angle = 2.0 * std::numbers::pi * sweepPhase(mark + start, cyclesPerFrame, phase);
        double c[kLanes], s[kLanes];
        // Lane j starts at frame start + j, so the lanes cover start + j, start + j + 4, and so
        // on.
        for (int j = 0; j < kLanes; ++j) {
            c[j] = std::cos(angle + j * step);
            s[j] = std::sin(angle + j * step);
        }
        int32_t i = start;
        // Only whole groups of four frames are handled here; the remainder falls to the tail loop.
        for (; i + kLanes <= end; i += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                positions[i + j] = -(base - deviation * static_cast<float>(c[j]) + 1.0f);
                // A complex multiplication of (c, s) by the lane rotation. nextC holds the new
                // cosine until s has been updated from the old c.
                const double nextC = c[j] * laneCos - s[j] * laneSin;
                s[j] = s[j] * laneCos + c[j] * laneSin;
                c[j] = nextC;
            }
        }
        // Fewer than four frames remain. Because the lanes advanced in lockstep, lane j already
        // holds the angle of frame i.
        for (int j = 0; i < end; ++i, ++j) positions[i] = -(base - deviation * static_cast<float>(c[j]) + 1.0f);
    }
}

// w = 2|2u - 1| - 1 is 1 at u = 0, 0 at u = 0.25 and -1 at u = 0.5. The delay therefore starts at
// its longest, base + deviation, and reaches base - deviation half a cycle later.
void Flanger::trianglePositions(int64_t mark, double cyclesPerFrame, double phase, float base, float deviation,
                                float* positions, int32_t count)
{
    for (int32_t start = 0; start < count; start += kSweepAnchorFrames) {
        const int32_t end = std::min(count, start + kSweepAnchorFrames);
        const double u0 = sweepPhase(mark + start, cyclesPerFrame, phase);
        for (int32_t i = start; i < end; ++i) {
            // Stepped by adding to the anchor's exact phase rather than by multiplying the
            // absolute frame.
            const double c = u0 + static_cast<double>(i - start) * cyclesPerFrame;
            const double u = c - std::floor(c);
            const auto w = static_cast<float>(2.0 * std::fabs(2.0 * u - 1.0) - 1.0);
            positions[i] = -(base + deviation * w);
        }
    }
}

// Listed in the order of the Parameter enum, whose values index the parameter values. Dry and wet
// are fixed at -3 dB; speed, delay and depth take their built-in values from `b`.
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

// Built once, on first use. The flanger's built-ins are a 1 s sweep, a 0.5 ms delay and a 1.5 ms
// depth.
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

// A trackOutOfPhase of 0 makes every track sweep in step.
Flanger::Flanger(const std::string& name) : Flanger(description(), name, 0.0f) {}

Flanger::Flanger(const FilterDescription& description, const std::string& name, float trackOutOfPhase)
    : Filter(description, name), mTrackOutOfPhase(trackOutOfPhase)
{
}

// The waveform has no script key, so scripted runs always get the sine sweep.
bool Flanger::setParameters(const ParameterDictionary& arguments, std::string* error)
{
    if (!Filter::setParameters(arguments, error)) return false;
    return setParameterValue(kWaveform, ParameterValue(static_cast<double>(kSine)), error);
}

void Flanger::setUpFactors()
{
    setUpFactors(*parameterValues());
}

// Example at 44100 Hz, delay 0.5 ms and depth 1.5 ms: h is 0.75 ms, the deviation 33.075 frames
// and the base 55.125 frames. The sweep then spans 22.05 ... 88.2 frames.
void Flanger::setUpFactors(const ParameterValues& values)
{
    const auto r = static_cast<float>(sampleRate());
    mDryFactor = static_cast<float>(factorWithDecibels(values[kDryMix].number()));
    mWetFactor = static_cast<float>(factorWithDecibels(values[kWetMix].number()));
    const float h = static_cast<float>(values[kSweepDepth].number()) * 0.5f;
    mDelayDeviation = h * r * 0.001f;
    mDelayBase = (static_cast<float>(values[kDelay].number()) + h) * r * 0.001f;
    const int32_t length = ringLength(mDelayBase, mDelayDeviation);
    // Rings are only lengthened, never shortened, here.
    for (CircularInterpolatedBuffer& ring : mBuffers) {
        if (ring.numFrames() < length) ring.setNumFrames(length);
    }
}

void Flanger::processingWillBegin()
{
    Filter::processingWillBegin();
    setUpFactors();
    // A fresh ring for each track, sized for the current settings; a negative track count gives
    // none.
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
    // Re-derived per block, so a change of settings during the run takes effect at the next block.
    setUpFactors(*values);
    const bool triangle = static_cast<int>((*values)[kWaveform].number()) == kTriangle;
    // Sweep cycles per frame. The sweep's phase is worked out in double precision
    // from the exact frame count, so it stays smooth however long the run.
    double cyclesPerFrame = 1.0 / (sampleRate() * (*values)[kSpeed].number());
    // A zero rate or a zero speed makes this infinite; the sweep then stands still at its starting
    // phase.
    if (!std::isfinite(cyclesPerFrame)) cyclesPerFrame = 0.0;
    const float base = mDelayBase;
    const float deviation = mDelayDeviation;
    const int32_t length = ringLength(base, deviation);

    const float dry = mDryFactor;
    const float wet = mWetFactor;
    for (size_t t = 0; t < data->size(); ++t) {
        // A track beyond those primed gets a new ring of the current length.
        if (t >= mBuffers.size()) mBuffers.emplace_back(length);
        std::vector<float>& samples = (*data)[t];
        const auto count = static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX));
        mPositions.resize(static_cast<size_t>(count));
        // Track t runs t x trackOutOfPhase cycles ahead.
        const double phase = static_cast<double>(t) * static_cast<double>(mTrackOutOfPhase);
        if (triangle) {
            trianglePositions(mMark, cyclesPerFrame, phase, base, deviation, mPositions.data(), count);
        } else {
            sinePositions(mMark, cyclesPerFrame, phase, base, deviation, mPositions.data(), count);
        }
        mDelayed.resize(static_cast<size_t>(count));
        mBuffers[t].getFloatValuesAtInterpolatedPositions(mPositions.data(), samples.data(), count, mDelayed.data());
        float* out = samples.data();
        const float* delayed = mDelayed.data();
        for (int32_t i = 0; i < count; ++i) {
            const float y = delayed[i] * wet;
            out[i] = out[i] * dry + y;
        }
    }
    // The sweep's time advances by the requested frame count, once for all tracks.
    mMark += std::max(numFrames, 0);
    return data;
}

} // namespace aurovel
