/*
 * Pulls one block from the source and mixes it to stereo. Both output buffers are zeroed to the
 * first track's length, then each track is added in, scaled by its component's left and right
 * gains.
 */
#include "datasource/AudioMixer.h"

#include <algorithm>

namespace aurovel {

AudioMixer::AudioMixer() : mOutputArray(2) {}

TrackData* AudioMixer::requestDataWithNumFrames(int32_t numFrames)
{
    if (!mSource) return nullptr;
    TrackData* input = mSource->requestDataWithNumFrames(numFrames);
    // Components are matched to tracks by index, so a count mismatch gives no output.
    if (!input || input->empty() || input->size() != mComponents.size()) return nullptr;

    // The first track sets the output length; frames of longer tracks beyond it are dropped.
    const size_t frames = (*input)[0].size();
    std::vector<float>& left = mOutputArray[0];
    std::vector<float>& right = mOutputArray[1];
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    float* __restrict l = left.data();
    float* __restrict r = right.data();
    for (size_t t = 0; t < input->size(); ++t) {
        const std::vector<float>& track = (*input)[t];
        const auto leftGain = static_cast<float>(mComponents[t].leftVolume());
        const auto rightGain = static_cast<float>(mComponents[t].rightVolume());
        const float* __restrict x = track.data();
        const size_t n = std::min(frames, track.size());   // a short track adds nothing beyond its end
        for (size_t i = 0; i < n; ++i) {
            l[i] += x[i] * leftGain;
            r[i] += x[i] * rightGain;
        }
    }
    return &mOutputArray;
}

} // namespace aurovel
