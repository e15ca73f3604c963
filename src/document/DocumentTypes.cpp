/*
 * Holds the one table of document types and the lookups built on it. Each row pairs a type name
 * with its extensions and with function pointers for the header test, opening and creating. The
 * template helpers below produce those pointers per reader or writer class, so a row needs no
 * hand-written function. Lookups walk the table in its order, so the first match wins for
 * extensions and headers. Only the AIFF-C row carries a CompressionOption, and savedTypeOfFile and
 * compressionSetting both consult it.
 */
#include "document/DocumentTypes.h"

#include <algorithm>
#include <cctype>

#include "document/MutableAudioClip.h"
#include "file/AacFile.h"
#include "file/AifcFile.h"
#include "file/AiffFile.h"
#include "file/AudioText.h"
#include "file/EncodedFile.h"
#include "file/FileSignature.h"
#include "file/ImportedFile.h"
#include "file/Mp3File.h"
#include "file/SoundDesigner2File.h"
#include "file/WaveFile.h"

namespace aurovel {

namespace {

// Adapts a reader whose static opener takes only a path and an error to the row's open signature;
// the options are ignored.
template <class Reader>
std::shared_ptr<AudioFile> openWith(const std::string& path, const OpenOptions&, std::string* error)
{
    return Reader::initWithContentsOfFile(path, error);
}

// Headerless data may need the user to say what it is.
std::shared_ptr<AudioFile> openSoundDesigner2(const std::string& path, const OpenOptions& options, std::string* error)
{
    return SoundDesigner2File::initWithContentsOfFile(path, error, options);
}

// Readers that decode at opening put the sound into temporary-file clips.
template <class Reader>
std::shared_ptr<AudioFile> decodeWith(const std::string& path, const OpenOptions&, std::string* error)
{
    return Reader::initWithContentsOfFile(path, MutableAudioClip::sinkFactory(), error);
}

// Adapts a writer class's constructor to the row's create signature.
template <class Writer>
std::shared_ptr<AudioFile> createWith(double sampleRate, int32_t sampleSize, int32_t channels)
{
    return std::make_shared<Writer>(sampleRate, sampleSize, channels);
}

// The types decoded through FFmpeg with a reader of their own name.
struct ImportedType {
    // The type name the row is listed under; formatName is the shorter name used in error messages
    // and in save refusals.
    const char* typeName;
    const char* formatName;
    FileSignature::Kind kind;
};
// These have static storage so they can be template arguments by reference; each helper below is
// instantiated once per type.
constexpr ImportedType kFlac{"FLAC Audio", "FLAC", FileSignature::Kind::Flac};
constexpr ImportedType kOggVorbis{"Ogg Vorbis Audio", "Ogg Vorbis", FileSignature::Kind::OggVorbis};
constexpr ImportedType kOpus{"Opus Audio", "Opus", FileSignature::Kind::OggOpus};
constexpr ImportedType kWavPack{"WavPack Audio", "WavPack", FileSignature::Kind::WavPack};
constexpr ImportedType kCaf{"Core Audio Format", "Core Audio Format", FileSignature::Kind::Caf};
constexpr ImportedType kWave64{"Wave64 Audio", "Wave64", FileSignature::Kind::Wave64};

template <const ImportedType& type>
bool hasHeaderOf(const std::string& path)
{
    return FileSignature::isKind(path, type.kind);
}

template <const ImportedType& type>
std::shared_ptr<AudioFile> importAs(const std::string& path, const OpenOptions&, std::string* error)
{
    // FFmpeg would read an Opus file named .ogg as well: one whose header says it
    // is another known type is left to that type's reader. Unknown headers (and
    // an ID3 tag in front) are still tried.
    using Kind = FileSignature::Kind;
    // For example, a file with an Opus header opened as Ogg Vorbis returns null with "not Ogg
    // Vorbis audio: it seems to be " followed by the description of Opus.
    const Kind kind = FileSignature::kindOfFile(path);
    if (kind != type.kind && kind != Kind::Unknown && kind != Kind::Mp3) {
        if (error) *error = "not " + std::string(type.formatName) + " audio: it seems to be " + FileSignature::describe(kind);
        return nullptr;
    }
    return ImportedFile::initWithContentsOfFile(path, type.typeName, type.formatName, MutableAudioClip::sinkFactory(),
                                                error);
}

// Types saved through an encoder (EncodedFile), by name.
template <const char* typeName>
std::shared_ptr<AudioFile> encodeAs(double sampleRate, int32_t sampleSize, int32_t channels)
{
    // A template argument of char-array type needs a named array, so the names are the constants
    // below rather than literals.
    return std::make_shared<EncodedFile>(typeName, sampleRate, sampleSize, channels);
}
constexpr char kMp3TypeName[] = "MP3 Audio";
constexpr char kAacTypeName[] = "MPEG-4 AAC Audio";

template <const ImportedType& type>
std::shared_ptr<AudioFile> encodeImported(double sampleRate, int32_t sampleSize, int32_t channels)
{
    // Like encodeAs, but the name comes from an ImportedType.
    return std::make_shared<EncodedFile>(type.typeName, sampleRate, sampleSize, channels);
}

template <const ImportedType& type>
DocumentType importedRow(std::vector<const char*> extensions, bool encoded = false)
{
    // With encoded false the row has no create function, so the type is read only and is left out
    // of writableTypes and the save filters.
    return {type.typeName, std::move(extensions), &hasHeaderOf<type>, &importAs<type>,
            encoded ? &encodeImported<type> : nullptr};
}

// A file read as AIFF-C whose metadata holds one of the plain codes is saved again as "AIFF Audio"
// by savedTypeOfFile.
const CompressionOption kAifcCompression{
    AifcFile::kCompressionTypeKey, &AifcFile::compressionTypeNamed, &AifcFile::writableCompressionTypes,
    {"NONE", "twos", "sowt"}, "AIFF Audio",
};

std::string lowercaseExtension(const std::string& path)
{
    // Returns the lower-case text after the last dot, or empty when there is no dot or the last
    // dot lies in a directory name: "a.b/c" gives empty and "x/Song.WAV" gives "wav".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

// The table is built on the first call and lives for the rest of the program, so the row pointers
// handed out by named() stay valid.
const std::vector<DocumentType>& DocumentTypes::all()
{
    // In the order headers are tested when a file's type is unknown.
    static const std::vector<DocumentType> types{
        {"AIFF Audio", {"aif", "aiff"}, &AiffFile::validateFileHeader, &openWith<AiffFile>, &createWith<AiffFile>},
        {"AIFF-C Audio", {"aifc"}, &AifcFile::validateFileHeader, &openWith<AifcFile>, &createWith<AifcFile>,
         &kAifcCompression},
        // Sound Designer II data has no header: its files are opened by type only.
        {"Sound Designer II", {"sd2"}, nullptr, &openSoundDesigner2, &createWith<SoundDesigner2File>},
        // RF64 is WAVE past 4 GiB: read and written by the same class.
        {"Wave Audio", {"wav", "wave", "rf64"}, &WaveFile::validateFileHeader, &openWith<WaveFile>, &createWith<WaveFile>},
        // Read through the movie importer; MPEG-4 AAC is written as an .m4a file.
        {"MPEG-4 AAC Audio", {"m4a", "m4b", "m4p", "aac", "adts"}, &FileSignature::isMpeg4Audio, &decodeWith<AacFile>,
         &encodeAs<kAacTypeName>},
        {"QuickTime Movie", {"mov", "qt", "mp4", "m4v", "3gp"}, &FileSignature::isQuickTimeMovie, &decodeWith<AacFile>, nullptr},
        {"System 7 Sound", {"sfil"}, &FileSignature::isSystem7Sound, &decodeWith<AacFile>, nullptr},
        {"Sun Audio", {"au", "snd"}, &FileSignature::isSunAudio, &decodeWith<AacFile>, nullptr},
        // Decoded through FFmpeg; FLAC, Ogg Vorbis and Opus are also encoded through it.
        importedRow<kFlac>({"flac"}, true),
        importedRow<kOggVorbis>({"ogg", "oga"}, true),
        importedRow<kOpus>({"opus"}, true),
        importedRow<kWavPack>({"wv"}),
        importedRow<kCaf>({"caf"}),
        importedRow<kWave64>({"w64"}),
        // Also the importer's type for files that no header test recognises.
        {"MP3 Audio", {"mp3"}, &Mp3File::validateFileHeader, &decodeWith<Mp3File>, &encodeAs<kMp3TypeName>},
        {"Tab-delimited Text", {"txt"}, nullptr, nullptr, &createWith<AudioText>},
    };
    return types;
}

const DocumentType* DocumentTypes::named(const std::string& name)
{
    // Exact, case-sensitive match on the name; null for an unknown name.
    for (const DocumentType& type : all()) {
        if (name == type.name) return &type;
    }
    return nullptr;
}

std::vector<std::string> DocumentTypes::readableTypes()
{
    std::vector<std::string> names;
    // Every row's name, in table order.
    for (const DocumentType& type : all()) names.emplace_back(type.name);
    return names;
}

std::vector<std::string> DocumentTypes::writableTypes()
{
    std::vector<std::string> names;
    for (const DocumentType& type : all()) {
        // Only rows with a create function count as writable.
        if (type.create) names.emplace_back(type.name);
    }
    return names;
}

std::string DocumentTypes::typeForExtension(const std::string& path)
{
    // No extension appears in two rows, so the first match is also the only one.
    const std::string ext = lowercaseExtension(path);
    if (ext.empty()) return {};
    for (const DocumentType& type : all()) {
        for (const char* candidate : type.extensions) {
            if (ext == candidate) return type.name;
        }
    }
    return {};
}

std::string DocumentTypes::formatNameOfReadOnlyType(const std::string& type)
{
    // Any type not matched here, including writable ones, falls through to "MPEG-4 AAC".
    if (type == "MP3 Audio") return "MP3";
    for (const ImportedType* imported : {&kFlac, &kOggVorbis, &kOpus, &kWavPack, &kCaf, &kWave64})
        if (type == imported->typeName) return imported->formatName;
    return "MPEG-4 AAC";
}

std::string DocumentTypes::typeForHeader(const std::string& path)
{
    for (const DocumentType& type : all()) {
        // Rows without a header test (Sound Designer II, text) are skipped, so those types are
        // never chosen by header.
        if (type.validateFileHeader && type.validateFileHeader(path)) return type.name;
    }
    return {};
}

std::string DocumentTypes::savedTypeOfFile(const std::string& type, const AudioFile& reader)
{
    const DocumentType* row = named(type);
    // Only a row with a compression option can change the answer; for example, AIFF-C with the
    // code "NONE" becomes "AIFF Audio".
    if (!row || !row->compression) return type;
    const CompressionOption& option = *row->compression;
    const MetadataPtr metadata = reader.metadata();
    // A default iterator is taken when there is no metadata; it is never compared, because the
    // next line returns first.
    const auto it = metadata ? metadata->find(option.metadataKey) : Metadata::const_iterator();
    if (!metadata || it == metadata->end()) return type;
    // A code stored as anything but a string never matches a plain code.
    const auto* code = std::get_if<std::string>(&it->second);
    for (const char* plain : option.plainCodes) {
        if (code && *code == plain) return option.plainType;
    }
    return type;
}

std::optional<std::pair<std::string, std::string>> DocumentTypes::compressionSetting(const std::string& type,
                                                                                     const std::string& name,
                                                                                     const std::string& option,
                                                                                     std::string* error)
{
    // Every failure passes through here, so the reason is written only when the caller gave a
    // place for it.
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return std::nullopt;
    };
    const DocumentType* row = named(type);
    if (!row || !row->compression) {
        std::string types;
        for (const DocumentType& candidate : all()) {
            // The reason quotes each type that has compression, comma-separated, behind the
            // caller's option name.
            if (candidate.compression) types += (types.empty() ? "\"" : ", \"") + std::string(candidate.name) + "\"";
        }
        return fail(option + " applies to " + types + " only");
    }
    const CompressionOption& compression = *row->compression;
    const std::optional<uint32_t> code = compression.named(name);
    const std::vector<uint32_t> codes = compression.writable();
    // A name that parses must also be among the writable codes; the message tells an unknown name
    // apart from a known one that cannot be written.
    if (!code || std::find(codes.begin(), codes.end(), *code) == codes.end()) {
        std::string choices;
        for (uint32_t writable : codes) {
            // Trailing spaces of each four-character code are trimmed for the list of choices.
            std::string text = fourCCToString(writable);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            choices += (choices.empty() ? "" : ", ") + text;
        }
        const std::string what = code ? "\"" + name + "\" cannot be written" : "unknown compression \"" + name + "\"";
        return fail(what + " (choose one of " + choices + ")");
    }
    // The pair is the option's metadata key and the code as its four-character text.
    return std::make_pair(std::string(compression.metadataKey), fourCCToString(*code));
}

} // namespace aurovel
