// The packed real FFT and the vector routines against the discrete Fourier
// transform computed directly in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/fftw/FFTSetup.h"
#include "platform/fftw/VectorOps.h"

using namespace aurovel;

namespace {

using Signal = std::vector<float>;

struct Packed {
    // Split-complex form: N/2 real parts and N/2 imaginary parts.
    std::vector<float> real, imag;
};

Packed forward(const Signal& x)
{
    const size_t h = x.size() / 2;
    Packed p{std::vector<float>(h), std::vector<float>(h)};
    // ctoz puts even samples in real and odd samples in imag, as the VectorOps test shows; zrip
    // then transforms that pair in place.
    VectorOps::ctoz(x.data(), p.real.data(), p.imag.data(), h);
    // x.size() must be a power of two for log2OfPowerOfTwo to give a usable exponent.
    auto setup = FFTSetup::create(FFTSetup::log2OfPowerOfTwo(static_cast<int64_t>(x.size())));
    EXPECT_TRUE(setup);
    if (setup) setup->zrip(p.real.data(), p.imag.data(), FFTSetup::Direction::Forward);
    return p;
}

// X[k] = sum x[n] e^(-2 pi i k n / N), in double.
void directDft(const Signal& x, size_t k, double& re, double& im)
{
    const double n = static_cast<double>(x.size());
    re = im = 0.0;
    // Float samples are promoted to double so the reference carries no float rounding.
    for (size_t i = 0; i < x.size(); ++i) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) * static_cast<double>(i) / n;
        re += x[i] * std::cos(angle);
        im -= x[i] * std::sin(angle);
    }
}

Signal generate(size_t n, const std::function<double(size_t)>& f)
{
    Signal s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(f(i));
    return s;
}

Signal noise(size_t n, uint32_t seed)
{
    return generate(n, [&](size_t) {
        // The seed is captured by reference, so each call advances the generator; a different seed
        // gives a different sequence.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), shifted to [-0.5, 0.5).
        return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    });
}

} // namespace

TEST(PackedFFT, LayoutAndScaleMatchTwiceTheTransform)
{
    // Slot 0 holds 2 X[0] and 2 X[N/2]; slot k holds 2 X[k].
    struct Case {
        const char* name;
        std::function<double(size_t i, size_t n)> signal;
        size_t bin;          // a bin whose value is known exactly
        double re, im;       // packed value there, as a multiple of N (0: absolute)
        bool nyquist;        // the known value sits in imag[0]
    };
    const double pi = std::numbers::pi;
    // Worked values for N samples: a constant has X[0] = N, packed as 2N in real[0]; the
    // alternating signal has X[N/2] = N, packed as 2N in imag[0]; a cosine on bin 5 has X[5] =
    // N/2, packed as N; a sine on bin 5 has X[5] = -iN/2, packed as -N in imag[5]; an impulse has
    // X[k] = 1 at every bin, packed as 2.
    const Case cases[] = {
        {"impulse", [](size_t i, size_t) { return i == 0 ? 1.0 : 0.0; }, 3, 0, 0, false},
        {"constant", [](size_t, size_t) { return 1.0; }, 0, 2, 0, false},
        {"alternating", [](size_t i, size_t) { return i % 2 ? -1.0 : 1.0; }, 0, 2, 0, true},
        {"cosine on bin 5", [pi](size_t i, size_t n) { return std::cos(2 * pi * 5.0 * double(i) / double(n)); }, 5, 1, 0, false},
        {"sine on bin 5", [pi](size_t i, size_t n) { return std::sin(2 * pi * 5.0 * double(i) / double(n)); }, 5, 0, -1, false},
        {"noise", [](size_t i, size_t) { return std::sin(double(i * i % 97)) * 0.7; }, 1, 0, 0, false},
    };
    for (size_t n : {16u, 64u, 4096u}) {
        for (const Case& c : cases) {
            const Signal x = generate(n, [&](size_t i) { return c.signal(i, n); });
            const Packed p = forward(x);
            // Transform values grow with N, so the allowed error does too.
            const double tolerance = 2e-6 * double(n);
            const size_t h = n / 2;
            // Every slot (every 13th at the largest length) against the direct transform.
            const size_t stride = n > 1024 ? 13 : 1;
            for (size_t k = 0; k < h; ++k) {
                // At N = 4096 this keeps bins that are multiples of 13 plus the last 13 bins, 2035
                // to 2047.
                if (k % stride != 0 && k + stride < h) continue;
                double re, im;
                directDft(x, k, re, im);
                // Slot 0 holds two real-valued bins: DC in the real part and the Nyquist bin N/2
                // in the imaginary part.
                if (k == 0) {
                    double nre, nim;
                    directDft(x, h, nre, nim);
                    ASSERT_NEAR(p.real[0], 2 * re, tolerance) << c.name << " N=" << n << " DC";
                    ASSERT_NEAR(p.imag[0], 2 * nre, tolerance) << c.name << " N=" << n << " Nyquist";
                } else {
                    ASSERT_NEAR(p.real[k], 2 * re, tolerance) << c.name << " N=" << n << " bin " << k;
                    ASSERT_NEAR(p.imag[k], 2 * im, tolerance) << c.name << " N=" << n << " bin " << k;
                }
            }
            // A case with zero re and im has no scaled value to check here; the impulse is checked
            // in absolute terms below.
            if (c.re != 0 || c.im != 0) {
                const float got = c.nyquist ? p.imag[0] : p.real[c.bin];
                EXPECT_NEAR(got, c.re * double(n), tolerance) << c.name;
                // imag[0] belongs to the Nyquist bin, so the imaginary check applies only to bins
                // above 0.
                if (!c.nyquist && c.bin > 0) {
                    EXPECT_NEAR(p.imag[c.bin], c.im * double(n), tolerance) << c.name;
                }
            }
            if (std::string(c.name) == "impulse") {
                EXPECT_FLOAT_EQ(p.real[0], 2.0f);
                EXPECT_FLOAT_EQ(p.imag[0], 2.0f);
                EXPECT_FLOAT_EQ(p.real[c.bin], 2.0f);
            }
        }
    }
}

