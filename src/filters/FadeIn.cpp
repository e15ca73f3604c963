#include "filters/FadeIn.h"

#include <algorithm>

namespace aurovel {

const FilterDescription& FadeIn::description()
{
    static const FilterDescription d{
        .className = "FadeIn",
        .summary = "fades the selection in from silence, linearly",
        .create = makeFilter<FadeIn>,
    };
    return d;
}

FadeIn::FadeIn(const std::string& name) : Filter(description(), name) {}

void FadeIn::processingWillBegin()
{
    mMark = 0;
}

TrackData* FadeIn::requestDataWithNumFrames(int32_t count)
{
    const TrackData* input = Filter::requestDataWithNumFrames(count);
    if (!input) return nullptr;
    const auto n = static_cast<size_t>(std::max(count, 0));
    const double total = static_cast<double>(std::max<int64_t>(numFrames(), 1));
    mOutput.resize(input->size());
    for (size_t t = 0; t < input->size(); ++t) {
        const std::vector<float>& in = (*input)[t];
        std::vector<float>& out = mOutput[t];
        out.assign(n, 0.0f);
        const size_t held = std::min(n, in.size());
        for (size_t k = 0; k < held; ++k) {
            // The quotient rounded once to single precision, exactly as a float
            // division where both operands are exact floats, and still exact past
            // 2^24 frames.
            const auto factor = static_cast<float>(static_cast<double>(mMark + static_cast<int64_t>(k)) / total);
            out[k] = in[k] * factor;
        }
    }
    mMark += static_cast<int64_t>(n);
    return &mOutput;
}

} // namespace aurovel
