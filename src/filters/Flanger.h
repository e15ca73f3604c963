#pragma once
// Mixes each track with a copy whose delay sweeps up and down with a
// low-frequency sine or triangle, read between samples from an interpolating ring.
// The delay runs from `delay` to `delay` + `sweepDepth` milliseconds; one sweep
// lasts `speed` seconds. Track t's sweep is t x trackOutOfPhase() cycles ahead.
// There is no feedback, so the output stays within the dry and wet factors times
// the input's peak.
#include <vector>

#include "filters/CircularInterpolatedBuffer.h"
#include "filters/Filter.h"

namespace aurovel {

class Flanger : public Filter {
public:
    enum Parameter {
        kDryMix,      // dB, script "Dry"
        kWetMix,      // dB, script "Wet"
        kSpeed,       // seconds per sweep, script "Speed"
        kDelay,       // ms, script "Delay"
        kSweepDepth,  // ms, script "Depth"
        kWaveform,    // 0 triangle, 1 sine; no script key
    };
    enum Waveform { kTriangle = 0, kSine = 1 };

    static const FilterDescription& description();
    explicit Flanger(const std::string& name = {});

    // Scripts set every scripted value (absent ones from their script defaults)
    // and the sine sweep.
    bool setParameters(const ParameterDictionary& arguments, std::string* error = nullptr) override;

    float trackOutOfPhase() const { return mTrackOutOfPhase; }
    // Centre and half width of the sweep in frames at the source's rate.
    float delayBase() const { return mDelayBase; }
    float delayDeviation() const { return mDelayDeviation; }
    int64_t mark() const { return mMark; }
    const std::vector<CircularInterpolatedBuffer>& buffers() const { return mBuffers; }

    // Derives the factors and the sweep's frames from the current settings and
    // lengthens the rings to hold every sample the interpolated read reaches.
    void setUpFactors();
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

protected:
    Flanger(const FilterDescription& description, const std::string& name, float trackOutOfPhase);

    // The declarations shared with the chorus, with its keys and built-in values.
    struct Builtins {
        const char* keyPrefix;   // "filter.flanger."
        double speed, delay, depth;
    };
    static ParameterDeclarations declarations(const Builtins& builtIns);

private:
    void setUpFactors(const ParameterValues& values);
    // The delay positions (negative frames) of a block's sweep for one track,
    // starting `mark` frames into the run, `phase` cycles ahead.
    static void sinePositions(int64_t mark, double cyclesPerFrame, double phase, float base, float deviation,
                              float* positions, int32_t count);
    static void trianglePositions(int64_t mark, double cyclesPerFrame, double phase, float base, float deviation,
                                  float* positions, int32_t count);

    float mTrackOutOfPhase;
    float mDryFactor = 1.0f;
    float mWetFactor = 1.0f;
    float mDelayBase = 0.0f;
    float mDelayDeviation = 0.0f;
    int64_t mMark = 0;   // frames of the run processed so far: the sweep's time
    std::vector<CircularInterpolatedBuffer> mBuffers;
    std::vector<float> mPositions;   // per block: each frame's delay position
    std::vector<float> mDelayed;     // per block: each frame's interpolated read
};

} // namespace aurovel
