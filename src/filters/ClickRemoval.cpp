#include "filters/ClickRemoval.h"

#include <algorithm>
#include <cmath>

#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/PresetLayout.h"

namespace aurovel {

namespace {

// The level below which a track counts as silent (about -140 dBFS), so that a
// click in digital silence still stands above its surroundings.
constexpr double kSilentLevel = 1.0e-7;

void linearFill(std::vector<float>& x, int64_t first, int64_t last)
{
    const auto size = static_cast<int64_t>(x.size());
    const double left = first > 0 ? x[static_cast<size_t>(first - 1)] : 0.0;
    const double right = last + 1 < size ? x[static_cast<size_t>(last + 1)] : 0.0;
    const auto span = static_cast<double>(last - first + 2);
    for (int64_t i = first; i <= last; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(left + (right - left) * static_cast<double>(i - first + 1) / span);
}

// The prediction-error filter c[0] = 1, c[1..p] of the autocorrelation r (Levinson-Durbin);
// false when the recursion breaks down.
bool levinson(const std::vector<double>& r, std::vector<double>& c)
{
    const size_t p = r.size() - 1;
    c.assign(p + 1, 0.0);
    c[0] = 1.0;
    double error = r[0];
    std::vector<double> previous;
    for (size_t i = 1; i <= p; ++i) {
        double acc = r[i];
        for (size_t j = 1; j < i; ++j) acc += c[j] * r[i - j];
        if (!(error > 0.0)) return false;
        const double k = -acc / error;
        if (!std::isfinite(k) || std::fabs(k) >= 1.0) return false;
        previous = c;
        for (size_t j = 1; j < i; ++j) c[j] = previous[j] + k * previous[i - j];
        c[i] = k;
        error *= 1.0 - k * k;
    }
    return true;
}

} // namespace

const FilterDescription& ClickRemoval::description()
{
    static const FilterDescription d{
        .className = "ClickRemoval",
        .summary = "finds short clicks and rebuilds them from the audio around them",
        .windowDescription = "ClickRemoval",
        .helpPage = "reference/filter_clickRemoval.html",
        .presetFolder = "Click Removal",
        .presetKey = "filter.clickRemoval.preset",
        .parameters = {{.name = "threshold",
                        .defaultsKey = "filter.clickRemoval.threshold",
                        .scriptKey = "Threshold",
                        .unit = "dB",
                        .minimum = 6.0,
                        .maximum = 60.0,
                        .builtIn = 20.0,
                        .scriptDefault = 20.0},
                       {.name = "maxWidth",
                        .defaultsKey = "filter.clickRemoval.maxWidth",
                        .scriptKey = "MaxWidth",
                        .unit = "ms",
                        .minimum = 0.05,
                        .maximum = 10.0,
                        .builtIn = 2.0,
                        .scriptDefault = 2.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Click Removal"),
        .create = makeFilter<ClickRemoval>,
    };
    return d;
}

ClickRemoval::ClickRemoval(const std::string& name) : Filter(description(), name) {}

void ClickRemoval::interpolate(std::vector<float>& x, int64_t first, int64_t last, int64_t context)
{
    const auto size = static_cast<int64_t>(x.size());
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, size - 1);
    if (last < first) return;
    const int64_t gap = last - first + 1;
    const int64_t leftFrom = std::max<int64_t>(0, first - context);
    const int64_t rightTo = std::min<int64_t>(size, last + 1 + context);
    const int64_t leftCount = first - leftFrom;
    const int64_t rightCount = rightTo - (last + 1);
    // The order the context can carry; the error terms need p samples beyond the gap on either side.
    const auto p = static_cast<size_t>(std::min<int64_t>(
        {kOrder, (leftCount + rightCount) / 4, leftCount, rightCount}));
    if (p < 2) return linearFill(x, first, last);

    // Autocorrelation of both sides of the gap (each on its own, never across it).
    std::vector<double> r(p + 1, 0.0);
    auto addSegment = [&](int64_t from, int64_t to) {
        for (size_t lag = 0; lag <= p; ++lag) {
            double s = 0.0;
            for (int64_t i = from + static_cast<int64_t>(lag); i < to; ++i)
                s += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i) - lag];
            r[lag] += s;
        }
    };
    addSegment(leftFrom, first);
    addSegment(last + 1, rightTo);
    if (!(r[0] > kSilentLevel * kSilentLevel * static_cast<double>(leftCount + rightCount)) || !std::isfinite(r[0]))
        return linearFill(x, first, last);
    r[0] *= 1.0 + 1.0e-6;   // a little white noise keeps the model stable
    std::vector<double> c;
    if (!levinson(r, c)) return linearFill(x, first, last);

