#pragma once
// Where Save and Save As write. Save keeps the document's file and type only
// when that type can be written; otherwise it asks for a name like Save As, so a
// file of a read-only type (MP3, AAC, movies, Sun...) is never replaced by bytes
// of another format under its own name. Save As takes the type from the typed
// name's extension when it names a type, else from the chosen filter; a name
// whose extension belongs to a type that cannot be written is refused with the
// alert that type gives, and nothing is written.
#include <string>
#include <vector>

namespace aurovel {

struct SaveFilter {
    std::string type;                    // "Wave Audio"
    std::vector<std::string> patterns;   // "*.wav", "*.wave"
};

struct SaveAsChoice {
    std::string path;   // the file to write: the name, with the type's extension added when it had none
    std::string type;   // the type to write; empty when the save is refused
    // The alert shown instead of saving (set when refused).
    std::string alertTitle;
    std::string alertMessage;

    bool refused() const { return type.empty(); }
};

class SaveChoice {
public:
    // True when Save must ask for a name first: a new document, or one whose
    // type cannot be written.
    static bool saveNeedsName(const std::string& fileName, const std::string& fileType);
    // One filter per writable type, in the order of the type table.
    static std::vector<SaveFilter> filters();
    // The type a Save As to `path` writes when the panel's filter is
    // `filterType` (a writable type; anything else counts as "AIFF Audio").
    static SaveAsChoice saveAs(const std::string& path, const std::string& filterType);
    // The filter a save panel starts on for a document of `fileType`.
    static std::string initialFilter(const std::string& fileType);
    // The "Encoding Not Supported" alert of a type that cannot be written.
    static SaveAsChoice refusal(const std::string& type);
};

} // namespace aurovel
