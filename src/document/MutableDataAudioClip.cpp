/*
 * Keeps a clip's samples in a float vector in memory that is shared between clips. appendData
 * extends the vector and recomputes the frame count. Cuts made by subdataWithOffset point into the
 * same vector, each with its own offset and count.
 */
#include "document/MutableDataAudioClip.h"

#include <algorithm>

namespace aurovel {

MutableDataAudioClip::MutableDataAudioClip() : mSourceData(std::make_shared<std::vector<float>>()) {}

MutableDataAudioClip::MutableDataAudioClip(std::shared_ptr<std::vector<float>> data, int64_t sourceOffset,
                                           int64_t numFrames)
    : mSourceData(std::move(data))
{
    mSourceOffset = sourceOffset;
    mNumFrames = std::max<int64_t>(0, numFrames);
}

void MutableDataAudioClip::appendData(const float* samples, size_t count)
{
    mSourceData->insert(mSourceData->end(), samples, samples + count);
    // The count is recomputed from the vector size: with offset 0 and 10 samples stored, appending
    // 5 gives 15 frames.
    mNumFrames = static_cast<int64_t>(mSourceData->size()) - mSourceOffset;
}

void MutableDataAudioClip::appendFloat(float sample)
{
    appendData(&sample, 1);
}

std::vector<float> MutableDataAudioClip::sampleDataAtOffset(int64_t offset, int64_t count) const
{
    const int64_t n = limitCount(offset, count);
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    if (n == 0 || !mSourceData) return out;
    const int64_t start = mSourceOffset + offset;
    // Only samples the vector holds are copied and the rest of out stays zero: with start 8, a
    // 10-sample vector and n of 4, 2 are copied.
    const int64_t available = std::clamp<int64_t>(static_cast<int64_t>(mSourceData->size()) - start, 0, n);
    std::copy_n(mSourceData->begin() + start, available, out.begin());
    return out;
}

std::shared_ptr<AudioClip> MutableDataAudioClip::subdataWithOffset(int64_t offset, int64_t count) const
{
    // Clamped to this clip's range; the new clip shares the vector rather than copying it.
    offset = std::clamp<int64_t>(offset, 0, mNumFrames);
    count = std::clamp<int64_t>(count, 0, mNumFrames - offset);
    return std::make_shared<MutableDataAudioClip>(mSourceData, mSourceOffset + offset, count);
}

} // namespace aurovel
