// The packed real FFT layer against FFTW called directly with the same kind of
// plan (single precision, real to half-complex and back, out of place, planned by
// estimate), 4096 points forward then inverse. The difference is the cost of the
// layer's repacking between split-complex form and FFTW's half-complex order.
// A measured FFTW plan is timed too, to show what planning by measurement would gain.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <vector>

#include "platform/fftw/FFTSetup.h"
#include "platform/fftw/VectorOps.h"

using namespace aurovel;

namespace {

constexpr int kLog2n = 12;
constexpr int kN = 1 << kLog2n;

std::vector<float> testSignal()
{
    std::vector<float> s(kN);
    uint32_t x = 12345;
    for (float& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
    return s;
}

void BM_LayerForwardInverse4096(benchmark::State& state)
{
    auto setup = FFTSetup::create(kLog2n);
    const std::vector<float> signal = testSignal();
    std::vector<float> re(kN / 2), im(kN / 2);
    VectorOps::ctoz(signal.data(), re.data(), im.data(), kN / 2);
    const float scale = 1.0f / (2.0f * kN);
    for (auto _ : state) {
        setup->zrip(re.data(), im.data(), FFTSetup::Direction::Forward);
        setup->zrip(re.data(), im.data(), FFTSetup::Direction::Inverse);
        VectorOps::vsmul(re.data(), scale, re.data(), kN / 2);
        VectorOps::vsmul(im.data(), scale, im.data(), kN / 2);
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_LayerForwardInverse4096);

void plainFFTW(benchmark::State& state, unsigned flags)
{
    float* time = fftwf_alloc_real(kN);
    float* spectrum = fftwf_alloc_real(kN);
    fftwf_plan forward = fftwf_plan_r2r_1d(kN, time, spectrum, FFTW_R2HC, flags);
    fftwf_plan inverse = fftwf_plan_r2r_1d(kN, spectrum, time, FFTW_HC2R, flags);
    const std::vector<float> signal = testSignal();
    std::copy(signal.begin(), signal.end(), time);
    const float scale = 1.0f / kN;
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        for (int i = 0; i < kN; ++i) time[i] *= scale;
        benchmark::DoNotOptimize(time);
    }
    state.SetItemsProcessed(state.iterations() * kN);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time);
    fftwf_free(spectrum);
}

void BM_PlainFFTWEstimate4096(benchmark::State& state)
{
    plainFFTW(state, FFTW_ESTIMATE);
}
BENCHMARK(BM_PlainFFTWEstimate4096);

void BM_PlainFFTWMeasure4096(benchmark::State& state)
{
    plainFFTW(state, FFTW_MEASURE);
}
BENCHMARK(BM_PlainFFTWMeasure4096);

} // namespace

BENCHMARK_MAIN();
