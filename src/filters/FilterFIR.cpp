/*
 * Filters every track with a table of FIR taps, plus helpers to design the taps, check a cutoff
 * and chart a response. processingWillBegin() widens the source around the selection and primes a
 * delay line of m frames per track. requestDataWithNumFrames() then convolves each block from the
 * base filter with the taps, using the delay line as history, and stores the newest m inputs back
 * into it. performWithController() refuses to run when settingsProblem() reports something.
 */
#include "filters/FilterFIR.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "datasource/DocumentSource.h"
#include "foundation/Log.h"
#include "platform/fftw/VectorOps.h"

namespace aurovel {

FilterFIR::FilterFIR(const FilterDescription& description, const std::string& name) : Filter(description, name) {}

FilterFIR::~FilterFIR() = default;

void FilterFIR::setCoefficients(std::shared_ptr<const Coefficients> coefficients)
{
    // Only the table is replaced. The zero-padded copy is rebuilt at the next block, because
    // requestDataWithNumFrames compares table pointers.
    mCoefficients = std::move(coefficients);
}

std::string FilterFIR::settingsProblem(double) const
{
    return {};
}

Filter::Outcome FilterFIR::performWithController(FilterController& controller, std::string* error)
{
    // Settings are only checked when a source exists. A non-empty problem is logged and returned,
    // and the run fails without touching the document.
    const std::string problem = source() ? settingsProblem(sampleRate()) : std::string();
    if (!problem.empty()) {
        Log::format("%s: %s", className().c_str(), problem.c_str());
        if (error) *error = problem;
        return Outcome::Failed;
    }
    return Filter::performWithController(controller, error);
}

void FilterFIR::processingWillBegin()
{
    mBuffers.clear();
    const std::shared_ptr<DocumentSource>& src = source();
    const size_t m = mCoefficients ? mCoefficients->size() : 0;
    // Without taps, mBuffers stays empty, so requestDataWithNumFrames hands the base filter's data
    // back unchanged.
    if (!src || m == 0) {
        Filter::processingWillBegin();
        return;
    }
    const auto taps = static_cast<int64_t>(m);
    const int64_t half = taps / 2;
    const int64_t start = src->selectionStartOffset();
    const int64_t end = start + std::max<int64_t>(0, src->selectionNumFrames());
    // For example, with m = 5 and a 100-frame selection, this reads from start - 3 to end + 2,
    // which is 105 frames. The primer takes 5, and its oldest frame is never used by the
    // convolution, so the blocks that follow total exactly 100 frames.
    src->setMark(start - half - 1);
    src->setLimit(end + (taps - half - 1));
    const TrackData* primer = src->requestDataWithNumFrames(static_cast<int32_t>(taps));
    // Tracks that the primer did not fill keep zeros as their history.
    mBuffers.assign(static_cast<size_t>(std::max(0, numTracks())), std::vector<float>(m, 0.0f));
    for (size_t t = 0; primer && t < mBuffers.size() && t < primer->size(); ++t) {
        std::copy_n((*primer)[t].begin(), std::min(m, (*primer)[t].size()), mBuffers[t].begin());
    }
}

TrackData* FilterFIR::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data || mBuffers.empty() || !mCoefficients) return data;
    const Coefficients& h = *mCoefficients;
    const size_t m = h.size();
    // The taps are rounded up to a multiple of 8 with zero taps in front. For example, m = 5 gives
    // padded = 8 and lead = 3.
    const size_t padded = (m + 7) / 8 * 8;
    if (mPaddedTapsSource != mCoefficients) {
        mPaddedTapsSource = mCoefficients;
        mPaddedTaps.assign(padded - m, 0.0f);
        mPaddedTaps.insert(mPaddedTaps.end(), h.begin(), h.end());
    }
    const size_t lead = padded - m;
    for (size_t t = 0; t < data->size() && t < mBuffers.size(); ++t) {
        std::vector<float>& block = (*data)[t];
        std::vector<float>& line = mBuffers[t];
        // A track primed for a table of a different length is passed through unfiltered.
        if (line.size() != m) continue;
        const size_t n = block.size();
        // Zeros for the padding taps, the delay line without its oldest sample, then
        // the block: output j is the dot product of the taps with the samples ending
        // at input j.
        mWork.resize(lead + m - 1 + n);
        std::fill_n(mWork.begin(), lead, 0.0f);
        std::copy(line.begin() + 1, line.end(), mWork.begin() + static_cast<std::ptrdiff_t>(lead));
        std::copy(block.begin(), block.end(), mWork.begin() + static_cast<std::ptrdiff_t>(lead + m - 1));
        VectorOps::conv(mWork.data(), mPaddedTaps.data(), block.data(), n, padded);
        // The delay line becomes the last m samples of the history followed by the block, that is,
        // the newest m inputs. An empty block leaves it unchanged.
        if (n > 0) std::copy_n(mWork.begin() + static_cast<std::ptrdiff_t>(lead + n - 1), m, line.begin());
    }
    return data;
}

