#pragma once
// The writer of the types saved through an encoder: "MP3 Audio", "FLAC Audio",
// "Ogg Vorbis Audio", "Opus Audio" and "MPEG-4 AAC Audio" (an .m4a file). The
// options come from the metadata (EncoderOptions), the tags from the document's
// tag entries; Opus is resampled to the 48 kHz it requires. The samples are
// encoded into the file descriptor the save hands over, so the save stays atomic.
#include <string>

#include "file/AudioFile.h"

namespace aurovel {

class EncodedFile : public AudioFile {
public:
    EncodedFile(std::string typeName, double sampleRate, int32_t sampleSize, int32_t numChannels);

    std::string typeName() const override { return mTypeName; }
    bool saveFrames(const FrameSource& source, ProgressSheet* progress) override;

private:
    std::string mTypeName;
};

} // namespace aurovel
