/*
 * Implements the two-pass normalize. performWithController first pulls each block straight from
 * the source and keeps the largest peakInData value per track. It turns those peaks into gains
 * with gainsForPeaks and stores them in mAmpFactors. It then pulls the selection again through
 * this class's requestDataWithNumFrames, which multiplies every track by its gain, and hands the
 * blocks to a ClipWriter. mAmpFactors is the state the passes share; it stays after a run, so
 * later requests still apply the last gains.
 */
#include "filters/Normalize.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "datasource/DocumentSource.h"
#include "filters/FilterController.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

const FilterDescription& Normalize::description()
{
    // Built once, on the first call. With "independent" the dialog's built-in value is 1 (a gain
    // per track), while scripts default to 0 (one gain for all tracks).
    static const FilterDescription d{
        .className = "Normalize",
        .summary = "scales the selection so that its peak reaches a target level",
        .windowDescription = "Normalize",
        .helpPage = "reference/filter_normalize.html",
        .parameters = {{.name = "targetLevel",
                        .defaultsKey = "filter.normalize.target",
                        .scriptKey = "Peak",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 0.0},
                       {.name = "independent",
                        .defaultsKey = "filter.normalize.independent",
                        .scriptKey = "Independently",
                        .type = ParameterType::Boolean,
                        .builtIn = 1.0,
                        .scriptDefault = 0.0}},
        .create = makeFilter<Normalize>,
    };
    return d;
}

Normalize::Normalize(const std::string& name) : Filter(description(), name) {}

bool Normalize::setLevelInDecibels(double decibels, std::string* error)
{
    return setParameterValue(kTargetLevel, ParameterValue(decibels), error);
}

void Normalize::setIndependently(bool independent)
{
    setParameterValue(kIndependent, ParameterValue(independent));
}

void Normalize::setSource(std::shared_ptr<DocumentSource> source)
{
    Filter::setSource(std::move(source));
    // The max with 0 keeps a negative track count from wrapping to a huge size in the cast.
    mAmpFactors.assign(static_cast<size_t>(std::max(numTracks(), 0)), 1.0f);
}

double Normalize::peakInData(const std::vector<float>& buffer)
{
    // Eight running maxima side by side, so that the compiler can use vector
    // maximum instructions; a NaN sample never replaces a maximum.
    constexpr size_t kLanes = 8;
    // The lanes start at 0, so an empty buffer, or one holding only NaN, gives a peak of 0.
    float lane[kLanes] = {};
    const float* s = buffer.data();
    const size_t n = buffer.size();
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) {
            const float a = std::fabs(s[i + j]);
            lane[j] = a > lane[j] ? a : lane[j];
        }
    }
    float peak = 0.0f;
    // Covers the samples left over after whole groups of eight; with 19 samples the lanes take 16
    // and this loop takes the last 3.
    for (; i < n; ++i) {
        const float a = std::fabs(s[i]);
        peak = a > peak ? a : peak;
    }
    for (float m : lane) peak = m > peak ? m : peak;
    return static_cast<double>(peak);
}

std::vector<float> Normalize::gainsForPeaks(const std::vector<double>& peaks, double targetDecibels, bool independent)
{
    // The level is held as a float, and so is the factor it gives.
    const auto level = static_cast<double>(static_cast<float>(targetDecibels));
    const auto target = static_cast<double>(static_cast<float>(factorWithDecibels(level)));
    double largest = 0.0;
    // largest starts at 0 and std::max keeps it when compared with NaN, so with no usable peak
    // every gain falls to 1 below.
    for (double p : peaks) largest = std::max(largest, p);
    std::vector<float> gains;
    gains.reserve(peaks.size());
    for (double p : peaks) {
        const double peak = independent ? p : largest;
        // The negated test also catches NaN. Example with target factor T: peaks {0.5, 0.25} give
        // {2T, 4T} independently, and {2T, 2T} shared.
        if (!(peak > 0.0) || !std::isfinite(peak)) {
            gains.push_back(1.0f);
            continue;
        }
        gains.push_back(static_cast<float>(std::min(target / peak, static_cast<double>(FLT_MAX))));
    }
    return gains;
}

TrackData* Normalize::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    for (size_t t = 0; t < data->size(); ++t) {
        // A track with no stored gain passes through unchanged.
        const float factor = t < mAmpFactors.size() ? mAmpFactors[t] : 1.0f;
        std::vector<float>& buffer = (*data)[t];
        float* s = buffer.data();
        const size_t n = buffer.size();
        for (size_t i = 0; i < n; ++i) s[i] *= factor;
    }
    return data;
}

Filter::Outcome Normalize::performWithController(FilterController& controller, std::string* error)
{
    ClipArray clips;
    if (const auto early = beginRun(controller, clips, error)) return *early;
    const std::shared_ptr<DocumentSource>& s = source();
    const int64_t total = numFrames();
    std::unique_ptr<ProgressSheet> sheet = beginProgress(controller);
    // Each pass adds its frames to done, so progress reaches 0.5 after the analysis and 1 at the
    // end.
    const double work = 2.0 * static_cast<double>(total);
    int64_t done = 0;

    // Analysis: the peak of each track, read straight from the source.
    Filter::processingWillBegin();
    std::vector<double> peaks(static_cast<size_t>(numTracks()), 0.0);
    for (int64_t remain = total; remain > 0;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, kBlockLength));
        // Reading s and not this filter keeps the old gains out of the measured peaks. A null
        // block leaves the peaks as they are, but its frames still count as read.
        if (const TrackData* block = s->requestDataWithNumFrames(n)) {
            for (size_t t = 0; t < peaks.size() && t < block->size(); ++t) {
                peaks[t] = std::max(peaks[t], peakInData((*block)[t]));
            }
        }
        remain -= n;
        done += n;
        sheet->setProgressValue(static_cast<double>(done) / work);
        // Returning here comes before commitClips, so a cancel changes nothing in the document.
        if (sheet->isCancelled()) {
            sheet->close();
            return Outcome::Cancelled;
        }
    }

    const auto values = parameterValues();
    // The gains are taken from the parameter values as they stand at this point in the run.
    mAmpFactors = gainsForPeaks(peaks, (*values)[kTargetLevel].number(), (*values)[kIndependent].boolean());

    // Writing: the selection again, through the gains.
    processingWillBegin();
    ClipWriter writer(clips);
    for (int64_t remain = total; remain > 0;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, kBlockLength));
        // This call is the class's override, so the blocks are already scaled. A failed append
        // ends the run without committing.
        if (!writer.append(requestDataWithNumFrames(n), n, error)) {
            sheet->close();
            return Outcome::Failed;
        }
        remain -= n;
        done += n;
        sheet->setProgressValue(static_cast<double>(done) / work);
        if (sheet->isCancelled()) {
            sheet->close();
            return Outcome::Cancelled;
        }
    }
    sheet->close();
    if (!writer.flush(error)) return Outcome::Failed;
    // The written clips replace total frames from the selection's start.
    commitClips(controller, clips, s->selectionStartOffset(), total);
    return Outcome::Applied;
}

} // namespace aurovel
