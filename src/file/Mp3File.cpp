/*
 * Decodes a whole file up front through FileImporter and keeps the resulting per-channel sinks and
 * stream facts in the object; every path that would save refuses. initWithContentsOfFile() creates
 * an object, and decode() replaces its sample rate, sample size, channel count and frame count
 * with the importer's.
 */
#include "file/Mp3File.h"

#include "file/FileImporter.h"
#include "file/FileSignature.h"
#include "foundation/Log.h"

namespace aurovel {

Mp3File::Mp3File(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels)
{
}

bool Mp3File::validateFileHeader(const std::string& path)
{
    return FileSignature::isMp3(path);
}

std::shared_ptr<Mp3File> Mp3File::initWithContentsOfFile(const std::string& path, const SampleSinkFactory& makeSink,
                                                         std::string* error)
{
    auto file = std::make_shared<Mp3File>(44100.0, 16, 2);
    if (!file->decode(path, makeSink)) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    return file;
}

bool Mp3File::decode(const std::string& path, const SampleSinkFactory& makeSink)
{
    if (!openForReading(path)) return false;
    const size_t slash = path.find_last_of('/');
    // The progress message names the file by its last path component.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    FileImporter importer(path);
    auto channels = importer.convertWithMessage("Opening " + name, makeSink);
    if (!channels) {
        // On failure the importer's message becomes this object's error, which
        // initWithContentsOfFile() passes on.
        mError = importer.errorMessage();
        return false;
    }
    mChannels = std::move(*channels);
    mSampleRate = importer.sampleRate();
    mSampleSize = importer.sampleSize();
    mNumChannels = importer.numChannels();
    mNumFrames = static_cast<uint64_t>(importer.numFrames());
    mWarning = importer.warning();
    mContainerName = importer.containerName();
    mCodecName = importer.codecName();
    mFloatSampleSize = importer.floatSampleSize();
    mTags = importer.tags();
    // The bit rate is set only when the importer reports a positive one.
    if (importer.bitRate() > 0) setBitRate(static_cast<double>(importer.bitRate()));
    return true;
}

std::string Mp3File::refusalTitle() const
{
    return "MP3 Encoding Not Supported";
}

std::string Mp3File::refusalMessage() const
{
    return "This version of Aurovel does not support saving in MP3 format.";
}

bool Mp3File::showOptionsDialog()
{
    // Sets the refusal text as the error so the caller can show why the save stops.
    mError = refusalMessage();
    return false;
}

bool Mp3File::writeHeader()
{
    Log::write("Aurovel 2.2 does not have MP3 encoding capabilities.");
    mError = refusalMessage();
    return false;
}

std::vector<uint8_t> Mp3File::readDataAtOffset(uint64_t, uint32_t)
{
    // Empty because the decoded sound lives in the sinks, not in this file's bytes.
    return {};
}

} // namespace aurovel