std::vector<std::complex<float>> FilterFIR::fourierTransform(const std::vector<float>& x, int padding)
{
    std::vector<std::complex<float>> bins;
    // Empty taps or a padding of 0 or less give no bins.
    if (x.empty() || padding <= 0) return bins;
    // This is a direct DFT of `x` zero-padded to n points, keeping only the first n / 2 bins. For
    // example, 5 taps with padding 16 give n = 80 and 40 bins, bin j lying at j / 80 of the rate.
    const size_t n = x.size() * static_cast<size_t>(padding);
    bins.resize(n / 2);
    for (size_t j = 0; j < n / 2; ++j) {
        const double fraction = static_cast<double>(static_cast<float>(j) / static_cast<float>(n));
        float re = 0.0f, im = 0.0f;
        for (size_t i = 0; i < x.size(); ++i) {
            const double angle = static_cast<double>(i) * 2.0 * std::numbers::pi * fraction;
            re += x[i] * static_cast<float>(std::cos(angle));
            im -= x[i] * static_cast<float>(std::sin(angle));
        }
        bins[j] = {re, im};
    }
    return bins;
}

FilterFIR::ChartPoints FilterFIR::responseCurve(const Coefficients& taps, double sampleRate)
{
    ChartPoints points;
    const size_t m = taps.size();
    // Fewer than three taps give an empty curve.
    if (m < 3) return points;
    const std::vector<std::complex<float>> bins = fourierTransform(taps, 16);
    points.reserve(bins.size());
    for (size_t j = 0; j < bins.size(); ++j) {
        // Bins are spaced rate / (16 m) apart. For example, 101 taps at 44100 Hz are about 27.3 Hz
        // apart.
        float x = static_cast<float>(static_cast<double>(j) * sampleRate / static_cast<double>(16 * m));
        // This keeps the first point's frequency above zero.
        if (x == 0.0f) x = 0.01f;
        const float magnitude = std::abs(bins[j]);
        // A zero magnitude is charted at -200 dB rather than minus infinity.
        const float y = magnitude > 0.0f ? static_cast<float>(20.0 * std::log10(static_cast<double>(magnitude))) : -200.0f;
        points.emplace_back(x, y);
    }
    return points;
}

int32_t FilterFIR::tapCountForSteepness(double steepness)
{
    // For example, 2.7 gives 3, 64.9 gives 64, and anything above 10^6 gives 10^6.
    if (!(steepness >= 1.0)) return 0;   // NaN too
    const double taps = std::min(std::trunc(steepness), 1.0e6);
    return std::max(3, static_cast<int32_t>(taps));
}

void FilterFIR::fillWindowedSinc(Coefficients& data, float bandwidth, bool alternate)
{
    const auto m = static_cast<int32_t>(data.size());
    if (m <= 0) return;
    const auto mf = static_cast<float>(m);
    for (int32_t i = 0; i < m; ++i) {
        // The centre tap sits at m / 2, which for an even m is one place right of the middle.
        const int32_t offset = i - m / 2;
        const auto k = static_cast<float>(offset);
        double c = 0.0;
        if (offset == 0) {
            // The centre uses the limit of sin(t b) / (m sin t) as t goes to 0, which is b / m.
            c = bandwidth / mf;
        } else {
            const auto t = static_cast<float>(static_cast<double>(k) * std::numbers::pi / static_cast<double>(m));
            const auto tb = static_cast<float>(t * bandwidth);
            c = std::sin(static_cast<double>(tb)) / (std::sin(static_cast<double>(t)) * m);
        }
        float coefficient = static_cast<float>(c);
        // Negating the odd offsets from the centre shifts the response by half the sample rate,
        // turning a low-pass shape into a high-pass one.
        if (alternate && (offset & 1) != 0) coefficient = -coefficient;
        // The window spans i / (m - 1) from 0 to 1. A single tap is placed at the window's middle.
        const float position = m > 1 ? static_cast<float>(i) / static_cast<float>(m - 1) : 0.5f;
        data[static_cast<size_t>(i)] = coefficient * blackmanWindowAtPosition(position);
    }
}

std::string FilterFIR::cutoffProblem(double frequency, double sampleRate)
{
    char text[160];
    // The rate is checked first, so a bad rate is reported even when the frequency is also bad.
    // NaN fails the `> 0.0` test.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return "the sound has no usable sample rate";
    if (!(frequency > 0.0) || !std::isfinite(frequency)) {
        std::snprintf(text, sizeof text, "the cut-off frequency must be above 0 Hz, not %g Hz", frequency);
        return text;
    }
    // Exactly half the sample rate is still accepted. An empty answer means the cutoff can be
    // used.
    if (frequency > sampleRate / 2.0) {
        std::snprintf(text, sizeof text,
                      "the cut-off frequency %g Hz lies above half the sample rate (%g Hz at %g Hz)", frequency,
                      sampleRate / 2.0, sampleRate);
        return text;
    }
    return {};
}

} // namespace aurovel
