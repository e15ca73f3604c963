/*
 * Scales each block pulled from upstream by a linear ramp. The ramp's position comes from mMark,
 * the frames already delivered since processingWillBegin reset it to zero. Its slope comes from
 * the whole run length, so blocks of any size join into one straight fade.
 */
#include "filters/LinearFade.h"

#include <algorithm>

namespace aurovel {

LinearFade::LinearFade(const FilterDescription& description, const std::string& name, Direction direction)
    : Filter(description, name), mDirection(direction)
{
}

void LinearFade::processingWillBegin()
{
    mMark = 0;
}

TrackData* LinearFade::requestDataWithNumFrames(int32_t count)
{
    const TrackData* input = Filter::requestDataWithNumFrames(count);
    if (!input) return nullptr;
    const auto n = static_cast<size_t>(std::max(count, 0));
    // At least 1, so an empty run never divides by zero.
    const double total = static_cast<double>(std::max<int64_t>(numFrames(), 1));
    const bool in = mDirection == Direction::In;
    mOutput.resize(input->size());
    for (size_t t = 0; t < input->size(); ++t) {
        const std::vector<float>& from = (*input)[t];
        std::vector<float>& out = mOutput[t];
        out.assign(n, 0.0f);
        const size_t held = std::min(n, from.size());
        for (size_t k = 0; k < held; ++k) {
            // The quotient rounded once to single precision, exactly as a float
            // division where both operands are exact floats, and still exact past
            // 2^24 frames.
            const auto factor = static_cast<float>(static_cast<double>(mMark + static_cast<int64_t>(k)) / total);
            out[k] = from[k] * (in ? factor : 1.0f - factor);
        }
    }
    mMark += static_cast<int64_t>(n);
    return &mOutput;
}

} // namespace aurovel
