#pragma once
// The reader of MPEG-4 AAC files, QuickTime movies, Sun audio and System 7 sound
// files: the same decoding through the movie importer as Mp3File, with its own
// header test and refusal texts. Saving in the movie, Sun and System 7 types is
// refused; MPEG-4 AAC is written by EncodedFile.
#include <memory>
#include <string>

#include "file/Mp3File.h"

namespace aurovel {

class AacFile : public Mp3File {
public:
    AacFile(double sampleRate, int32_t sampleSize, int32_t numChannels);

    // Whether the file is one of the types this class reads: an MPEG-4 or
    // QuickTime file, raw AAC, Sun audio, or a System 7 sound file.
    static bool validateFileHeader(const std::string& path);
    static std::shared_ptr<AacFile> initWithContentsOfFile(const std::string& path, const SampleSinkFactory& makeSink,
                                                           std::string* error = nullptr);

    std::string typeName() const override { return "MPEG-4 AAC Audio"; }
    std::string fileType() const override { return "MPEG-4"; }

    bool writeHeader() override;

    std::string refusalTitle() const override;
    std::string refusalMessage() const override;
};

} // namespace aurovel
