/*
 * A WaveformCache that also records which document frames it covers: frames from sourceOffset up
 * to but not including end() of one track.
 */
#pragma once
#include <cstdint>

#include "wavecache/WaveformCache.h"

namespace aurovel {

// Peaks of a window of one document track, built on demand for close views.
class SoundDocumentWaveformCache : public WaveformCache {
public:
    SoundDocumentWaveformCache(uint32_t zoom, int64_t sourceOffset, int64_t numFrames, uint32_t track)
        : WaveformCache(zoom), mSourceOffset(sourceOffset), mNumFrames(numFrames), mTrack(track) {}

    int64_t sourceOffset() const { return mSourceOffset; }
    // Changing the offset or frame count moves the window without touching anything else.
    void setSourceOffset(int64_t offset) { mSourceOffset = offset; }
    int64_t numFrames() const { return mNumFrames; }
    void setNumFrames(int64_t n) { mNumFrames = n; }
    uint32_t track() const { return mTrack; }
    void setTrack(uint32_t track) { mTrack = track; }
    int64_t end() const { return mSourceOffset + mNumFrames; }
    // Half-open: offset 1000 with 500 frames holds 1000 through 1499, not 1500.
    bool contains(int64_t frame) const { return mSourceOffset <= frame && frame < end(); }

private:
    int64_t mSourceOffset;
    int64_t mNumFrames;
    uint32_t mTrack;
};

} // namespace aurovel
