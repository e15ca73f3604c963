#pragma once
// The IEEE 754 80-bit extended format of AIFF sample rates: sign bit, 15-bit
// exponent biased by 16383, 64-bit mantissa with an explicit integer bit, stored
// big-endian in 10 bytes.
#include <cstdint>

namespace aurovel {

// Exact for every finite double (denormals included); zero keeps its sign; NaN
// becomes a quiet NaN.
void doubleToExtended80(double value, uint8_t out[10]);
// NaN and infinities come back as such; values beyond double's range saturate
// to infinity; denormals and zero are handled. Other values round to the nearest
// double, ties to even.
double extended80ToDouble(const uint8_t in[10]);

} // namespace aurovel
