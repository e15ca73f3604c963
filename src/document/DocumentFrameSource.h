#pragma once
// The frames a save writes: the whole document, or the time range and tracks of
// a selection of it, as a FrameSource for the file writers.
#include <cstdint>
#include <string>
#include <vector>

#include "file/FrameSource.h"

namespace aurovel {

class SoundDocument;
struct SoundSelection;

class DocumentFrameSource : public FrameSource {
public:
    // The selection, when given, is rounded to whole frames at the document's rate.
    DocumentFrameSource(const SoundDocument& document, const SoundSelection* selection);

    // Empty, or why the frames cannot be saved (tracks outside the document).
    std::string problem() const;

    double sampleRate() const override;
    int64_t numFrames() const override { return mNumFrames; }
    int32_t numChannels() const override { return mTrackCount; }
    bool readInterleaved(int64_t offset, int32_t frames, std::vector<float>& out) const override;

private:
    const SoundDocument& mDocument;
    int64_t mStartFrame = 0;
    int64_t mNumFrames = 0;
    int32_t mFirstTrack = 0;
    int32_t mTrackCount = 0;
};

} // namespace aurovel
