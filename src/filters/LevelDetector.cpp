/*
 * Turns the sample rate and the attack and release times into the smoothing divisors. Example at
 * 44100 Hz: levelFactor is 275.625, and a 0.01 s attack gives 110.25.
 */
#include "filters/LevelDetector.h"

#include <algorithm>

namespace aurovel {

LevelDetector::Factors LevelDetector::factorsFor(double sampleRate, double attack, double release)
{
    const float r = std::isfinite(sampleRate) && sampleRate > 0.0 ? static_cast<float>(sampleRate) : 0.0f;
    Factors f;
    f.levelFactor = std::max(r / 160.0f, 1.0f);
    f.attackFactor = std::max(static_cast<float>(attack) * 0.25f * r, 1.0f);
    f.releaseFactor = std::max(static_cast<float>(release) * 0.25f * r, 1.0f);
    return f;
}

} // namespace aurovel