TEST(PackedFFT, ForwardThenInverseScalesByTwiceTheLength)
{
    for (int log2n : {1, 2, 5, 10, 12, 15}) {
        const size_t n = size_t(1) << log2n;
        const Signal x = noise(n, static_cast<uint32_t>(log2n));
        auto setup = FFTSetup::create(log2n);
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->length(), static_cast<int64_t>(n));
        std::vector<float> re(n / 2), im(n / 2);
        VectorOps::ctoz(x.data(), re.data(), im.data(), n / 2);
        setup->zrip(re.data(), im.data(), FFTSetup::Direction::Forward);
        setup->zrip(re.data(), im.data(), FFTSetup::Direction::Inverse);
        Signal y(n);
        VectorOps::ztoc(re.data(), im.data(), y.data(), n / 2);
        for (size_t i = 0; i < n; ++i) {
            // Forward then inverse returns the input times 2N, e.g. 64 times each sample at N =
            // 32.
            ASSERT_NEAR(y[i], 2.0 * double(n) * x[i], 1e-5 * double(n)) << "N=" << n << " sample " << i;
        }
    }
}

TEST(PackedFFT, LengthsOutsideTheRangeAreRefused)
{
    // Exponents of 0, below 0 or above kMaxLog2n get no setup.
    EXPECT_EQ(FFTSetup::create(0), nullptr);
    EXPECT_EQ(FFTSetup::create(-3), nullptr);
    EXPECT_EQ(FFTSetup::create(FFTSetup::kMaxLog2n + 1), nullptr);
    struct Case {
        int64_t n;
        int log2n;
    };
    // log2OfPowerOfTwo gives -1 for 0, negatives, non-powers and also for 1.
    for (const Case& c : {Case{0, -1}, Case{1, -1}, Case{2, 1}, Case{3, -1}, Case{-4, -1}, Case{4096, 12},
                          Case{4097, -1}, Case{int64_t(1) << 40, 40}}) {
        EXPECT_EQ(FFTSetup::log2OfPowerOfTwo(c.n), c.log2n) << c.n;
    }
}

