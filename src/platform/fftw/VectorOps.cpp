#include "platform/fftw/VectorOps.h"

#include <cstring>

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

namespace {

// Eight running sums, one per lane of a vector register, added in a fixed order
// at the end: the same result however wide the vectors are.
inline float dotProduct(const float* a, const float* b, size_t n)
{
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

} // namespace

float VectorOps::dotpr(const float* a, const float* b, size_t n)
{
    return dotProduct(a, b, n);
}

namespace {

// Four floats in one vector register; arithmetic on them is lane by lane. Eight
// running sums are kept as two of them, low (lanes 0-3) and high (lanes 4-7).
typedef float Quad __attribute__((vector_size(16)));

inline void loadQuad(Quad& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

// The eight sums added pairwise in a fixed order.
inline float sumOfLanes(const Quad& low, const Quad& high)
{
    const Quad s = low + high;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// One output of conv(): whole groups of eight taps in the running sums, then the rest.
inline float convolvedAt(const float* signal, const float* filter, size_t whole, size_t taps)
{
    Quad low = {}, high = {};
    Quad f0, f1, x0, x1;
    for (size_t i = 0; i < whole; i += 8) {
        loadQuad(f0, filter + i);
        loadQuad(f1, filter + i + 4);
        loadQuad(x0, signal + i);
        loadQuad(x1, signal + i + 4);
        low += f0 * x0;
        high += f1 * x1;
    }
    float total = sumOfLanes(low, high);
    for (size_t i = whole; i < taps; ++i) total += signal[i] * filter[i];
    return total;
}

} // namespace

void VectorOps::conv(const float* signal, const float* filter, float* result, size_t n, size_t taps)
{
    const size_t whole = taps / 8 * 8;
    size_t j = 0;
    // Four outputs at a time share each load of the filter and keep independent
    // sums in flight; each is computed exactly as convolvedAt() does.
    for (; j + 4 <= n; j += 4) {
        const float* x = signal + j;
        Quad l0 = {}, h0 = {}, l1 = {}, h1 = {}, l2 = {}, h2 = {}, l3 = {}, h3 = {};
        Quad f0, f1, a, b;
        for (size_t i = 0; i < whole; i += 8) {
            loadQuad(f0, filter + i);
            loadQuad(f1, filter + i + 4);
            loadQuad(a, x + i);
            loadQuad(b, x + i + 4);
            l0 += f0 * a;
            h0 += f1 * b;
            loadQuad(a, x + i + 1);
            loadQuad(b, x + i + 5);
            l1 += f0 * a;
            h1 += f1 * b;
            loadQuad(a, x + i + 2);
            loadQuad(b, x + i + 6);
            l2 += f0 * a;
            h2 += f1 * b;
            loadQuad(a, x + i + 3);
            loadQuad(b, x + i + 7);
            l3 += f0 * a;
            h3 += f1 * b;
        }
        float r0 = sumOfLanes(l0, h0), r1 = sumOfLanes(l1, h1), r2 = sumOfLanes(l2, h2), r3 = sumOfLanes(l3, h3);
        for (size_t i = whole; i < taps; ++i) {
            r0 += x[i] * filter[i];
            r1 += x[i + 1] * filter[i];
            r2 += x[i + 2] * filter[i];
            r3 += x[i + 3] * filter[i];
        }
        result[j] = r0;
        result[j + 1] = r1;
        result[j + 2] = r2;
        result[j + 3] = r3;
    }
    for (; j < n; ++j) result[j] = convolvedAt(signal + j, filter, whole, taps);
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