    // Normal equations Q u = b for the unknown samples u: Q is the banded
    // Toeplitz matrix of the autocorrelation of c, b comes from the known samples.
    const auto n = static_cast<size_t>(gap);
    std::vector<double> rc(p + 1, 0.0);
    for (size_t d = 0; d <= p; ++d)
        for (size_t j = 0; j + d <= p; ++j) rc[d] += c[j] * c[j + d];
    // The prediction error of the known samples alone, at n = first ... last + p.
    std::vector<double> known(n + p, 0.0);
    for (size_t e = 0; e < n + p; ++e) {
        const int64_t at = first + static_cast<int64_t>(e);
        double s = 0.0;
        for (size_t j = 0; j <= p; ++j) {
            const int64_t pos = at - static_cast<int64_t>(j);
            if (pos >= first && pos <= last) continue;
            s += c[j] * static_cast<double>(x[static_cast<size_t>(pos)]);
        }
        known[e] = s;
    }
    std::vector<double> b(n, 0.0);
    for (size_t q = 0; q < n; ++q) {
        double s = 0.0;
        for (size_t j = 0; j <= p; ++j) s += c[j] * known[q + j];
        b[q] = -s;
    }
    // Banded Cholesky: L(i, i - d) in band[i * (p + 1) + d].
    const size_t w = p + 1;
    std::vector<double> band(n * w, 0.0);
    auto L = [&](size_t i, size_t j) -> double& { return band[i * w + (i - j)]; };
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i > p ? i - p : 0;
        for (size_t j = lo; j <= i; ++j) {
            double s = rc[i - j];
            const size_t klo = std::max(lo, j > p ? j - p : 0);
            for (size_t k = klo; k < j; ++k) s -= L(i, k) * L(j, k);
            if (i == j) {
                if (!(s > 0.0)) return linearFill(x, first, last);
                L(i, i) = std::sqrt(s);
            } else {
                L(i, j) = s / L(j, j);
            }
        }
    }
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) {
        double s = b[i];
        for (size_t k = i > p ? i - p : 0; k < i; ++k) s -= L(i, k) * y[k];
        y[i] = s / L(i, i);
    }
    for (size_t i = n; i-- > 0;) {
        double s = y[i];
        for (size_t k = i + 1; k < n && k <= i + p; ++k) s -= L(k, i) * y[k];
        y[i] = s / L(i, i);
    }
    for (size_t i = 0; i < n; ++i) {
        const double v = std::isfinite(y[i]) ? y[i] : 0.0;
        x[static_cast<size_t>(first) + i] = static_cast<float>(std::clamp(v, -1.0e6, 1.0e6));
    }
}

