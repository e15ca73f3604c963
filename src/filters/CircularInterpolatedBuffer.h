#pragma once
// A delay ring that can also be read between samples. The read covers the
// samples within 2.75 frames of the position, weighted by a sinc whose first zero
// lies at 2.75 frames, tapered by the falling half of a Blackman window; the
// weights sum to about 0.358 wherever the position falls, so the delayed signal
// comes out at about that gain (-8.9 dB).
#include <array>
#include <vector>

#include "filters/CircularBuffer.h"

namespace aurovel {

class CircularInterpolatedBuffer : public CircularBuffer {
public:
    static constexpr int kTableSize = 1024;

    explicit CircularInterpolatedBuffer(int32_t numFrames);

    // 0.42 - 0.5 cos(2 pi x) + 0.08 cos(4 pi x).
    static float blackmanWindowAtPosition(float x);

    // The signal at position p relative to the mark (negative: the past; -1 is
    // the sample just written). A position that is not a finite number reads 0.
    float getFloatValueAtInterpolatedPosition(float p) const;

    // For each sample i of a run: output[i] = the read at positions[i], then
    // input[i] is written, exactly as alternating getFloatValueAtInterpolatedPosition()
    // and putFloatValue() would do. Runs whose reads all fall within the ring's
    // past are read from one contiguous copy with precomputed weights; others take
    // the sample-by-sample path. output may be input.
    void getFloatValuesAtInterpolatedPositions(const float* positions, const float* input, int32_t count,
                                               float* output);

    // The read's six weights for each position between samples, eight floats a
    // row (the last two zero): row n - kFirstPhase serves positions whose distance
    // q = p - ceil(p - 2.75) from the first tap satisfies n <= 372 q < n + 1.
    static constexpr int kFirstPhase = 651;
    static constexpr int kPhaseCount = 373;
    static constexpr int kPhaseStride = 8;
    static const std::array<float, kPhaseCount * kPhaseStride>& phaseWeightTable();

    // B[i] = Blackman(i / 2046 + 0.5): the window's falling half.
    static const std::array<float, kTableSize>& blackmanWindowTable();
    // S[0] = 1 / 5.5, S[i] = sin(v) / (5.5 v) with v = i pi / 1023.
    static const std::array<float, kTableSize>& filterWindowTable();

private:
    // The ring in write order followed by a run's input: the whole past every
    // read of the run can reach, without wrapping.
    std::vector<float> mHistory;
};

} // namespace aurovel
