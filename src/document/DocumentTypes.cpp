#include "document/DocumentTypes.h"

#include <cctype>

#include "file/AacFile.h"
#include "file/AifcFile.h"
#include "file/AiffFile.h"
#include "file/AudioText.h"
#include "file/FileSignature.h"
#include "file/Mp3File.h"
#include "file/SoundDesigner2File.h"
#include "file/WaveFile.h"

namespace aurovel {

namespace {

template <class Reader>
std::shared_ptr<AudioFile> openWith(const std::string& path, std::string* error)
{
    return Reader::initWithContentsOfFile(path, error);
}

template <class Writer>
std::shared_ptr<AudioFile> createWith(double sampleRate, int32_t sampleSize, int32_t channels)
{
    return std::make_shared<Writer>(sampleRate, sampleSize, channels);
}

std::string lowercaseExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

const std::vector<DocumentType>& DocumentTypes::all()
{
    // In the order headers are tested when a file's type is unknown.
    static const std::vector<DocumentType> types{
        {"AIFF Audio", {"aif", "aiff"}, &AiffFile::validateFileHeader, &openWith<AiffFile>, &createWith<AiffFile>},
        {"AIFF-C Audio", {"aifc"}, &AifcFile::validateFileHeader, &openWith<AifcFile>, &createWith<AifcFile>},
        // Sound Designer II data has no header: its files are opened by type only.
        {"Sound Designer II", {"sd2"}, nullptr, &openWith<SoundDesigner2File>, &createWith<SoundDesigner2File>},
        {"Wave Audio", {"wav", "wave"}, &WaveFile::validateFileHeader, &openWith<WaveFile>, &createWith<WaveFile>},
        // Read through the movie importer, never written.
        {"MPEG-4 AAC Audio", {"m4a", "m4b", "m4p", "aac", "adts"}, &FileSignature::isMpeg4Audio, &openWith<AacFile>, nullptr},
        {"QuickTime Movie", {"mov", "qt", "mp4", "m4v", "3gp"}, &FileSignature::isQuickTimeMovie, &openWith<AacFile>, nullptr},
        {"System 7 Sound", {"sfil"}, &FileSignature::isSystem7Sound, &openWith<AacFile>, nullptr},
        {"Sun Audio", {"au", "snd"}, &FileSignature::isSunAudio, &openWith<AacFile>, nullptr},
        // Also the importer's type for files that no header test recognises.
        {"MP3 Audio", {"mp3"}, &Mp3File::validateFileHeader, &openWith<Mp3File>, nullptr},
        {"Tab-delimited Text", {"txt"}, nullptr, nullptr, &createWith<AudioText>},
    };
    return types;
}

const DocumentType* DocumentTypes::named(const std::string& name)
{
    for (const DocumentType& type : all()) {
        if (name == type.name) return &type;
    }
    return nullptr;
}

std::vector<std::string> DocumentTypes::readableTypes()
{
    std::vector<std::string> names;
    for (const DocumentType& type : all()) names.emplace_back(type.name);
    return names;
}

std::vector<std::string> DocumentTypes::writableTypes()
{
    std::vector<std::string> names;
    for (const DocumentType& type : all()) {
        if (type.create) names.emplace_back(type.name);
    }
    return names;
}

std::string DocumentTypes::typeForExtension(const std::string& path)
{
    const std::string ext = lowercaseExtension(path);
    if (ext.empty()) return {};
    for (const DocumentType& type : all()) {
        for (const char* candidate : type.extensions) {
            if (ext == candidate) return type.name;
        }
    }
    return {};
}

std::string DocumentTypes::typeForHeader(const std::string& path)
{
    for (const DocumentType& type : all()) {
        if (type.validateFileHeader && type.validateFileHeader(path)) return type.name;
    }
    return {};
}

} // namespace aurovel