TEST(PackedFFT, SetUpsOfOneLengthRunOnSeveralThreadsAtOnce)
{
    const Signal x = noise(2048, 7);
    // The single-threaded result is the reference; each thread must match it exactly, not within a
    // tolerance.
    const Packed expected = forward(x);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto setup = FFTSetup::create(11);
            std::vector<float> re(1024), im(1024);
            for (int round = 0; round < 50 && setup; ++round) {
                // zrip works in place, so the input is split again every round.
                VectorOps::ctoz(x.data(), re.data(), im.data(), 1024);
                setup->zrip(re.data(), im.data(), FFTSetup::Direction::Forward);
                if (re != expected.real || im != expected.imag) ++mismatches[static_cast<size_t>(t)];
            }
            // -1 marks a thread whose setup could not be created, so it cannot pass as zero
            // mismatches.
            if (!setup) mismatches[static_cast<size_t>(t)] = -1;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(VectorOps, ArithmeticAndSplitForms)
{
    // 1003 is odd, so any processing in groups of two or four leaves a remainder and the tail is
    // exercised too.
    const Signal a = noise(1003, 1), b = noise(1003, 2);
    Signal c(a.size());
    double dot = 0;
    for (size_t i = 0; i < a.size(); ++i) dot += double(a[i]) * b[i];
    EXPECT_NEAR(VectorOps::dotpr(a.data(), b.data(), a.size()), dot, 1e-4);
    // An empty dot product is 0.
    EXPECT_EQ(VectorOps::dotpr(a.data(), b.data(), 0), 0.0f);

    VectorOps::vmul(a.data(), b.data(), c.data(), a.size());
    // Each element of these results is a single float operation, so exact equality is expected.
    EXPECT_EQ(c[1000], a[1000] * b[1000]);
    VectorOps::vadd(a.data(), b.data(), c.data(), a.size());
    EXPECT_EQ(c[7], a[7] + b[7]);
    VectorOps::vsmul(a.data(), -2.0f, c.data(), a.size());
    EXPECT_EQ(c[1002], a[1002] * -2.0f);
    VectorOps::vsq(a.data(), c.data(), a.size());
    EXPECT_EQ(c[3], a[3] * a[3]);

    const Signal x = {1, 2, 3, 4, 5, 6};
    std::vector<float> re(3), im(3);
    VectorOps::ctoz(x.data(), re.data(), im.data(), 3);
    EXPECT_EQ(re, (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(im, (std::vector<float>{2, 4, 6}));
    Signal back(6);
    VectorOps::ztoc(re.data(), im.data(), back.data(), 3);
    EXPECT_EQ(back, x);
}

TEST(RealFFT, ForwardGivesTheTransformAndInverseScalesByTheLength)
{
    for (int log2n : {1, 2, 5, 12}) {
        const size_t n = size_t(1) << log2n;
        SCOPED_TRACE(n);
        const Signal x = noise(n, 7u + static_cast<uint32_t>(log2n));
        auto setup = FFTSetup::create(log2n);
        ASSERT_TRUE(setup);
        // forwardReal and inverseReal work on the setup's own buffers: samples() in, spectrum()
        // out, and back again.
        std::copy(x.begin(), x.end(), setup->samples());
        setup->forwardReal();
        const float* spectrum = setup->spectrum();
        const double tolerance = 1e-5 * static_cast<double>(n);
        for (size_t k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            directDft(x, k, re, im);
            // The spectrum is interleaved re, im for bins 0 to N/2, N/2 + 1 pairs, and unscaled,
            // unlike zrip's factor of 2.
            EXPECT_NEAR(spectrum[2 * k], re, tolerance) << "bin " << k;
            EXPECT_NEAR(spectrum[2 * k + 1], im, tolerance) << "bin " << k;
        }
        setup->inverseReal();
        for (size_t i = 0; i < n; ++i) {
            // The inverse scales by N rather than the 2N of zrip.
            EXPECT_NEAR(setup->samples()[i], static_cast<double>(n) * x[i], tolerance) << "sample " << i;
        }
    }
}

TEST(VectorOps, ConvolutionIsTheDotProductAtEveryOffset)
{
    // Tap counts below, at and around the vector width; output counts with and
    // without a remainder after groups of four.
    for (size_t taps : {1u, 3u, 7u, 8u, 9u, 63u, 64u, 65u}) {
        for (size_t n : {0u, 1u, 4u, 6u, 37u}) {
            SCOPED_TRACE(testing::Message() << taps << " taps, " << n << " outputs");
            // Each of n outputs needs taps samples, so the signal is n + taps - 1 long.
            const Signal signal = noise(n + taps - 1, 3), filter = noise(taps, 4);
            // One extra slot preset to 123 catches writes past the n outputs.
            Signal result(n + 1, 123.0f);
            VectorOps::conv(signal.data(), filter.data(), result.data(), n, taps);
            for (size_t j = 0; j < n; ++j) {
                double sum = 0;
                // Output j is the dot product of the filter with the signal starting at j, with
                // the filter not reversed.
                for (size_t i = 0; i < taps; ++i) sum += double(signal[j + i]) * filter[i];
                EXPECT_NEAR(result[j], sum, 1e-5) << "output " << j;
            }
            EXPECT_EQ(result[n], 123.0f);   // nothing written past the end
        }
    }
}
