#pragma once
// Tab-delimited text export: one line per frame, one column per channel, each
// sample printed with "%-1.9f" (nine digits after the point, always '.' whatever
// the locale), columns separated by one tab, lines ended by one line feed. No
// header. Write only: text files are not read back as sound.
#include <memory>
#include <string>

#include "file/AudioFile.h"

namespace aurovel {

class AudioText : public AudioFile {
public:
    // An object for writing a new file (see AudioFile).
    AudioText(double sampleRate, int32_t sampleSize, int32_t numChannels);

    std::string typeName() const override { return "Tab-delimited Text"; }

    // Appends the lines of a block after what was written before; the frame
    // offset is not used, as the save loop writes blocks in order.
    bool writeFloatData(const float* interleaved, size_t numFloats, int64_t frameOffset) override;
    bool writeHeader() override;

    // The lines of `numFloats` interleaved samples of `numChannels` channels
    // (a trailing partial frame is left out).
    static std::string formatFrames(const float* interleaved, size_t numFloats, int32_t numChannels);

private:
    uint64_t mBytesWritten = 0;
};

} // namespace aurovel
