/*
 * Decides where and in which type a document is saved. It says whether a Save needs a name first,
 * and which writable types the save panel offers and selects. For Save As, the type comes from the
 * path's extension, else from the panel filter, and the type's first extension is added when the
 * name has none. An extension naming a read-only type yields a refusal alert instead of a path.
 */
#include "document/SaveChoice.h"

#include "document/DocumentTypes.h"

namespace aurovel {

namespace {

bool writable(const std::string& type)
{
    const DocumentType* row = DocumentTypes::named(type);
    // Writable means that a row exists and has a create function.
    return row && row->create;
}

// True when the last component of the path has an extension.
bool hasExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot (".profile") or a trailing one ("song.") does not count as an extension.
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

} // namespace

bool SaveChoice::saveNeedsName(const std::string& fileName, const std::string& fileType)
{
    // An untitled document, or one whose type cannot be written, goes through the save panel.
    return fileName.empty() || !writable(fileType);
}

std::vector<SaveFilter> SaveChoice::filters()
{
    std::vector<SaveFilter> result;
    for (const DocumentType& type : DocumentTypes::all()) {
        if (!type.create) continue;
        SaveFilter filter{type.name, {}};
        for (const char* extension : type.extensions) filter.patterns.push_back(std::string("*.") + extension);
        result.push_back(std::move(filter));
    }
    return result;
}

std::string SaveChoice::initialFilter(const std::string& fileType)
{
    // Falls back to "AIFF Audio" for a read-only or unknown type.
    return writable(fileType) ? fileType : "AIFF Audio";
}

SaveAsChoice SaveChoice::refusal(const std::string& type)
{
    const std::string format = DocumentTypes::formatNameOfReadOnlyType(type);
    SaveAsChoice choice;
    choice.alertTitle = format + " Encoding Not Supported";
    choice.alertMessage = "This version of Aurovel does not support saving in " + format + " format.";
    return choice;
}

SaveAsChoice SaveChoice::saveAs(const std::string& path, const std::string& filterType)
{
    const std::string byExtension = DocumentTypes::typeForExtension(path);
    // A path ending in ".wv" gives the WavPack refusal, with no path or type set.
    if (!byExtension.empty() && !writable(byExtension)) return refusal(byExtension);
    SaveAsChoice choice;
    choice.path = path;
    if (!byExtension.empty()) {
        choice.type = byExtension;
        return choice;
    }
    choice.type = initialFilter(filterType);
    // With the Wave Audio filter, "take" becomes "take.wav"; an unknown extension such as in
    // "take.xyz" is kept, and the file is saved in the filter's type.
    if (!hasExtension(path)) {
        const DocumentType* row = DocumentTypes::named(choice.type);
        if (row && !row->extensions.empty()) choice.path += std::string(".") + row->extensions.front();
    }
    return choice;
}

} // namespace aurovel
