/*
 * Header-only helpers for the track tests: building ramp clips and the matching expected sample
 * vectors, joining vectors, and reading a track back. readAll() reads the whole track from frame
 * 0. clipLengths() lists each clip's frame count in track order, zero-length clips included, which
 * shows where edits cut clips.
 */
#pragma once
// Clips with recognisable samples: clip(100, 5) holds 100, 101, 102, 103, 104.
#include <memory>
#include <vector>

#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"

namespace aurovel::test {

inline std::shared_ptr<MutableDataAudioClip> rampClip(float first, int count)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    for (int i = 0; i < count; ++i) clip->appendFloat(first + static_cast<float>(i));
    return clip;
}

inline std::vector<float> ramp(float first, int count)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i) v.push_back(first + static_cast<float>(i));
    return v;
}

inline std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::vector<float> readAll(const AudioTrack& track)
{
    return track.sampleDataAtOffset(0, track.length());
}

inline std::vector<int64_t> clipLengths(const AudioTrack& track)
{
    std::vector<int64_t> lengths;
    for (const auto& clip : track.clips()) lengths.push_back(clip->numFrames());
    return lengths;
}

} // namespace aurovel::test
