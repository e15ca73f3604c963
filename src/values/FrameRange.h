#pragma once
// Times become frame positions by one rule everywhere (selections, cues,
// recordings, lengths): the nearest frame, round(seconds × rate).
#include <cstdint>

namespace aurovel {

// NaN and negative times are frame 0; huge ones are held at 2^62 frames, far
// beyond any document, so that sums of positions cannot overflow.
int64_t frameForTime(double seconds, double rate);

// A run of frames [start, end).
struct FrameRange {
    int64_t start = 0;
    int64_t end = 0;
    int64_t length() const { return end - start; }
};

// The frames between two times, each end rounded by the rule above and the
// range held inside [0, numFrames]; an end before the start gives an empty range
// at the start.
FrameRange framesBetween(double startTime, double endTime, double rate, int64_t numFrames);

} // namespace aurovel
