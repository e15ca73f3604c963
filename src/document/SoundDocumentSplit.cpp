// SoundDocument: saving a selection as its own AIFF file, and splitting the
// document into one file per section between markers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "document/SoundDocument.h"
#include "values/SoundSelection.h"

namespace aurovel {

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string withoutExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path;
    return path.substr(0, dot);
}

std::string prefixed(bool addPrefix, int32_t& number, const std::string& name)
{
    if (!addPrefix) return name;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02d ", number++);
    return prefix + name;
}

} // namespace

std::string SoundDocument::filesystemFriendlyFilename(const std::string& name)
{
    std::string result = name;
    for (char& c : result) {
        if (c == ':') c = '-';
        else if (c == '/') c = ':';
    }
    return result;
}

std::optional<std::string> SoundDocument::saveSelection(const SoundSelection& selection, const std::string& path,
                                                        bool overwrite, ProgressSheet* progress, std::string* error,
                                                        const std::vector<std::string>* taken)
{
    const std::string base = withoutExtension(path);
    auto unavailable = [&](const std::string& target) {
        if (taken && std::find(taken->begin(), taken->end(), target) != taken->end()) return true;
        if (!mFileName.empty() && target == mFileName) return true;   // never the document's own file
        return exists(target) && !overwrite;
    };
    std::string target = base + ".aif";
    for (int n = 1; unavailable(target); ++n) target = base + "-" + std::to_string(n) + ".aif";

    if (!writeToFile(target, "AIFF Audio", error, progress, &selection)) return std::nullopt;
    return target;
}

// Sections run from each marker (in position order) to the next, the last to the
// end; a section before the first marker keeps the document's name. With
// `addPrefix` every name starts with a running number from `prefixOffset`
// ("01 Intro.aif"). Names that repeat are numbered rather than written over.
std::vector<std::string> SoundDocument::splitByMarkersIntoPath(const std::string& folder, bool addPrefix,
                                                               int32_t prefixOffset, bool overwrite,
                                                               ProgressSheet* progress, std::string* error)
{
    std::vector<std::string> written;
    const double rate = mSampleRate;
    const int32_t trackCount = static_cast<int32_t>(countOfTracks());
    int32_t number = prefixOffset;
    const std::string directory = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string documentName = extensionlessName();

    auto save = [&](int64_t from, int64_t to, const std::string& name) {
        from = std::clamp<int64_t>(from, 0, mNumFrames);
        to = std::clamp<int64_t>(to, from, mNumFrames);
        SoundSelection selection{static_cast<double>(from) / rate, static_cast<double>(to) / rate, 0, trackCount};
        // The extension is added here so that a dot inside a name is kept.
        auto path = saveSelection(selection, directory + name + ".aif", overwrite, progress, error, &written);
        if (!path) return false;
        written.push_back(*path);
        return true;
    };
    auto safeName = [&](const std::optional<std::string>& markerName) {
        std::string name = filesystemFriendlyFilename(markerName.value_or(""));
        if (name.find('\0') != std::string::npos) name.erase(name.find('\0'));
        if (name.empty() || name == "." || name == "..") name = "Marker";
        return name;
    };

    const MarkerList markers = orderedMarkers();
    if (markers.empty()) {
        save(0, mNumFrames, prefixed(addPrefix, number, documentName));
        return written;
    }
    if (markers.front()->position() > 0 &&
        !save(0, markers.front()->position(), prefixed(addPrefix, number, documentName))) {
        return written;
    }
    for (size_t i = 0; i < markers.size(); ++i) {
        const int64_t end = i + 1 < markers.size() ? markers[i + 1]->position() : mNumFrames;
        if (!save(markers[i]->position(), end, prefixed(addPrefix, number, safeName(markers[i]->name())))) break;
    }
    return written;
}

} // namespace aurovel
