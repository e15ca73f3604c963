/*
 * Declares the normalizer's two parameters and runs it in two passes over the selection.
 * performWithController first has LoudnessMeasurement fill mMeasured over the first half of the
 * progress bar. It turns target and ceiling into one linear gain through gainInDecibels, then
 * pulls the selection again through requestDataWithNumFrames, which multiplies every sample by
 * mGain. The scaled blocks go to a ClipWriter. The clips are committed only after the whole pass
 * is written and flushed, and a cancel or failure at any stage returns before that.
 */
#include "filters/LoudnessNormalize.h"

#include <algorithm>
#include <cmath>

#include "datasource/DocumentSource.h"
#include "filters/FilterController.h"
#include "filters/PresetLayout.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

const FilterDescription& LoudnessNormalize::description()
{
    static const FilterDescription d{
        .className = "LoudnessNormalize",
        .summary = "brings the selection to a target loudness (LUFS) under a true-peak ceiling",
        .windowDescription = "LoudnessNormalize",
        .helpPage = "reference/filter_loudnessNormalize.html",
        .presetFolder = "Loudness Normalize",
        .presetKey = "filter.loudnessNormalize.preset",
        .parameters = {{.name = "target",
                        .defaultsKey = "filter.loudnessNormalize.target",
                        .scriptKey = "Target",
                        .unit = "LUFS",
                        .minimum = -70.0,
                        .maximum = 0.0,
                        .builtIn = -16.0,
                        .scriptDefault = -16.0},
                       {.name = "peakCeiling",
                        .defaultsKey = "filter.loudnessNormalize.peakCeiling",
                        .scriptKey = "PeakCeiling",
                        .unit = "dBTP",
                        .minimum = -30.0,
                        .maximum = 0.0,
                        .builtIn = -1.0,
                        .scriptDefault = -1.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Loudness Normalize"),
        .create = makeFilter<LoudnessNormalize>,
    };
    return d;
}

LoudnessNormalize::LoudnessNormalize(const std::string& name) : Filter(description(), name) {}

double LoudnessNormalize::gainInDecibels(const Loudness& measured, double target, double ceiling)
{
    // Example: a measured -23 LUFS with a target of -16 gives +7 dB; a non-finite loudness or
    // target gives 0 dB.
    double gain = std::isfinite(measured.integrated) && std::isfinite(target) ? target - measured.integrated : 0.0;
    // With a true peak of -4 dBTP, +7 dB would reach +3 dBTP, above a -1 ceiling, so the gain
    // becomes -1 - (-4) = +3 dB; a peak already over the ceiling makes the gain negative.
    if (std::isfinite(measured.truePeak) && std::isfinite(ceiling) && measured.truePeak + gain > ceiling) {
        gain = ceiling - measured.truePeak;
    }
    return gain;
}

TrackData* LoudnessNormalize::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    // A unity gain hands the upstream block on without touching its samples.
    if (!data || mGain == 1.0f) return data;
    for (std::vector<float>& buffer : *data) {
        for (float& s : buffer) s *= mGain;
    }
    return data;
}

Filter::Outcome LoudnessNormalize::performWithController(FilterController& controller, std::string* error)
{
    ClipArray clips;
    // When beginRun returns an outcome the run stops with it; otherwise clips is ready for the
    // writer.
    if (const auto early = beginRun(controller, clips, error)) return *early;
    const std::shared_ptr<DocumentSource>& s = source();
    const int64_t total = numFrames();
    std::unique_ptr<ProgressSheet> sheet = beginProgress(controller);

    // Measuring: the first half of the bar.
    switch (LoudnessMeasurement::measure(*s, mMeasured, sheet.get(), error, 0.0, 0.5)) {
    case LoudnessMeasurement::Outcome::Measured: break;
    // Every exit after the sheet opens closes it first.
    case LoudnessMeasurement::Outcome::Cancelled: sheet->close(); return Outcome::Cancelled;
    case LoudnessMeasurement::Outcome::Failed: sheet->close(); return Outcome::Failed;
    }
    const auto values = parameterValues();
    mGain = static_cast<float>(
        factorWithDecibels(gainInDecibels(mMeasured, (*values)[kTarget].number(), (*values)[kPeakCeiling].number())));

    // Writing: the selection again, through the gain.
    processingWillBegin();
    ClipWriter writer(clips);
    int64_t done = 0;
    for (int64_t remain = total; remain > 0;) {
        // Blocks are at most kBlockLength frames; the last one takes the remainder.
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, LoudnessMeasurement::kBlockLength));
        if (!writer.append(requestDataWithNumFrames(n), n, error)) {
            sheet->close();
            return Outcome::Failed;
        }
        remain -= n;
        done += n;
        // The writing pass fills the second half of the bar: halfway through the selection the bar
        // stands at 0.75.
        sheet->setProgressValue(0.5 + 0.5 * static_cast<double>(done) / static_cast<double>(total));
        if (sheet->isCancelled()) {
            sheet->close();
            return Outcome::Cancelled;
        }
    }
    sheet->close();
    // The clips are committed only when the final flush succeeds.
    if (!writer.flush(error)) return Outcome::Failed;
    commitClips(controller, clips, s->selectionStartOffset(), total);
    return Outcome::Applied;
}

} // namespace aurovel
