#include "platform/fftw/FFTSetup.h"

#include <fftw3.h>

#include <map>
#include <mutex>

#include "foundation/Log.h"

namespace aurovel {

// The plans of one length, all out of place: real to half-complex and back, and
// real to complex and back (the library's vectorised real transforms).
struct FFTSetup::Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    fftwf_plan realForward = nullptr;
    fftwf_plan realInverse = nullptr;
};

namespace {

// The library's planner is not thread-safe: every plan is made under this lock.
// Executing a plan on arrays of the same alignment is safe from any thread.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Plans by estimate: made in microseconds, so the first use of a length (in every
// run of the command-line tool) does not stall, and the same input always gives
// the same output. bench/fft_bench compares it with a measured plan.
constexpr unsigned kPlannerFlags = FFTW_ESTIMATE;

} // namespace

int FFTSetup::log2OfPowerOfTwo(int64_t n)
{
    if (n < 2 || (n & (n - 1)) != 0) return -1;
    int log2n = 0;
    while ((int64_t(1) << log2n) < n) ++log2n;
    return log2n;
}

std::unique_ptr<FFTSetup> FFTSetup::create(int log2n)
{
    if (log2n < 1 || log2n > kMaxLog2n) {
        Log::format("FFTSetup: no transform of length 2^%d", log2n);
        return nullptr;
    }
    const Plans* plans = nullptr;
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        // Plans live as long as the process (the table is never destroyed, so no
        // exit-time destructor races a late user): set-ups of every run share them.
        static auto* const cache = new std::map<int, Plans>;
        auto it = cache->find(log2n);
        if (it == cache->end()) {
            const int n = 1 << log2n;
            float* a = fftwf_alloc_real(static_cast<size_t>(n));
            float* b = fftwf_alloc_real(static_cast<size_t>(n) + 2);
            if (!a || !b) {
                fftwf_free(a);
                fftwf_free(b);
                Log::format("FFTSetup: out of memory for a transform of length %d", n);
                return nullptr;
            }
            Plans made;
            made.forward = fftwf_plan_r2r_1d(n, a, b, FFTW_R2HC, kPlannerFlags);
            made.inverse = fftwf_plan_r2r_1d(n, b, a, FFTW_HC2R, kPlannerFlags);
            auto* spectrum = reinterpret_cast<fftwf_complex*>(b);
            made.realForward = fftwf_plan_dft_r2c_1d(n, a, spectrum, kPlannerFlags);
            made.realInverse = fftwf_plan_dft_c2r_1d(n, spectrum, a, kPlannerFlags);
            fftwf_free(a);
            fftwf_free(b);
            if (!made.forward || !made.inverse || !made.realForward || !made.realInverse) {
                for (fftwf_plan plan : {made.forward, made.inverse, made.realForward, made.realInverse}) {
                    if (plan) fftwf_destroy_plan(plan);
                }
                Log::format("FFTSetup: cannot plan a transform of length %d", n);
                return nullptr;
            }
            it = cache->emplace(log2n, made).first;
        }
        plans = &it->second;
    }
    std::unique_ptr<FFTSetup> setup(new FFTSetup(log2n, plans));
    if (!setup->mTime || !setup->mSpectrum) {
        Log::format("FFTSetup: out of memory for a transform of length %lld", static_cast<long long>(setup->mLength));
        return nullptr;
    }
    return setup;
}

FFTSetup::FFTSetup(int log2n, const Plans* plans)
    : mLog2n(log2n), mLength(int64_t(1) << log2n), mPlans(plans),
      mTime(fftwf_alloc_real(static_cast<size_t>(mLength))), mSpectrum(fftwf_alloc_real(static_cast<size_t>(mLength) + 2))
{
}

FFTSetup::~FFTSetup()
{
    fftwf_free(mTime);
    fftwf_free(mSpectrum);
}

void FFTSetup::forwardReal()
{
    fftwf_execute_dft_r2c(mPlans->realForward, mTime, reinterpret_cast<fftwf_complex*>(mSpectrum));
}

void FFTSetup::inverseReal()
{
    fftwf_execute_dft_c2r(mPlans->realInverse, reinterpret_cast<fftwf_complex*>(mSpectrum), mTime);
}

void FFTSetup::zrip(float* real, float* imag, Direction direction)
{
    const size_t n = static_cast<size_t>(mLength);
    const size_t h = n / 2;
    if (direction == Direction::Forward) {
        for (size_t j = 0; j < h; ++j) {
            mTime[2 * j] = real[j];
            mTime[2 * j + 1] = imag[j];
        }
        fftwf_execute_r2r(mPlans->forward, mTime, mSpectrum);
        // Half-complex order: r0, r1 ... r(N/2), i(N/2 - 1) ... i1.
        real[0] = 2.0f * mSpectrum[0];
        imag[0] = 2.0f * mSpectrum[h];
        for (size_t k = 1; k < h; ++k) {
            real[k] = 2.0f * mSpectrum[k];
            imag[k] = 2.0f * mSpectrum[n - k];
        }
    } else {
        mSpectrum[0] = real[0];
        mSpectrum[h] = imag[0];
        for (size_t k = 1; k < h; ++k) {
            mSpectrum[k] = real[k];
            mSpectrum[n - k] = imag[k];
        }
        fftwf_execute_r2r(mPlans->inverse, mSpectrum, mTime);
        for (size_t j = 0; j < h; ++j) {
            real[j] = mTime[2 * j];
            imag[j] = mTime[2 * j + 1];
        }
    }
}

} // namespace aurovel
