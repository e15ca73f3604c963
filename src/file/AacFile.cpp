/*
 * Reads MPEG-4, QuickTime, raw AAC, Sun audio and System 7 sound files through the decoding it
 * inherits from Mp3File, and refuses every save by failing in writeHeader with its own refusal
 * text.
 */
#include "file/AacFile.h"

#include "file/FileSignature.h"

namespace aurovel {

AacFile::AacFile(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : Mp3File(sampleRate, sampleSize, numChannels)
{
}

bool AacFile::validateFileHeader(const std::string& path)
{
    using Kind = FileSignature::Kind;
    // Only the five signature kinds listed below are accepted; any other kind the signature test
    // reports makes the header test fail.
    switch (FileSignature::kindOfFile(path)) {
    case Kind::Mpeg4Audio:
    case Kind::QuickTimeMovie:
    case Kind::Adts:
    case Kind::SunAudio:
    case Kind::System7Sound:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<AacFile> AacFile::initWithContentsOfFile(const std::string& path, const SampleSinkFactory& makeSink,
                                                         std::string* error)
{
    auto file = std::make_shared<AacFile>(44100.0, 16, 2);
    if (!file->decode(path, makeSink)) {
        // The error text is copied out only when the caller passes somewhere to put it.
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    return file;
}

std::string AacFile::refusalTitle() const
{
    return "MPEG-4 AAC Encoding Not Supported";
}

std::string AacFile::refusalMessage() const
{
    return "This version of Aurovel does not support saving in MPEG-4 AAC format.";
}

bool AacFile::writeHeader()
{
    // The same refusal as the options dialog, without the MP3 log line.
    mError = refusalMessage();
    return false;
}

} // namespace aurovel
