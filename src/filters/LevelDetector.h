#pragma once
// The level detector and the gain-smoothing factors the dynamics effects
// (Compressor, Expander, NoiseGate) share. Per sample, the detector follows the
// signal's level (peak or RMS) and answers it in dB; the effect turns the level
// into a target gain and moves its applied gain towards it by 1/d of the
// distance, d being the attack or the release divisor.
#include <cmath>

namespace aurovel {

class LevelDetector {
public:
    struct Factors {
        float levelFactor = 1.0f;     // detector smoothing divisor: rate / 160
        float attackFactor = 1.0f;    // gain smoothing divisors: time x rate / 4
        float releaseFactor = 1.0f;
    };

    // Every divisor is at least 1 (so the detector and the gain never overshoot),
    // also for a rate that is not a positive number.
    static Factors factorsFor(double sampleRate, double attack, double release);

    // The smallest ratio the dynamics effects accept: a ratio of 0 or less would
    // divide by zero, and tiny ones only overflow.
    static constexpr double kMinimumRatio = 0.01;

    // Magnitudes the detector takes: a larger one counts as this (its square
    // stays finite in single precision), a NaN as silence.
    static constexpr float kLargestMagnitude = 1.0e15f;

    // One sample through the detector whose state is `level`: the level in dB
    // afterwards (minus infinity for silence). Peak: rises are followed at once,
    // falls decay by 1/levelFactor of the distance per sample. RMS: the mean
    // square follows x^2 by 1/levelFactor per sample.
    static float detect(float& level, float x, bool rms, float levelFactor)
    {
        float a = std::fabs(x);
        if (!(a <= kLargestMagnitude)) a = a > 0.0f ? kLargestMagnitude : 0.0f;
        if (rms) {
            level = level + (a * a - level) / levelFactor;
            return static_cast<float>(10.0 * std::log10(static_cast<double>(level)));
        }
        if (a < level) a = level + (a - level) / levelFactor;
        level = a;
        return static_cast<float>(20.0 * std::log10(static_cast<double>(level)));
    }

    // 10^(dB / 20) in single precision; dB above `ceiling` count as the ceiling.
    static float gainForDecibels(float decibels, float ceiling = 120.0f)
    {
        const float d = decibels < ceiling ? decibels : ceiling;
        return static_cast<float>(std::pow(10.0, static_cast<double>(d) / 20.0));
    }
};

} // namespace aurovel
