#pragma once
// A delay ring that can also be read between samples. The read covers the
// samples within 2.75 frames of the position, weighted by a sinc whose first zero
// lies at 2.75 frames, tapered by the falling half of a Blackman window; the
// weights sum to about 0.358 wherever the position falls, so the delayed signal
// comes out at about that gain (-8.9 dB).
#include <array>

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

    // B[i] = Blackman(i / 2046 + 0.5): the window's falling half.
    static const std::array<float, kTableSize>& blackmanWindowTable();
    // S[0] = 1 / 5.5, S[i] = sin(v) / (5.5 v) with v = i pi / 1023.
    static const std::array<float, kTableSize>& filterWindowTable();
};

} // namespace aurovel
