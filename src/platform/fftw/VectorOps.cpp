#include "platform/fftw/VectorOps.h"

namespace aurovel {

void VectorOps::vmul(const float* a, const float* b, float* c, size_t n)
{
    for (size_t i = 0; i < n; ++i) c[i] = a[i] * b[i];
}

void VectorOps::vsmul(const float* a, float scalar, float* c, size_t n)
{
    for (size_t i = 0; i < n; ++i) c[i] = a[i] * scalar;
}

void VectorOps::vadd(const float* a, const float* b, float* c, size_t n)
{
    for (size_t i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

void VectorOps::vsq(const float* a, float* c, size_t n)
{
    for (size_t i = 0; i < n; ++i) c[i] = a[i] * a[i];
}

float VectorOps::dotpr(const float* a, const float* b, size_t n)
{
    // Eight running sums let the compiler keep them in one vector register.
    float sums[8] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (size_t k = 0; k < 8; ++k) sums[k] += a[i + k] * b[i + k];
    }
    float total = 0.0f;
    for (; i < n; ++i) total += a[i] * b[i];
    for (float s : sums) total += s;
    return total;
}

void VectorOps::ctoz(const float* interleaved, float* real, float* imag, size_t pairs)
{
    for (size_t j = 0; j < pairs; ++j) {
        real[j] = interleaved[2 * j];
        imag[j] = interleaved[2 * j + 1];
    }
}

void VectorOps::ztoc(const float* real, const float* imag, float* interleaved, size_t pairs)
{
    for (size_t j = 0; j < pairs; ++j) {
        interleaved[2 * j] = real[j];
        interleaved[2 * j + 1] = imag[j];
    }
}

} // namespace aurovel
