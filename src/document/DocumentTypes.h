#pragma once
// The document types: which reader and writer serve each type name, which file
// name extensions belong to it and how its files are told by their header. One
// table; a new format adds one row.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aurovel {

class AudioFile;
struct OpenOptions;

// The compression a type can be saved with (AIFF-C). The choice reaches the
// writer as a metadata entry; a file read from disk carries its own there.
struct CompressionOption {
    const char* metadataKey;                                     // "compression type"
    std::optional<uint32_t> (*named)(const std::string& name);   // a code from its name, any case
    std::vector<uint32_t> (*writable)();                         // the codes that can be written
    // Codes of plain samples: a document read from such a file takes `plainType`
    // (uncompressed AIFF-C is saved again as AIFF).
    std::vector<const char*> plainCodes;
    const char* plainType;
};

struct DocumentType {
    const char* name;                       // "AIFF Audio"
    std::vector<const char*> extensions;    // lower case, without the dot
    bool (*validateFileHeader)(const std::string& path);
    std::shared_ptr<AudioFile> (*open)(const std::string& path, const OpenOptions& options, std::string* error);
    std::shared_ptr<AudioFile> (*create)(double sampleRate, int32_t sampleSize, int32_t channels);   // null: read only
    const CompressionOption* compression = nullptr;
};

class DocumentTypes {
public:
    static const std::vector<DocumentType>& all();
    static const DocumentType* named(const std::string& name);
    static std::vector<std::string> readableTypes();
    static std::vector<std::string> writableTypes();
    // The type whose extensions hold the path's extension; empty when none.
    static std::string typeForExtension(const std::string& path);
    // The first type whose header test accepts the file; empty when none does.
    static std::string typeForHeader(const std::string& path);
    // The format a read-only type names when saving in it is refused: "MP3",
    // "FLAC", "Ogg Vorbis", ...; "MPEG-4 AAC" for the types read through the AAC
    // reader (AAC, movies, Sun).
    static std::string formatNameOfReadOnlyType(const std::string& type);

    // The type a document read by `reader` as `type` is saved as: `type`, or
    // the plain type of a file of plain samples in a compressed type.
    static std::string savedTypeOfFile(const std::string& type, const AudioFile& reader);
    // Checks the compression `name` (from the option called `option`) for a
    // save as `type`: the metadata entry (key, code) that asks the writer for
    // it; nullopt with a one-line reason in *error when the type has no
    // compression or cannot be written with this one.
    static std::optional<std::pair<std::string, std::string>> compressionSetting(const std::string& type,
                                                                                 const std::string& name,
                                                                                 const std::string& option,
                                                                                 std::string* error);
};

} // namespace aurovel
