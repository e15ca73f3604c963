/*
 * Filters audio with short windowed transforms whose halves overlap. processingWillBegin() builds
 * the factors, creates the transform setup and widens the source by half a window on each side. It
 * then reads one full window and stores it, windowed but unfiltered, as the accumulator. After
 * that, requestDataWithNumFrames() hands out the accumulator's finished half and refills it half a
 * window at a time: it slides the input, reads h fresh frames and overlap-adds one filtered
 * window. If priming fails, mReady stays false and every request falls through to Filter, so the
 * selection passes unchanged.
 */
#include "filters/FilterFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "datasource/DocumentSource.h"
#include "foundation/Log.h"
#include "platform/fftw/FFTSetup.h"
#include "platform/fftw/VectorOps.h"

namespace aurovel {

FilterFFT::FilterFFT(const FilterDescription& description, const std::string& name) : Filter(description, name) {}

FilterFFT::~FilterFFT() = default;

void FilterFFT::setFFTSize(int32_t size)
{
    // This doubles from 4 until the size is reached or the maximum is hit. For example, 1000
    // becomes 1024, anything up to 4 gives 4, and anything larger than 2^18 gives 2^18.
    int32_t n = kMinimumFFTSize;
    while (n < size && n < kMaximumFFTSize) n *= 2;
    mFFTSize = n;
}

void FilterFFT::setFFTSizeForMinimumFrequency(float frequency)
{
    const float size = fftSizeForMinimumFrequency(frequency);
    // Clamping in float before the integer cast keeps huge values from overflowing. An invalid
    // frequency gives 0 here, which setFFTSize turns into the minimum of 4.
    setFFTSize(static_cast<int32_t>(std::clamp(size, 0.0f, static_cast<float>(kMaximumFFTSize))));
}

void FilterFFT::setFrequencyFactors(std::shared_ptr<const FrequencyFactors> factors)
{
    // The whole table is replaced. Processing picks it up at its next refill, because
    // updateSpectrumGains compares table pointers.
    mFrequencyFactors.store(std::move(factors));
}

float FilterFFT::fftSizeForMinimumFrequency(float frequency, double sampleRate)
{
    const auto rate = static_cast<float>(sampleRate);
    // The negated comparisons also reject NaN.
    if (!std::isfinite(frequency) || !std::isfinite(rate) || !(frequency > 0.0f) || !(rate > 0.0f)) return 0.0f;
    // For example, 44100 / 20 Hz = 2205, log2 is about 11.1, and the ceiling of 12 gives 4096, a
    // bin spacing of about 10.8 Hz.
    return std::exp2(std::ceil(std::log2(rate / frequency)));
}

void FilterFFT::setUpFrequencyData(FrequencyFactors& data, int64_t lowerStep, float lowerLevel, int64_t upperStep,
                                   float upperLevel)
{
    // An inverted range is logged and `data` is left untouched.
    if (upperStep < lowerStep) {
        Log::write("FilterFFT setFrequencyData:withLowerStep:lowerLevel:upperStep:upperLevel: lowerStep greater than "
                   "upperStep.");
        return;
    }
    const auto count = static_cast<int64_t>(data.size());
    // Only bins inside `data` are written, but the curve still spans the full lowerStep ...
    // upperStep, so clipped bins keep their place on it.
    const int64_t first = std::max<int64_t>(lowerStep, 0);
    const int64_t last = std::min<int64_t>(upperStep, count - 1);
    const float span = static_cast<float>(upperStep - lowerStep);
    for (int64_t i = first; i <= last; ++i) {
        // Equal steps would divide by zero, so they set u to 0 instead, and that single bin gets
        // lowerLevel.
        const float u = upperStep == lowerStep ? 0.0f : static_cast<float>(i - lowerStep) / span;
        const auto c = static_cast<float>(std::cos(static_cast<double>(u) * std::numbers::pi));
        // This is a raised-cosine blend: u = 0 gives lowerLevel, u = 1 gives upperLevel, and
        // halfway gives the mean. For example, 0 and -12 dB give -6 dB.
        const float level = lowerLevel + ((1.0f - c) / 2.0f) * (upperLevel - lowerLevel);
        data[static_cast<size_t>(i)] = static_cast<float>(factorWithDecibels(static_cast<double>(level)));
    }
}

float FilterFFT::hanningWindowAtPosition(float x)
{
    // x = 0 gives 0 and x = 0.5 gives 1.
    return static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(x)));
}

// The base installs nothing, so frequencyFactors() stays as it was.
void FilterFFT::setUpFactors() {}

