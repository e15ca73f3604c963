/*
 * Imports a file through Mp3File's decoding and adapts the result for the document. It builds the
 * file with the names used in its messages, decodes the path into caller-made sinks, and marks
 * float sources as 32-bit float. It refuses any attempt to save in that format.
 */
#include "file/ImportedFile.h"

namespace aurovel {

ImportedFile::ImportedFile(std::string typeName, std::string formatName)
    : Mp3File(44100.0, 16, 2), mTypeName(std::move(typeName)), mFormatName(std::move(formatName))
{
}

std::shared_ptr<ImportedFile> ImportedFile::initWithContentsOfFile(const std::string& path, const std::string& typeName,
                                                                   const std::string& formatName,
                                                                   const SampleSinkFactory& makeSink, std::string* error)
{
    // decode fills errorMessage on failure. On that path the object is dropped and only the
    // message survives, through *error.
    auto file = std::make_shared<ImportedFile>(typeName, formatName);
    if (!file->decode(path, makeSink)) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    if (file->floatSampleSize() > 0) {
        // Floats are handed over as they are: the document holds them as 32-bit
        // floats, and a writer that can store floats keeps them.
        file->mSampleSize = 32;
        file->mIsFloat = true;
        file->setMetadata(metadataWith(file->metadata(), kFloatSampleSizeKey, static_cast<int64_t>(file->floatSampleSize())));
    }
    return file;
}

std::string ImportedFile::refusalTitle() const
{
    return mFormatName + " Encoding Not Supported";
}

std::string ImportedFile::refusalMessage() const
{
    return "This version of Aurovel does not support saving in " + mFormatName + " format.";
}

bool ImportedFile::writeHeader()
{
    // Writing always fails at the header. The refusal message becomes the error, so saving in this
    // format stops before any data is written.
    mError = refusalMessage();
    return false;
}

} // namespace aurovel