void ClickRemoval::setUpSettings()
{
    mSettings = parameterValues();
    const ParameterValues& values = *mSettings;
    const double rate = sampleRate() > 0.0 && std::isfinite(sampleRate()) ? sampleRate() : 44100.0;
    const double db = values[kThreshold].number();
    mRatio = static_cast<float>(factorWithDecibels(std::isfinite(db) ? std::clamp(db, 0.0, 120.0) : 20.0));
    const double ms = values[kMaxWidth].number();
    mWidth = std::max<int64_t>(1, std::llround(std::isfinite(ms) ? std::clamp(ms, 0.01, 100.0) * rate / 1000.0
                                                                : 0.002 * rate));
    mLevelWindow = std::max<int64_t>(256, mWidth);
    mContext = std::max<int64_t>(4 * mWidth, 256);
    mMargin = 3 * mWidth + mLevelWindow + mContext + kOrder + 16;
    // Never lowered during a run: the source's mark may already stand beyond a lower limit.
    mReadLimit = std::max(mReadLimit, mSelectionEnd + 2 * mMargin);
}

void ClickRemoval::processingWillBegin()
{
    Filter::processingWillBegin();
    mReady = false;
    mRepaired = 0;
    const std::shared_ptr<DocumentSource>& src = source();
    if (!src) return;
    const int64_t start = src->start();
    const int64_t length = std::max<int64_t>(0, src->selectionNumFrames());
    mSelectionEnd = start + length;
    mReadLimit = 0;
    setUpSettings();
    mDocumentEnd = src->document() ? src->document()->numFrames() : mSelectionEnd;
    const int64_t readFrom = start - mMargin;
    mLeadingSilence = readFrom < 0 ? -readFrom : 0;
    src->setMark(std::max<int64_t>(readFrom, 0));
    src->setLimit(mReadLimit);
    mBuffers.assign(static_cast<size_t>(std::max(numTracks(), 0)), {});
    mBufferStart = readFrom;
    mBufferEnd = readFrom;
    mDetected = start;
    mEmitted = start;
    mResume.clear();
    mAnswer.assign(mBuffers.size(), {});
    mReady = true;
}

void ClickRemoval::readUpTo(int64_t position)
{
    position = std::min(position, mReadLimit);
    while (mBufferEnd < position) {
        const auto want = static_cast<int32_t>(std::min<int64_t>(position - mBufferEnd, 65536));
        const auto zeros = static_cast<int32_t>(std::min<int64_t>(mLeadingSilence, want));
        mLeadingSilence -= zeros;
        const TrackData* data = want > zeros ? source()->requestDataWithNumFrames(want - zeros) : nullptr;
        for (size_t t = 0; t < mBuffers.size(); ++t) {
            std::vector<float>& b = mBuffers[t];
            const size_t at = b.size();
            b.resize(at + static_cast<size_t>(want), 0.0f);   // past the end: silence
            if (data && t < data->size()) {
                const std::vector<float>& read = (*data)[t];
                std::copy_n(read.begin(), std::min(read.size(), static_cast<size_t>(want - zeros)),
                            b.begin() + static_cast<std::ptrdiff_t>(at) + zeros);
            }
        }
        mBufferEnd += want;
    }
}