void FilterFFT::setUpFactorsIfSettingsChanged()
{
    auto settings = parameterValues();
    // The snapshots are compared as pointers, so a rebuild happens only when parameterValues()
    // yields a different snapshot from the one the factors were built from.
    if (settings == mFactorSettings) return;
    mFactorSettings = std::move(settings);
    setUpFactors();
}

void FilterFFT::processingWillBegin()
{
    Filter::processingWillBegin();
    // These are reset first so that an early return leaves the filter in pass-through mode with no
    // stale buffers.
    mReady = false;
    mInputData.clear();
    mOutputData.clear();
    mOutputRemain = 0;
    const std::shared_ptr<DocumentSource>& src = source();
    if (!src) return;

    setFFTSize(mFFTSize);
    const int32_t n = mFFTSize;
    const int32_t h = n / 2;
    const auto un = static_cast<size_t>(n);
    const int32_t tracks = numTracks();
    // The settings are recorded before the build so the first request does not rebuild the factors
    // again.
    mFactorSettings = parameterValues();
    setUpFactors();

    // Half a window before and after the selection; frames outside the document read as silence.
    const int64_t start = src->start();
    // A negative frame count is treated as an empty selection.
    const int64_t end = start + std::max<int64_t>(0, src->selectionNumFrames());
    // Whatever goes wrong below, the run passes the selection through unchanged
    // rather than answering nothing (which would cut it out of the document).
    const auto passThrough = [&] {
        src->setMark(start);
        src->setLimit(end);
    };
    // No transform setup means the selection is passed through unfiltered.
    mFFTSetup = FFTSetup::create(FFTSetup::log2OfPowerOfTwo(n));
    if (!mFFTSetup) return passThrough();
    // For example, with n = 1024 (h = 512) and start = 1000, reading begins at 488 and the limit
    // is end + 512.
    src->setMark(start - h);
    src->setLimit(end + h);
    // The first window covers [start - h, start + h). A short read is zero-padded below.
    const TrackData* first = src->requestDataWithNumFrames(n);
    if (!first || static_cast<int32_t>(first->size()) != tracks) {
        Log::write("FilterFFT processingWillBegin: source data does not have expected number of tracks");
        return passThrough();
    }

    mSpectrumGains.clear();
    mSpectrumGainsSource.reset();
    // The periodic Hann window: copies overlapped by half sum to exactly 1.
    mWindowFactors.resize(un);
    // Positions are i / n rather than i / (n - 1), which makes this the periodic form.
    for (size_t i = 0; i < un; ++i) {
        mWindowFactors[i] = hanningWindowAtPosition(static_cast<float>(static_cast<double>(i) / static_cast<double>(n)));
    }

    mInputData.assign(static_cast<size_t>(tracks), std::vector<float>(un, 0.0f));
    mOutputData.assign(static_cast<size_t>(tracks), std::vector<float>(un, 0.0f));
    for (size_t t = 0; t < static_cast<size_t>(tracks); ++t) {
        const std::vector<float>& read = (*first)[t];
        std::copy_n(read.begin(), std::min(read.size(), un), mInputData[t].begin());
        // The accumulator starts as the windowed but unfiltered first window. This is the source
        // of the cross-fade over the first half window.
        VectorOps::vmul(mWindowFactors.data(), mInputData[t].data(), mOutputData[t].data(), un);
    }
    mAnswer.assign(static_cast<size_t>(tracks), {});
    // Setting the offset to h makes the first request refill before it hands out any frames.
    mOutputOffset = h;
    // Output is capped at exactly the selection's length.
    mOutputRemain = end - start;
    mReady = true;
}

void FilterFFT::refillOutputBuffers()
{
    const int32_t h = mFFTSize / 2;
    const auto uh = static_cast<size_t>(h);
    const size_t tracks = mInputData.size();
    const std::shared_ptr<DocumentSource>& src = source();
    // Each refill reads only the half window that the slide makes room for.
    const TrackData* data = src ? src->requestDataWithNumFrames(h) : nullptr;
    // No answer means the document has ended: the rest of the window is silence.
    if (data && data->size() < tracks) {
        // With too few tracks both buffers are left unchanged.
        Log::write("FilterFFT refillOuptutBuffers: Number of tracks in source data is incorrect.");
        return;
    }
    // This runs once per refill, so every track of one half window uses the same gains.
    updateSpectrumGains();
    for (size_t t = 0; t < tracks; ++t) {
        std::vector<float>& input = mInputData[t];
        std::vector<float>& output = mOutputData[t];
        // The window slides by half: the old second half becomes the first half.
        std::memmove(input.data(), input.data() + uh, uh * sizeof(float));
        size_t fresh = 0;
        if (data) {
            const std::vector<float>& read = (*data)[t];
            fresh = std::min(read.size(), uh);
            std::copy_n(read.begin(), fresh, input.begin() + h);
        }
        // Frames missing from a short or absent read become silence.
        std::fill(input.begin() + h + static_cast<std::ptrdiff_t>(fresh), input.end(), 0.0f);
        filterWithInput(input, output);
    }
}

