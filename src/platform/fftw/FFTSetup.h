#pragma once
// The packed real FFT of one power-of-two length N, on split-complex data.
//
// Layout. N real samples are held as N/2 complex pairs in two arrays of N/2
// floats: real[j] = x[2j], imag[j] = x[2j + 1] (see VectorOps::ctoz). The
// forward transform replaces them, in place, by the spectrum in packed form:
//   real[0] = 2 X[0]        (0 Hz)
//   imag[0] = 2 X[N/2]      (half the sample rate)
//   real[k] + i imag[k] = 2 X[k]   for k = 1 ... N/2 - 1
// where X[k] = sum over n of x[n] e^(-2 pi i k n / N). The inverse takes that
// packed form back to samples in split form without normalising, so a forward
// transform followed by the inverse multiplies the signal by 2N.
//
// Plans are made once per length for the whole process (under one lock) and
// shared; each set-up owns its scratch buffers, allocated when it is made, so
// transforms allocate nothing and one set-up may be used by one thread at a time
// (several set-ups of the same length may run at once on different threads).
#include <cstdint>
#include <memory>

namespace aurovel {

class FFTSetup {
public:
    enum class Direction { Forward, Inverse };

    // Lengths from 2^1 to 2^kMaxLog2n.
    static constexpr int kMaxLog2n = 24;

    // A set-up for length 2^log2n, or null (logged) for a length outside the range
    // or when the library cannot plan it.
    static std::unique_ptr<FFTSetup> create(int log2n);
    ~FFTSetup();
    FFTSetup(const FFTSetup&) = delete;
    FFTSetup& operator=(const FFTSetup&) = delete;

    int log2n() const { return mLog2n; }
    int64_t length() const { return mLength; }

    // In place on N/2 floats of each of `real` and `imag`, as described above.
    void zrip(float* real, float* imag, Direction direction);

    // The plain real transform on the set-up's own aligned buffers, with no
    // repacking: forwardReal() takes the N samples in samples() to the N/2 + 1
    // values X[0] ... X[N/2] in spectrum(), interleaved (real, imaginary);
    // inverseReal() takes spectrum() back to samples() without normalising (a round
    // trip multiplies by N) and leaves spectrum() undefined.
    float* samples() { return mTime; }
    float* spectrum() { return mSpectrum; }
    void forwardReal();
    void inverseReal();

    // log2 of `n` when it is a power of two of at least 2, else -1.
    static int log2OfPowerOfTwo(int64_t n);

private:
    struct Plans;
    FFTSetup(int log2n, const Plans* plans);

    int mLog2n;
    int64_t mLength;
    const Plans* mPlans;   // shared, never freed before the process ends
    float* mTime = nullptr;
    float* mSpectrum = nullptr;
};

} // namespace aurovel
