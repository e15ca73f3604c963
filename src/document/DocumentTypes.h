#pragma once
// The document types: which reader and writer serve each type name, which file
// name extensions belong to it and how its files are told by their header. One
// table; a new format adds one row.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aurovel {

class AudioFile;

struct DocumentType {
    const char* name;                       // "AIFF Audio"
    std::vector<const char*> extensions;    // lower case, without the dot
    bool (*validateFileHeader)(const std::string& path);
    std::shared_ptr<AudioFile> (*open)(const std::string& path, std::string* error);
    std::shared_ptr<AudioFile> (*create)(double sampleRate, int32_t sampleSize, int32_t channels);   // null: read only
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
};

} // namespace aurovel
