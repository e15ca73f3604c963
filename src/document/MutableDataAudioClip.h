#pragma once
// A clip whose samples are a float buffer in memory, shared by every clip cut
// from it. Filled by one writer before it is shared.
#include <memory>
#include <vector>

#include "document/AudioClip.h"

namespace aurovel {

class MutableDataAudioClip : public AudioClip {
public:
    MutableDataAudioClip();   // an empty buffer
    MutableDataAudioClip(std::shared_ptr<std::vector<float>> data, int64_t sourceOffset, int64_t numFrames);

    void appendData(const float* samples, size_t count);
    void appendData(const std::vector<float>& samples) { appendData(samples.data(), samples.size()); }
    void appendFloat(float sample);

    std::vector<float> sampleDataAtOffset(int64_t offset, int64_t count) const override;
    std::shared_ptr<AudioClip> subdataWithOffset(int64_t offset, int64_t count) const override;

    const std::shared_ptr<std::vector<float>>& sourceData() const { return mSourceData; }

private:
    std::shared_ptr<std::vector<float>> mSourceData;
};

} // namespace aurovel
