#pragma once
// The split-by-markers sheet without its widgets: the folder the files go to
// (the document's own folder, else the home folder), whether their names get a
// running number ("splitByMarkers.addPrefix"), and the split itself.
#include <cstddef>
#include <string>
#include <vector>

namespace aurovel {

class ApplicationSettings;
class ProgressSheet;
class SoundDocument;

class SplitByMarkersModel {
public:
    SplitByMarkersModel(SoundDocument& document, ApplicationSettings& settings);

    const std::string& folder() const { return mFolder; }
    void setFolder(const std::string& folder) { mFolder = folder; }
    bool addPrefix() const { return mAddPrefix; }
    // Stores the choice at once, as 1 or 0.
    void setAddPrefix(bool addPrefix);

    // The folder in which the sheet opens: the one holding the document's file, or
    // the home folder (symbolic links resolved) for a document without one.
    static std::string initialFolder(const SoundDocument& document);

    // Checks the folder, then writes one AIFF file per section, numbered from 1
    // when the prefix is on, never over an existing file. False when the folder is
    // not a folder that can be written or a file could not be written; `error`
    // says why and `written` holds the files written before the failure.
    bool split(std::vector<std::string>& written, ProgressSheet* progress = nullptr, std::string* error = nullptr);

    // The number of files a split writes: one per marker, and one for the audio
    // before the first marker when it does not sit at the start.
    size_t expectedSections() const;

private:
    SoundDocument& mDocument;
    ApplicationSettings& mSettings;
    std::string mFolder;
    bool mAddPrefix = true;
};

} // namespace aurovel
