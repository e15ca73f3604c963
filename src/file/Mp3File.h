#pragma once
// The reader of MP3 files, and the base of the reader of the other compressed and
// movie-based types (AacFile). Opening decodes the whole first audio track
// through the movie importer into one sink per channel, made by the opener's
// factory (the document's temporary-file clips); the document then edits those
// and never reads this file's bytes. A reader object never writes: saving in
// MP3 or MPEG-4 AAC goes through EncodedFile, and the types read only (movies,
// Sun, System 7) are refused.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file/AudioFile.h"

namespace aurovel {

class Mp3File : public AudioFile {
public:
    // An object standing for a file of this type (saving refuses).
    Mp3File(double sampleRate, int32_t sampleSize, int32_t numChannels);

    // Whether the file starts like an MP3 file (an ID3 tag or two MPEG audio
    // frames). Files that no header test recognises are tried as MP3 anyway.
    static bool validateFileHeader(const std::string& path);
    // Decodes the file into sinks from `makeSink`. nullptr when it cannot be
    // decoded, with a one-line reason in *error (when given) that says what the
    // file seems to be.
    static std::shared_ptr<Mp3File> initWithContentsOfFile(const std::string& path, const SampleSinkFactory& makeSink,
                                                           std::string* error = nullptr);

    // The sinks decoded at opening.
    SampleSinkList decodedChannels(const SampleSinkFactory&) override { return mChannels; }
    bool requiresFileConversion() const override { return true; }
    std::string typeName() const override { return "MP3 Audio"; }
    virtual std::string fileType() const { return "MP3"; }

    // Empty, or why the decoded sound is shorter than the file's (a damaged or
    // cut-off stream, a cancel).
    const std::string& warning() const { return mWarning; }
    // The container and codec the sound was decoded from.
    const std::string& containerName() const { return mContainerName; }
    const std::string& codecName() const { return mCodecName; }
    // 32 or 64 when the source stores IEEE floats, else 0.
    int32_t floatSampleSize() const { return mFloatSampleSize; }
    // The tags FFmpeg read from the container.
    FileTags tags() const override { return mTags; }

    // Saving: refused. showOptionsDialog() answers false with the refusal in
    // errorMessage(); writeHeader() refuses before anything is written.
    bool showOptionsDialog() override;
    bool writeHeader() override;
    // No bytes of the file are sample data.
    std::vector<uint8_t> readDataAtOffset(uint64_t offset, uint32_t numBytes) override;

    // The title and text of the alert that refuses a save in this type.
    virtual std::string refusalTitle() const;
    virtual std::string refusalMessage() const;

protected:
    // Decodes `path` into this object; false with errorMessage() set.
    bool decode(const std::string& path, const SampleSinkFactory& makeSink);

    SampleSinkList mChannels;
    std::string mWarning;
    std::string mContainerName;
    std::string mCodecName;
    int32_t mFloatSampleSize = 0;
    FileTags mTags;
};

} // namespace aurovel
