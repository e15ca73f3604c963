/*
 * Before a run, reads the selection's first and last frame on each track and moves the source back
 * to the start. Each block then overwrites its samples with a raised-cosine blend between those
 * two levels, placed by the block's offset into the selection.
 */
#include "filters/Interpolate.h"

#include <cmath>
#include <numbers>

#include "datasource/DocumentSource.h"

namespace aurovel {

const FilterDescription& Interpolate::description()
{
    static const FilterDescription d{
        .className = "Interpolate",
        .summary = "replaces the selection by a smooth transition from its first sample to its last",
        .create = makeFilter<Interpolate>,
    };
    return d;
}

Interpolate::Interpolate(const std::string& name) : Filter(description(), name) {}

void Interpolate::processingWillBegin()
{
    mStartLevels.clear();
    mEndLevels.clear();
    const std::shared_ptr<DocumentSource>& s = source();
    if (!s) return;
    const int64_t start = s->selectionStartOffset();
    // With no selected frames the max gives 1, so the last frame equals the first.
    const int64_t last = start + std::max<int64_t>(numFrames(), 1) - 1;
    const auto firstSamples = [&](int64_t frame, std::vector<float>& levels) {
        s->setMark(frame);
        const TrackData* data = s->requestDataWithNumFrames(1);
        for (int32_t t = 0; t < numTracks(); ++t) {
            // A missing track or an empty buffer counts as level 0.
            const bool held = data && static_cast<size_t>(t) < data->size() && !(*data)[static_cast<size_t>(t)].empty();
            levels.push_back(held ? (*data)[static_cast<size_t>(t)][0] : 0.0f);
        }
    };
    firstSamples(start, mStartLevels);
    firstSamples(last, mEndLevels);
    // Both reads moved the source, so it is returned to the selection start before the run begins.
    s->setMark(start);
}

TrackData* Interpolate::requestDataWithNumFrames(int32_t count)
{
    const std::shared_ptr<DocumentSource>& s = source();
    if (!s) return nullptr;
    const int64_t position = s->mark() - s->selectionStartOffset();   // of the block's first frame
    TrackData* data = Filter::requestDataWithNumFrames(count);
    if (!data) return nullptr;
    const double total = static_cast<double>(std::max<int64_t>(numFrames(), 1));
    for (size_t t = 0; t < data->size(); ++t) {
        const float a = t < mStartLevels.size() ? mStartLevels[t] : 0.0f;
        const float b = t < mEndLevels.size() ? mEndLevels[t] : 0.0f;
        std::vector<float>& buffer = (*data)[t];
        for (size_t k = 0; k < buffer.size(); ++k) {
            // Example over 100 frames: frame 0 has weights (1, 0), frame 50 has (0.5, 0.5), and
            // frame 99 (u = 0.99) still keeps about 0.0002 of the start level.
            const auto u = static_cast<float>(static_cast<double>(position + static_cast<int64_t>(k)) / total);
            const double c = std::cos(std::numbers::pi * static_cast<double>(u));
            const auto fromWeight = static_cast<float>(0.5 + 0.5 * c);
            const auto toWeight = static_cast<float>(0.5 - 0.5 * c);
            // The input samples are not used; every sample is replaced.
            buffer[k] = a * fromWeight + b * toWeight;
        }
    }
    return data;
}

} // namespace aurovel