void ClickRemoval::detectInTrack(std::vector<float>& x, int64_t from, int64_t to)
{
    const auto size = static_cast<int64_t>(x.size());
    const int64_t m = mWidth;
    const int64_t w = mLevelWindow;
    // prefix[i - base]: sum of |d| over buffer indices base ... i - 1 (d is 0 at both
    // ends of the buffer), from as far back as the first level window reaches.
    const int64_t base = std::clamp<int64_t>(from - mBufferStart - m - w - 2, 0, size);
    mPrefix.assign(static_cast<size_t>(size - base) + 1, 0.0);
    for (int64_t i = base; i < size; ++i) {
        double d = 0.0;
        if (i > 0 && i + 1 < size)
            d = std::fabs(static_cast<double>(x[static_cast<size_t>(i - 1)]) - 2.0 * x[static_cast<size_t>(i)] +
                          x[static_cast<size_t>(i + 1)]);
        mPrefix[static_cast<size_t>(i - base) + 1] = mPrefix[static_cast<size_t>(i - base)] + (std::isfinite(d) ? d : 0.0);
    }
    auto sum = [&](int64_t lo, int64_t hi) {
        lo = std::clamp<int64_t>(lo, base, size);
        hi = std::clamp<int64_t>(hi, base, size);
        return hi > lo ? mPrefix[static_cast<size_t>(hi - base)] - mPrefix[static_cast<size_t>(lo - base)] : 0.0;
    };
    // The silence read before and after the document is no audio: its edges are not clicks.
    const int64_t firstAudio = std::max<int64_t>(1, 1 - mBufferStart);
    const int64_t lastAudio = std::min<int64_t>(size - 2, mDocumentEnd - 2 - mBufferStart);
    auto marked = [&](int64_t i) {
        if (i < firstAudio || i > lastAudio) return false;
        const double d = std::fabs(static_cast<double>(x[static_cast<size_t>(i - 1)]) -
                                   2.0 * x[static_cast<size_t>(i)] + x[static_cast<size_t>(i + 1)]);
        const double level = (sum(i - m - w, i - m) + sum(i + m + 1, i + m + 1 + w)) / static_cast<double>(2 * w);
        return d > static_cast<double>(mRatio) * std::max(level, kSilentLevel);
    };
    // Runs may reach past `to`, as far as the level can still be measured.
    const int64_t scanLimit = size - (m + w + 2);
    int64_t i = std::max<int64_t>(from - mBufferStart, 1);
    const int64_t end = std::min(to - mBufferStart, scanLimit);
    while (i < end) {
        if (!marked(i)) {
            ++i;
            continue;
        }
        const int64_t first = i;
        int64_t last = i;
        for (int64_t j = i + 1; j <= last + m && j < scanLimit; ++j) {
            if (marked(j)) last = j;
        }
        if (last - first + 1 <= m + 2) {
            interpolate(x, first, last, mContext);
            ++mRepaired;
        }
        i = last + 1;
    }
    // Where the next detection starts in this track (past a run that reached beyond `to`).
    mResume.push_back(mBufferStart + std::max(i, end));
}

void ClickRemoval::detectUpTo(int64_t target)
{
    if (target <= mDetected) return;
    readUpTo(target + mMargin);
    std::vector<int64_t> resume = std::move(mResume);
    mResume.clear();
    for (size_t t = 0; t < mBuffers.size(); ++t) {
        const int64_t from = t < resume.size() ? std::max(mDetected, resume[t]) : mDetected;
        detectInTrack(mBuffers[t], from, target);
    }
    mDetected = target;
}

void ClickRemoval::trim()
{
    // Keep what detection still looks back at; drop the rest now and then.
    const int64_t keepFrom = std::min(mEmitted, mDetected - mMargin);
    const int64_t drop = keepFrom - mBufferStart;
    if (drop < 65536) return;
    for (std::vector<float>& b : mBuffers) b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(drop));
    mBufferStart += drop;
}

TrackData* ClickRemoval::requestDataWithNumFrames(int32_t numFrames)
{
    if (!mReady) return Filter::requestDataWithNumFrames(numFrames);
    if (mEmitted >= mSelectionEnd || numFrames <= 0) return nullptr;
    // A preview follows the controls: new settings apply from the next detection on.
    if (parameterValues() != mSettings) {
        setUpSettings();
        source()->setLimit(mReadLimit);
    }
    const int64_t until = std::min<int64_t>(mEmitted + numFrames, mSelectionEnd);
    // Work in steps of at least 16384 frames: each detection pass measures the
    // level over the whole buffer.
    if (mDetected < until) detectUpTo(std::min<int64_t>(mSelectionEnd, std::max<int64_t>(until, mDetected + 16384)));
    const auto from = static_cast<size_t>(mEmitted - mBufferStart);
    const auto count = static_cast<size_t>(until - mEmitted);
    for (size_t t = 0; t < mBuffers.size(); ++t) {
        const std::vector<float>& b = mBuffers[t];
        mAnswer[t].assign(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    mEmitted = until;
    trim();
    return &mAnswer;
}

} // namespace aurovel
