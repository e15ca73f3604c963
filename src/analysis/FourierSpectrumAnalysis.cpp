/*
 * Computes the averaged magnitude spectrum of a document source's selection and remembers the
 * chosen FFT size and window type in the defaults store. The constructor loads both choices and
 * saveDefaults writes them back. process reads the selection in blocks of the FFT size, mixes each
 * block to mono with mixTracks, weights it with windowData, runs a forward real FFT, adds up the
 * bin magnitudes and scales the sum. chartPoints turns that result into (Hz, dB) pairs through
 * decibelsWithScalar. A source must be set before process can succeed.
 */
#include "analysis/FourierSpectrumAnalysis.h"

#include <algorithm>
#include <cmath>

#include "datasource/DocumentSource.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "platform/fftw/FFTSetup.h"
#include "platform/fftw/VectorOps.h"

namespace aurovel {

namespace {

const char* const kSizeKey = "audio.fourierSpectrumAnalysis.fftSize";
const char* const kWindowKey = "audio.fourierSpectrumAnalysis.fftWindowType";

} // namespace

FourierSpectrumAnalysis::FourierSpectrumAnalysis()
{
    const Defaults& defaults = Defaults::standard();
    // A stored size is snapped, not validated: a stored 3000 becomes 4096 and a stored 0 becomes
    // 512.
    if (defaults.objectExists(kSizeKey)) mFftSize = snappedFftSize(defaults.integerForKey(kSizeKey));
    if (defaults.objectExists(kWindowKey)) {
        // Clamping before the narrowing cast keeps a huge stored value from wrapping; an unknown
        // type still gets through and gives all-ones coefficients in windowData.
        mFftWindowType = static_cast<int32_t>(std::clamp<int64_t>(defaults.integerForKey(kWindowKey), INT32_MIN, INT32_MAX));
    }
}

bool FourierSpectrumAnalysis::setFftSize(int64_t size, std::string* error)
{
    // Within the range, a size is accepted only if log2OfPowerOfTwo does not report it as
    // negative.
    if (size < kMinimumFftSize || size > kMaximumFftSize || FFTSetup::log2OfPowerOfTwo(size) < 0) {
        if (error) {
            *error = "the FFT size must be 512, 1024, 2048 or 4096, not " + std::to_string(size);
        }
        return false;
    }
    mFftSize = static_cast<int32_t>(size);
    return true;
}

int32_t FourierSpectrumAnalysis::snappedFftSize(int64_t size)
{
    if (size <= 512) return 512;
    if (size <= 1024) return 1024;
    if (size <= 2048) return 2048;
    return 4096;
}

void FourierSpectrumAnalysis::saveDefaults() const
{
    Defaults& defaults = Defaults::standard();
    defaults.setInteger(kSizeKey, mFftSize);
    defaults.setInteger(kWindowKey, mFftWindowType);
}

std::vector<float> FourierSpectrumAnalysis::windowData(int32_t type, int64_t n)
{
    std::vector<float> w;
    if (n <= 0) return w;
    w.assign(static_cast<size_t>(n), 1.0f);
    // Starting from all ones lets n == 1 return a single 1 without dividing by last, which would
    // be zero.
    if (n == 1) return w;
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kFourPi = 12.566370614359172;
    const auto last = static_cast<float>(n - 1);
    for (int64_t i = 0; i < n; ++i) {
        // x runs from 0 to 1 inclusive, so the window is symmetric. Hanning with n = 5 gives x =
        // 0, 0.25, 0.5, 0.75, 1 and v = 0, 0.5, 1, 0.5, 0.
        const double x = static_cast<double>(static_cast<float>(i) / last);
        double v = 1.0;
        switch (type) {
        case kHanning: v = 0.5 - 0.5 * std::cos(kTwoPi * x); break;
        case kHamming: v = 0.54 - 0.46 * std::cos(kTwoPi * x); break;
        case kBlackman: v = 0.42 - 0.5 * std::cos(kTwoPi * x) + 0.08 * std::cos(kFourPi * x); break;
        default: break;
        }
        w[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return w;
}

void FourierSpectrumAnalysis::mixTracks(const TrackData& tracks, std::vector<float>& mono)
{
    if (tracks.size() == 1) {
        mono = tracks[0];
        return;
    }
    size_t longest = 0;
    for (const auto& t : tracks) longest = std::max(longest, t.size());
    mono.assign(longest, 0.0f);
    // Each track is added over its own length, so a shorter track adds nothing past its end.
    // Dividing by the track count averages them: tracks of 0.5 and 0.3 give 0.4.
    for (const auto& t : tracks) VectorOps::vadd(mono.data(), t.data(), mono.data(), t.size());
    if (tracks.size() > 1) VectorOps::vsmul(mono.data(), 1.0f / static_cast<float>(tracks.size()), mono.data(), longest);
}

float FourierSpectrumAnalysis::decibelsWithScalar(float x)
{
    // Exact zero would make log10 return minus infinity, so it gets a fixed floor instead.
    if (x == 0.0f) return -200.0f;
    return static_cast<float>(20.0 * std::log10(std::fabs(static_cast<double>(x))));
}

bool FourierSpectrumAnalysis::process(std::vector<float>& result, ProgressSheet* progress)
{
    result.clear();
    if (!mSource) {
        Log::write("FourierSpectrumAnalysis process: no source");
        return false;
    }
    // The mark is rewound so that every run reads the selection from its start.
    mSource->setMark(mSource->start());
    const int32_t n = mFftSize;
    const int log2n = FFTSetup::log2OfPowerOfTwo(n);
    const auto h = static_cast<size_t>(n / 2);
    std::unique_ptr<FFTSetup> setup = log2n > 0 ? FFTSetup::create(log2n) : nullptr;
    if (!setup) {
        Log::write("FourierSpectrumAnalysis process: couldn't allocate memory");
        return false;
    }
    const int64_t total = mSource->selectionNumFrames();
    if (total <= 0) return true;

    // The n real samples go into h split complex pairs. block and sum hold h + 1 bins, from 0 Hz
    // up to half the rate.
    std::vector<float> real(h), imag(h), block(h + 1), sum(h + 1, 0.0f), mono;
    const std::vector<float> window = windowDataWithLength(n);
    int64_t remaining = total;
    int64_t done = 0;
    int64_t blocks = 0;
    while (remaining > 0) {
        const auto len = static_cast<int32_t>(std::min<int64_t>(remaining, n));
        const TrackData* data = mSource->requestDataWithNumFrames(len);
        if (!data || data->empty()) break;
        mixTracks(*data, mono);
        mono.resize(static_cast<size_t>(n), 0.0f);   // a short last block is padded with silence
        if (mFftWindowType != kRectangular) {
            // A short last block gets a window of its own length, so the taper covers only the
            // real samples. With 600 frames and n = 512, the second block has len 88 and gets an
            // 88-point window.
            const std::vector<float> shortWindow = len < n ? windowDataWithLength(len) : std::vector<float>();
            const std::vector<float>& w = len < n ? shortWindow : window;
            VectorOps::vmul(mono.data(), w.data(), mono.data(), static_cast<size_t>(len));
        }
        VectorOps::ctoz(mono.data(), real.data(), imag.data(), h);
        setup->zrip(real.data(), imag.data(), FFTSetup::Direction::Forward);
        // After the packed transform, real[0] holds the 0 Hz term and imag[0] the half-rate term;
        // the other bins are complex.
        block[0] = std::fabs(real[0]);
        block[h] = std::fabs(imag[0]);
        for (size_t k = 1; k < h; ++k) block[k] = std::sqrt(real[k] * real[k] + imag[k] * imag[k]);
        VectorOps::vadd(sum.data(), block.data(), sum.data(), h + 1);
        ++blocks;
        remaining -= len;
        done += len;
        if (progress) {
            progress->setProgressValue(static_cast<double>(done) / static_cast<double>(total));
            // A cancel comes after the current block is added, so the scaling averages every block
            // read so far.
            if (progress->isCancelled()) break;
        }
    }
    if (blocks == 0) return true;
    // The factor 2 makes up for the lower mean gain of the tapered windows. Rectangular with n =
    // 512 and 3 blocks scales by 1/1536.
    const double c = mFftWindowType == kRectangular ? 1.0 : 2.0;
    const auto scale = static_cast<float>(c / (static_cast<double>(blocks) * static_cast<double>(n)));
    VectorOps::vsmul(sum.data(), scale, sum.data(), h + 1);
    result = std::move(sum);
    return true;
}

FourierSpectrumAnalysis::ChartPoints FourierSpectrumAnalysis::chartPoints(const std::vector<float>& result,
                                                                           double sampleRate)
{
    ChartPoints points;
    if (result.empty()) return points;
    const size_t m = result.size() - 1;
    points.emplace_back(0.01f, decibelsWithScalar(result[0]));
    // spacing is rate / n. At 44100 Hz with 513 values, m = 512 and bins lie about 43.07 Hz apart.
    // A one-value result gets spacing 0 and only the bin-0 point.
    const float spacing = m > 0 ? static_cast<float>(sampleRate) / static_cast<float>(2 * m) : 0.0f;
    for (size_t i = 1; i <= m; ++i) points.emplace_back(static_cast<float>(i) * spacing, decibelsWithScalar(result[i]));
    return points;
}

} // namespace aurovel
