#pragma once
// What a writer saves: a run of frames of one or more channels, read in blocks
// as interleaved floats. The document (or a selection of it) stands behind it.
#include <cstdint>
#include <vector>

namespace aurovel {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual double sampleRate() const = 0;
    virtual int64_t numFrames() const = 0;
    virtual int32_t numChannels() const = 0;
    // Replaces `out` with `frames` frames from `offset` (0 is the first frame of
    // the source), numChannels() samples a frame. False when they cannot be read.
    virtual bool readInterleaved(int64_t offset, int32_t frames, std::vector<float>& out) const = 0;
};

} // namespace aurovel
