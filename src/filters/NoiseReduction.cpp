/*
 * Turns down steady noise by gating the bins of a short-time spectrum against a measured noise
 * profile. measureProfile averages the Hann-windowed power of a noise-only stretch per track and
 * bin. Profiles are kept per document in a map guarded by a mutex, and each entry holds a weak
 * reference so entries of closed documents can be dropped. A run or a preview takes a profile from
 * the ProfileStart and ProfileEnd range or the kept one, and processingWillBegin then sets up the
 * FFT, window and per-bin thresholds. requestDataWithNumFrames pulls hops through processHop,
 * which gates each window's bins, smooths the gains in time and overlap-adds the result.
 */
#include "filters/NoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/PresetLayout.h"
#include "foundation/Log.h"
#include "platform/fftw/FFTSetup.h"
#include "platform/fftw/VectorOps.h"
#include "values/SoundSelection.h"

namespace aurovel {

namespace {

// Windows overlap by three quarters: hop = N / 4.
constexpr int32_t kOverlap = 4;

// Profiles kept with documents, by document; an entry whose document is gone is
// dropped on the next visit.
struct KeptProfile {
    // Watches the document without keeping it alive, so an entry whose document is gone shows as
    // expired; the raw pointer key alone cannot tell.
    std::weak_ptr<SoundDocument> document;
    std::shared_ptr<const NoiseProfile> profile;
};

std::mutex& storeLock()
{
    // Function-local statics are built on first call, so the lock and the map exist before any
    // caller uses them.
    static std::mutex lock;
    return lock;
}

std::map<const SoundDocument*, KeptProfile>& store()
{
    static std::map<const SoundDocument*, KeptProfile> profiles;
    return profiles;
}

void dropExpired(std::map<const SoundDocument*, KeptProfile>& profiles)
{
    for (auto it = profiles.begin(); it != profiles.end();) {
        // erase returns the following iterator, so the loop moves on exactly once per entry
        // whether or not it was removed.
        it = it->second.document.expired() ? profiles.erase(it) : std::next(it);
    }
}

// The periodic Hann window of length n.
std::vector<float> hannWindow(int32_t n)
{
    std::vector<float> w(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // Periodic because it divides by n rather than n - 1: for n = 4 the values are 0, 0.5, 1,
        // 0.5, which the 1.5 scale in processHop relies on.
        w[static_cast<size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
    }
    return w;
}

// out[k] = mean of in[k - radius ... k + radius] (the part inside), via prefix sums.
void smoothBins(const float* in, float* out, size_t count, int32_t radius, std::vector<double>& prefix)
{
    if (radius <= 0) {
        std::copy_n(in, count, out);
        return;
    }
    prefix.resize(count + 1);
    prefix[0] = 0.0;
    // Sums are kept in double so that long runs of small powers lose little precision before the
    // differences are taken.
    for (size_t k = 0; k < count; ++k) prefix[k + 1] = prefix[k] + static_cast<double>(in[k]);
    const auto r = static_cast<size_t>(radius);
    for (size_t k = 0; k < count; ++k) {
        // At the edges the span is cut short and the mean covers fewer bins: with radius 3, bin 0
        // averages bins 0 to 3, four values.
        const size_t lo = k > r ? k - r : 0;
        const size_t hi = std::min(count, k + r + 1);
        out[k] = static_cast<float>((prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo));
    }
}

// The power of bins 0 ... N/2 of the transform in `fft` (interleaved spectrum).
void binPower(FFTSetup& fft, size_t bins, float* power)
{
    const float* s = fft.spectrum();
    // Bin k holds its real and imaginary parts at floats 2k and 2k + 1, and its power is their
    // squared magnitude.
    for (size_t k = 0; k < bins; ++k) power[k] = s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// Per-track state of the streaming overlap-add, rebuilt each time processing begins.
struct NoiseReduction::Track {
    std::vector<float> input;       // the current window, N frames
    std::vector<float> output;      // overlap-add accumulator, N frames
    std::vector<float> threshold;   // per bin: smoothed profile power raised by the sensitivity
    std::vector<float> gain;        // per bin: the gain of the last window
    std::vector<float> previousPower;   // per bin: the smoothed power of the last window
    bool started = false;           // gain holds a value
};

const FilterDescription& NoiseReduction::description()
{
    static const FilterDescription d{
        .className = "NoiseReduction",
        .summary = "turns down steady background noise measured from a stretch of noise alone",
        .windowDescription = "NoiseReduction",
        .helpPage = "reference/filter_noiseReduction.html",
        .presetFolder = "Noise Reduction",
        .presetKey = "filter.noiseReduction.preset",
        .parameters = {{.name = "reduction",
                        .defaultsKey = "filter.noiseReduction.reduction",
                        .scriptKey = "Reduction",
                        .unit = "dB",
                        .minimum = 0.0,
                        .maximum = 48.0,
                        .builtIn = 12.0,
                        .scriptDefault = 12.0},
                       {.name = "sensitivity",
                        .defaultsKey = "filter.noiseReduction.sensitivity",
                        .scriptKey = "Sensitivity",
                        .unit = "dB",
                        .minimum = 0.0,
                        .maximum = 24.0,
                        .builtIn = 6.0,
                        .scriptDefault = 6.0},
                       {.name = "frequencySmoothing",
                        .defaultsKey = "filter.noiseReduction.frequencySmoothing",
                        .scriptKey = "FrequencySmoothing",
                        .type = ParameterType::Integer,
                        .unit = "bands",
                        .minimum = 0.0,
                        .maximum = 12.0,
                        .builtIn = 3.0,
                        .scriptDefault = 3.0},
                       {.name = "attack",
                        .defaultsKey = "filter.noiseReduction.attack",
                        .scriptKey = "Attack",
                        .unit = "ms",
                        .minimum = 0.0,
                        .maximum = 1000.0,
                        .builtIn = 20.0,
                        .scriptDefault = 20.0},
                       {.name = "release",
                        .defaultsKey = "filter.noiseReduction.release",
                        .scriptKey = "Release",
                        .unit = "ms",
                        .minimum = 0.0,
                        .maximum = 5000.0,
                        .builtIn = 100.0,
                        .scriptDefault = 100.0},
                       // Not stored: a range belongs to one document.
                       {.name = "profileStart",
                        .scriptKey = "ProfileStart",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 1.0e6},
                       {.name = "profileEnd", .scriptKey = "ProfileEnd", .unit = "s", .minimum = 0.0, .maximum = 1.0e6}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Noise Reduction"),
        .create = makeFilter<NoiseReduction>,
    };
    return d;
}

NoiseReduction::NoiseReduction(const std::string& name) : Filter(description(), name) {}

NoiseReduction::~NoiseReduction() = default;

int32_t NoiseReduction::fftSizeForRate(double sampleRate)
{
    // A missing or non-finite rate falls back to 44100, where the size is 2048.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    // The size follows the rate so that a window spans about the same time: 48000 gives log2(2229)
    // ≈ 11.1, hence 2048, and 96000 gives log2(4458) ≈ 12.1, hence 4096. The exponent is held
    // within 8 to 15, so sizes run from 256 to 32768.
    const double exponent = std::round(std::log2(2048.0 * rate / 44100.0));
    return 1 << static_cast<int>(std::clamp(exponent, 8.0, 15.0));
}

std::shared_ptr<const NoiseProfile> NoiseReduction::measureProfile(const std::shared_ptr<SoundDocument>& document,
                                                                   const SoundSelection& selection, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::shared_ptr<const NoiseProfile> {
        if (error) *error = why;
        return nullptr;
    };
    if (!document) return fail(kNoProfileMessage);
    DocumentSource source(document, selection);
    const double rate = source.sampleRate();
    const int32_t tracks = source.numTracks();
    const int32_t n = fftSizeForRate(rate);
    const int32_t hop = n / kOverlap;
    const int64_t frames = source.selectionNumFrames();
    if (tracks <= 0) return fail(kNoProfileMessage);
    if (frames < n) {
        // The minimum is given in whole milliseconds, rounded up: 2048 frames at 44100 Hz are 46.4
        // ms, reported as 47.
        const auto ms = static_cast<long>(std::ceil(1000.0 * n / (rate > 0.0 ? rate : 44100.0)));
        return fail("The stretch of noise is too short for a profile: select at least " + std::to_string(ms) +
                    " ms of noise alone.");
    }
    auto fft = FFTSetup::create(FFTSetup::log2OfPowerOfTwo(n));
    if (!fft) return fail("The noise profile could not be measured.");
    const std::vector<float> window = hannWindow(n);
    const auto un = static_cast<size_t>(n);
    // A real transform of N samples has N/2 + 1 distinct bins, from DC to the Nyquist frequency.
    const size_t bins = un / 2 + 1;

    std::vector<std::vector<float>> buffers(static_cast<size_t>(tracks), std::vector<float>(un, 0.0f));
    std::vector<std::vector<double>> sums(static_cast<size_t>(tracks), std::vector<double>(bins, 0.0));
    std::vector<float> power(bins);
    source.setMark(source.start());
    source.setLimit(source.start() + frames);
    int64_t windows = 0;
    // The first window reads N frames, every later one a hop more.
    for (int64_t at = 0; at + n <= frames; at += hop) {
        const int32_t fresh = at == 0 ? n : hop;
        const TrackData* data = source.requestDataWithNumFrames(fresh);
        for (size_t t = 0; t < buffers.size(); ++t) {
            std::vector<float>& b = buffers[t];
            // Slides the buffer left by one hop so that its last hop is free for the new frames.
            if (at > 0) std::memmove(b.data(), b.data() + hop, (un - static_cast<size_t>(hop)) * sizeof(float));
            float* tail = b.data() + (un - static_cast<size_t>(fresh));
            // Cleared first, so a short read leaves zeros rather than frames of an earlier window.
            std::fill_n(tail, fresh, 0.0f);
            if (data && t < data->size()) {
                const std::vector<float>& read = (*data)[t];
                std::copy_n(read.begin(), std::min(read.size(), static_cast<size_t>(fresh)), tail);
            }
            VectorOps::vmul(window.data(), b.data(), fft->samples(), un);
            fft->forwardReal();
            binPower(*fft, bins, power.data());
            for (size_t k = 0; k < bins; ++k) {
                const double p = power[k];
                // A non-finite power adds nothing to the sum but still counts as a window in the
                // mean.
                sums[t][k] += std::isfinite(p) ? p : 0.0;
            }
        }
        ++windows;
    }
    auto profile = std::make_shared<NoiseProfile>();
    profile->sampleRate = rate;
    profile->fftSize = n;
    profile->power.resize(sums.size());
    for (size_t t = 0; t < sums.size(); ++t) {
        profile->power[t].resize(bins);
        for (size_t k = 0; k < bins; ++k)
            profile->power[t][k] = static_cast<float>(sums[t][k] / static_cast<double>(windows));
    }
    return profile;
}

void NoiseReduction::keepProfile(const std::shared_ptr<SoundDocument>& document,
                                 std::shared_ptr<const NoiseProfile> profile)
{
    if (!document) return;
    std::lock_guard<std::mutex> hold(storeLock());
    auto& profiles = store();
    dropExpired(profiles);
    // Each call also sweeps out entries whose documents are gone, and a null profile removes the
    // document's entry.
    if (profile) profiles[document.get()] = {document, std::move(profile)};
    else profiles.erase(document.get());
}

std::shared_ptr<const NoiseProfile> NoiseReduction::keptProfile(const SoundDocument* document)
{
    std::lock_guard<std::mutex> hold(storeLock());
    auto& profiles = store();
    dropExpired(profiles);
    const auto it = profiles.find(document);
    // The returned shared pointer keeps the profile alive even if it is replaced or forgotten
    // afterwards.
    return it != profiles.end() ? it->second.profile : nullptr;
}

void NoiseReduction::forgetProfile(const SoundDocument* document)
{
    std::lock_guard<std::mutex> hold(storeLock());
    store().erase(document);
}

std::shared_ptr<const NoiseProfile> NoiseReduction::profileForRun(std::string* error) const
{
    const std::shared_ptr<DocumentSource>& src = source();
    if (!src || !src->document()) {
        if (error) *error = kNoProfileMessage;
        return nullptr;
    }
    const auto values = parameterValues();
    const double from = (*values)[kProfileStart].number();
    const double to = (*values)[kProfileEnd].number();
    std::shared_ptr<const NoiseProfile> profile;
    // Both at 0 means no range, and the kept profile is used. Any other pair needs the end after
    // the start, so 2 to 2 or 3 to 1 is refused.
    if ((from != 0.0 || to != 0.0) && !(to > from)) {
        if (error) *error = "The noise profile range is empty: ProfileEnd must come after ProfileStart.";
        return nullptr;
    }
    if (to > from) {
        SoundSelection range;
        range.startTime = from;
        range.endTime = to;
        range.firstTrack = src->firstTrack();
        range.numTracks = src->numTracks();
        // The end is capped at the parameter's maximum of 1e6 s before the conversion: at 44100 Hz
        // an end of 10 s is frame 441000, which is refused when the document is shorter.
        if (static_cast<int64_t>(std::llround(std::min(to, 1.0e6) * src->sampleRate())) > src->document()->numFrames()) {
            if (error) *error = "The noise profile range ends after the end of the sound.";
            return nullptr;
        }
        profile = measureProfile(src->document(), range, error);
        if (!profile) return nullptr;
    } else {
        profile = keptProfile(src->document().get());
        if (!profile) {
            if (error) *error = kNoProfileMessage;
            return nullptr;
        }
    }
    // The profile's window size must equal the one this rate chooses, or its bins would not line
    // up with the thresholds: a profile taken at 44100 (2048) does not fit 96000 (4096). A profile
    // with no tracks is refused too.
    if (profile->fftSize != fftSizeForRate(src->sampleRate()) || profile->power.empty()) {
        if (error) *error = "The noise profile was taken at another sample rate: choose Get Noise Profile again.";
        return nullptr;
    }
    return profile;
}

Filter::Outcome NoiseReduction::performWithController(FilterController& controller, std::string* error)
{
    // With no source or an empty selection no profile is needed, and the base run goes ahead.
    if (source() && numFrames() > 0) {
        std::string why;
        mProfile = profileForRun(&why);
        // Marks the profile as found, so processingWillBegin during this run does not resolve or
        // measure it again.
        mProfileTaken = mProfile != nullptr;
        if (!mProfile) {
            if (error) *error = why;
            return Outcome::Failed;
        }
    }
    return Filter::performWithController(controller, error);
}

void NoiseReduction::setUpThresholds()
{
    mSettings = parameterValues();
    const ParameterValues& v = *mSettings;
    // The reduction is negated, so it sets the gain given to bins judged to be noise.
    mFloor = static_cast<float>(factorWithDecibels(-finiteOr(v[kReduction].number(), 0.0)));
    // Sensitivity raises a power, hence the division by 10: 6 dB multiplies each threshold by
    // about 3.98.
    const double raise = std::pow(10.0, finiteOr(v[kSensitivity].number(), 0.0) / 10.0);
    mSmoothing = static_cast<int32_t>(std::clamp(finiteOr(v[kFrequencySmoothing].number(), 0.0), 0.0, 12.0));
    const double hopSeconds = static_cast<double>(mHop) / (sampleRate() > 0.0 ? sampleRate() : 44100.0);
    auto factor = [&](double ms) {
        const double seconds = finiteOr(ms, 0.0) / 1000.0;
        // One-pole smoothing coefficient per hop: with N = 2048 at 44100 Hz a hop lasts about 11.6
        // ms, so a 20 ms attack gives 1 - e^(-0.58) ≈ 0.44. A time of 0 gives 1, which jumps to
        // the target at once.
        return seconds > 0.0 ? static_cast<float>(1.0 - std::exp(-hopSeconds / seconds)) : 1.0f;
    };
    mAttackFactor = factor(v[kAttack].number());
    mReleaseFactor = factor(v[kRelease].number());

    const size_t bins = static_cast<size_t>(mFFTSize) / 2 + 1;
    // Tracks matching the profile's use their own; otherwise the mean of the profile's tracks.
    std::vector<float> mean(bins, 0.0f);
    for (const auto& p : mProfile->power) {
        for (size_t k = 0; k < bins && k < p.size(); ++k) mean[k] += p[k] / static_cast<float>(mProfile->power.size());
    }
    for (size_t t = 0; t < mTracks.size(); ++t) {
        const std::vector<float>& own =
            mProfile->power.size() == mTracks.size() && mProfile->power[t].size() >= bins ? mProfile->power[t] : mean;
        Track& track = mTracks[t];
        track.threshold.resize(bins);
        smoothBins(own.data(), track.threshold.data(), bins, mSmoothing, mScratch);
        for (float& x : track.threshold) x = static_cast<float>(static_cast<double>(x) * raise);
    }
}

void NoiseReduction::processingWillBegin()
{
    Filter::processingWillBegin();
    mReady = false;
    mTracks.clear();
    const std::shared_ptr<DocumentSource>& src = source();
    if (!src) return;
    // A preview finds its own profile (the kept one may have changed); a run found it already.
    if (!mProfileTaken) mProfile = profileForRun();
    // Cleared so that a later preview with this filter looks its profile up again.
    mProfileTaken = false;
    if (!mProfile) {
        Log::format("NoiseReduction: %s The audio passes unchanged.", kNoProfileMessage);
        return;
    }
    mFFTSize = mProfile->fftSize;
    mHop = mFFTSize / kOverlap;
    mFFT = FFTSetup::create(FFTSetup::log2OfPowerOfTwo(mFFTSize));
    // Without an FFT, mTracks stays empty and mReady stays false, so requests pass straight
    // through to Filter.
    if (!mFFT) return;
    const auto un = static_cast<size_t>(mFFTSize);
    mWindow = hannWindow(mFFTSize);
    const int32_t tracks = numTracks();
    mTracks.assign(static_cast<size_t>(std::max(tracks, 0)), {});
    for (Track& t : mTracks) {
        t.input.assign(un, 0.0f);
        t.output.assign(un, 0.0f);
        t.gain.assign(un / 2 + 1, 1.0f);
    }
    mSmoothedPower.assign(un / 2 + 1, 0.0f);
    mTarget.assign(un / 2 + 1, 0.0f);
    setUpThresholds();

    // The first window that touches the selection starts N - hop frames before it;
    // the windows go on past its end until its last frame is finished.
    const int64_t start = src->start();
    const int64_t length = std::max<int64_t>(0, src->selectionNumFrames());
    // With N = 2048 and a hop of 512 the lead is 1536 frames, the part of the first window that
    // lies before the selection.
    const int64_t lead = mFFTSize - mHop;
    const int64_t readFrom = start - lead;
    // When the selection starts within the lead of the document's start, readInto supplies the
    // missing frames as zeros: a selection at frame 1000 has 536 of them.
    mLeadingSilence = readFrom < 0 ? -readFrom : 0;
    src->setMark(std::max<int64_t>(readFrom, 0));
    // The limit reaches a full window past the selection's end, so the last hops can read the
    // frames their windows overlap.
    src->setLimit(start + length + mFFTSize);
    // Puts the lead frames at the end of the input buffer. The first processHop shifts them to its
    // start and reads one hop after them, which completes a window whose last hop holds the
    // selection's first frames.
    readInto(static_cast<int32_t>(lead), mHop);
    // The first three finished hops of output (1536 frames when N = 2048) cover frames before the
    // selection, so they are dropped before any frame is answered.
    mSkip = lead;
    mRemain = length;
    mOutputOffset = mHop;   // nothing finished yet
    mAnswer.assign(mTracks.size(), {});
    mReady = true;
}

void NoiseReduction::readInto(int32_t count, int32_t at)
{
    // Frames before the document's start read as silence.
    const auto zeros = static_cast<int32_t>(std::min<int64_t>(mLeadingSilence, count));
    mLeadingSilence -= zeros;
    // Cleared first, so frames the source does not supply stay silent.
    for (Track& t : mTracks) std::fill_n(t.input.begin() + at, count, 0.0f);
    // The leading zeros take the front of the span, and the frames that are read go after them.
    const int32_t wanted = count - zeros;
    if (wanted <= 0) return;
    const TrackData* data = source()->requestDataWithNumFrames(wanted);
    if (!data) return;   // past the end: silence
    for (size_t t = 0; t < mTracks.size() && t < data->size(); ++t) {
        const std::vector<float>& read = (*data)[t];
        std::copy_n(read.begin(), std::min(read.size(), static_cast<size_t>(wanted)),
                    mTracks[t].input.begin() + at + zeros);
    }
}

void NoiseReduction::processHop()
{
    const auto un = static_cast<size_t>(mFFTSize);
    const auto uh = static_cast<size_t>(mHop);
    const size_t bins = un / 2 + 1;
    // The transforms' round trip multiplies by N; Hann analysis and synthesis
    // windows at a quarter-window hop add up to 1.5.
    const float scale = 1.0f / (static_cast<float>(mFFTSize) * 1.5f);
    for (Track& t : mTracks) {
        // Both buffers slide left by one hop: the output's first hop was already handed out, and
        // its freed tail starts at zero for this window's overlap-add.
        std::memmove(t.input.data(), t.input.data() + uh, (un - uh) * sizeof(float));
        std::memmove(t.output.data(), t.output.data() + uh, (un - uh) * sizeof(float));
        std::fill(t.output.begin() + static_cast<std::ptrdiff_t>(un - uh), t.output.end(), 0.0f);
    }
    readInto(mHop, mFFTSize - mHop);
    for (Track& t : mTracks) {
        float* samples = mFFT->samples();
        VectorOps::vmul(mWindow.data(), t.input.data(), samples, un);
        mFFT->forwardReal();
        binPower(*mFFT, bins, mTarget.data());
        smoothBins(mTarget.data(), mSmoothedPower.data(), bins, mSmoothing, mScratch);
        // Judged on this window and the one before together: a noise bin that pokes
        // up in one window alone stays down.
        if (!t.started) t.previousPower = mSmoothedPower;
        for (size_t k = 0; k < bins; ++k) {
            const float power = 0.5f * (mSmoothedPower[k] + t.previousPower[k]);
            t.previousPower[k] = mSmoothedPower[k];
            // A bin gets 1 when the two-window average passes its threshold and the floor
            // otherwise; this on/off mask is then smoothed across bins like the power.
            mTarget[k] = power > t.threshold[k] ? 1.0f : mFloor;
        }
        smoothBins(mTarget.data(), mSmoothedPower.data(), bins, mSmoothing, mScratch);
        float* spectrum = mFFT->spectrum();
        for (size_t k = 0; k < bins; ++k) {
            const float want = mSmoothedPower[k];
            float& g = t.gain[k];
            // The first window takes the target at once. Later windows move toward it by the
            // attack factor when it rises and by the release factor when it falls.
            if (!t.started) g = want;
            else g += (want - g) * (want > g ? mAttackFactor : mReleaseFactor);
            // Never below the floor (rounding), never above 1.
            g = std::clamp(g, mFloor, 1.0f);
            // Real and imaginary parts get the same factor, so each bin keeps its phase.
            spectrum[2 * k] *= g * scale;
            spectrum[2 * k + 1] *= g * scale;
        }
        t.started = true;
        mFFT->inverseReal();
        // The synthesis window is applied again as the frames are added, giving the squared-Hann
        // overlap that the scale corrects.
        for (size_t i = 0; i < un; ++i) t.output[i] += samples[i] * mWindow[i];
    }
}

TrackData* NoiseReduction::requestDataWithNumFrames(int32_t numFrames)
{
    // Without a profile or an FFT, the base filter's audio passes unchanged.
    if (!mReady) return Filter::requestDataWithNumFrames(numFrames);
    // Null ends the stream once all of the selection's frames are delivered.
    if (mRemain <= 0 || numFrames <= 0) return nullptr;
    // The settings are compared by pointer, so a new settings object rebuilds the thresholds and a
    // change during a preview takes effect at the next block.
    if (parameterValues() != mSettings) setUpThresholds();
    int64_t wanted = std::min<int64_t>(numFrames, mRemain);
    for (auto& b : mAnswer) b.clear();
    while (wanted > 0) {
        if (mOutputOffset >= mHop) {
            processHop();
            mOutputOffset = 0;
        }
        const int64_t available = mHop - mOutputOffset;
        // Skipped output still uses hops up: each pass moves the offset, and once a hop is used up
        // the next pass processes another.
        if (mSkip > 0) {
            const int64_t k = std::min(mSkip, available);
            mSkip -= k;
            mOutputOffset += static_cast<int32_t>(k);
            continue;
        }
        const int64_t k = std::min(available, wanted);
        for (size_t t = 0; t < mTracks.size(); ++t) {
            const float* from = mTracks[t].output.data() + mOutputOffset;
            // One answer can span several hops, and each answer is rebuilt from the buffers
            // cleared at the start of the call.
            mAnswer[t].insert(mAnswer[t].end(), from, from + k);
        }
        mOutputOffset += static_cast<int32_t>(k);
        mRemain -= k;
        wanted -= k;
    }
    return &mAnswer;
}

} // namespace aurovel
