#pragma once
// The reader of the types decoded through FFmpeg besides MP3 and MPEG-4: FLAC,
// Ogg Vorbis, Opus, WavPack, Core Audio Format, Wave64 and RF64. Each reports its
// own type name; lossless sound keeps its sample size (16, 24 or 32 bits), and
// sound stored as floats opens as 32-bit floats, so that a save as WAVE or AIFF-C
// keeps the samples. FLAC, Ogg Vorbis and Opus are saved through EncodedFile;
// the other types are read only.
#include <memory>
#include <string>

#include "file/Mp3File.h"

namespace aurovel {

class ImportedFile : public Mp3File {
public:
    // `typeName` is the document type ("FLAC Audio"), `formatName` the format's
    // name in the refusal texts ("FLAC").
    ImportedFile(std::string typeName, std::string formatName);

    static std::shared_ptr<ImportedFile> initWithContentsOfFile(const std::string& path, const std::string& typeName,
                                                                const std::string& formatName,
                                                                const SampleSinkFactory& makeSink,
                                                                std::string* error = nullptr);

    std::string typeName() const override { return mTypeName; }
    std::string fileType() const override { return mFormatName; }

    bool writeHeader() override;
    std::string refusalTitle() const override;
    std::string refusalMessage() const override;

private:
    std::string mTypeName;
    std::string mFormatName;
};

} // namespace aurovel
