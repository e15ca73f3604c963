/*
 * Converts seconds to frame positions by rounding to the nearest frame, and holds frame ranges
 * inside a document's length.
 */
#include "values/FrameRange.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

int64_t frameForTime(double seconds, double rate)
{
    const double frames = seconds * rate;
    if (!(frames > 0.0)) return 0;
    constexpr double kLimit = 4611686018427387904.0;   // 2^62
    return static_cast<int64_t>(std::round(std::min(frames, kLimit)));
}

FrameRange framesBetween(double startTime, double endTime, double rate, int64_t numFrames)
{
    const int64_t total = std::max<int64_t>(0, numFrames);
    FrameRange range;
    range.start = std::min(frameForTime(startTime, rate), total);
    // Example: 2 s to 1 s at rate 10 gives start 20 and an end clamped up to 20, an empty range.
    range.end = std::clamp(frameForTime(endTime, rate), range.start, total);
    return range;
}

} // namespace aurovel
