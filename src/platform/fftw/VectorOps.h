#pragma once
// The vector routines the effects and the analysis use, on plain float arrays
// with unit strides: element-wise product, product by a scalar, sum, squares and
// dot product, and the conversion between interleaved and split-complex forms.
#include <cstddef>

namespace aurovel {

class VectorOps {
public:
    // c[i] = a[i] * b[i]
    static void vmul(const float* a, const float* b, float* c, size_t n);
    // c[i] = a[i] * scalar
    static void vsmul(const float* a, float scalar, float* c, size_t n);
    // c[i] = a[i] + b[i]
    static void vadd(const float* a, const float* b, float* c, size_t n);
    // c[i] = a[i] * a[i]
    static void vsq(const float* a, float* c, size_t n);
    // sum of a[i] * b[i], in single precision.
    static float dotpr(const float* a, const float* b, size_t n);
    // result[j] = dotpr(signal + j, filter, taps) for j < n: signal holds n + taps - 1
    // floats; fastest when taps is a multiple of 8. result must not overlap signal.
    static void conv(const float* signal, const float* filter, float* result, size_t n, size_t taps);

    // Interleaved pairs to split form: real[j] = interleaved[2j], imag[j] = interleaved[2j + 1], j < pairs.
    static void ctoz(const float* interleaved, float* real, float* imag, size_t pairs);
    // The reverse of ctoz.
    static void ztoc(const float* real, const float* imag, float* interleaved, size_t pairs);
};

} // namespace aurovel