void FilterFFT::updateSpectrumGains()
{
    std::shared_ptr<const FrequencyFactors> factors = frequencyFactors();
    // The cache is keyed on table identity, so an unchanged pointer keeps the current gains.
    if (factors == mSpectrumGainsSource) return;
    mSpectrumGainsSource = factors;
    mSpectrumGains.clear();
    if (!factors) return;
    const auto n = static_cast<size_t>(mFFTSize);
    const size_t h = n / 2;
    // A table shorter than h + 1 leaves the gains empty, so audio passes unfiltered. Because the
    // source pointer is already recorded, the message is not logged again at each refill.
    if (factors->size() < h + 1) {
        Log::write("FilterFFT applyEffectToFrequencyData: mFrequencyFactors is too small.");
        return;
    }
    // For example, with n = 1024 a factor of 2 is stored as 2 / 1024.
    const float scale = 1.0f / static_cast<float>(n);
    // The array holds h + 1 interleaved complex pairs, each bin's gain applied to both its real
    // and imaginary part.
    mSpectrumGains.resize(2 * (h + 1));
    for (size_t k = 0; k <= h; ++k) {
        const float gain = (*factors)[k] * scale;
        mSpectrumGains[2 * k] = gain;
        mSpectrumGains[2 * k + 1] = gain;
    }
}

void FilterFFT::filterWithInput(const std::vector<float>& input, std::vector<float>& output)
{
    const auto n = static_cast<size_t>(mFFTSize);
    // An input that is too short is logged and the accumulator is left as it was.
    if (input.size() < n) {
        Log::write("FilterFFT filterWithInput:output: Input buffer is too small.");
        return;
    }
    if (output.size() < n) {
        Log::write("FilterFFT filterWithInput:output: Output buffer is too small.");
        output.resize(n, 0.0f);
    }
    float* samples = mFFTSetup->samples();
    // The window is applied into the transform's own buffer, leaving `input` intact for the next
    // slide.
    VectorOps::vmul(mWindowFactors.data(), input.data(), samples, n);
    // Without gains the transform and its inverse would give the windowed input back.
    if (!mSpectrumGains.empty()) {
        mFFTSetup->forwardReal();
        float* spectrum = mFFTSetup->spectrum();
        VectorOps::vmul(spectrum, mSpectrumGains.data(), spectrum, mSpectrumGains.size());
        mFFTSetup->inverseReal();
    }
    // The accumulator moves on by half a window: its second half plus the first
    // half of this window, then the second half of this window alone.
    const size_t h = n / 2;
    VectorOps::vadd(output.data() + h, samples, output.data(), h);
    std::memcpy(output.data() + h, samples + h, h * sizeof(float));
}

TrackData* FilterFFT::requestDataWithNumFrames(int32_t numFrames)
{
    // Before a successful priming, or after a failed one, the base filter answers.
    if (!mReady) return Filter::requestDataWithNumFrames(numFrames);
    // Null ends the run once the selection's length has been handed out.
    if (mOutputRemain <= 0 || numFrames <= 0) return nullptr;
    // The settings are checked on every request, so a running preview follows the controls.
    setUpFactorsIfSettingsChanged();
    const int32_t h = mFFTSize / 2;
    // For example, a request for 4096 frames with h = 512 and enough frames remaining triggers
    // eight refills.
    int64_t remaining = std::min<int64_t>(numFrames, mOutputRemain);
    for (auto& buffer : mAnswer) buffer.clear();
    while (remaining > 0) {
        if (mOutputOffset >= h) {
            refillOutputBuffers();
            mOutputOffset = 0;
        }
        // Each pass copies whichever is smaller: what is left of the finished half, or what is
        // still wanted.
        const int64_t k = std::min<int64_t>(h - mOutputOffset, remaining);
        for (size_t t = 0; t < mAnswer.size(); ++t) {
            const float* from = mOutputData[t].data() + mOutputOffset;
            mAnswer[t].insert(mAnswer[t].end(), from, from + k);
        }
        mOutputRemain -= k;
        mOutputOffset += static_cast<int32_t>(k);
        remaining -= k;
    }
    // The buffer is owned by the filter and is overwritten by the next call.
    return &mAnswer;
}

} // namespace aurovel
