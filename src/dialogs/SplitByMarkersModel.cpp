/*
 * Keeps the split sheet's folder and prefix choice, seeded from the document and the stored
 * setting, and runs the split. split tidies the typed folder (outer blanks, a leading ~), checks
 * it is an existing writable folder and that the sound has frames, asks the document to write the
 * files, then compares the count written with expectedSections to catch a split that stopped part
 * way.
 */
#include "dialogs/SplitByMarkersModel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

namespace {

std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    // realpath resolves symbolic links; if it fails the path is returned unchanged.
    if (::realpath(path.c_str(), buffer)) return buffer;
    return path;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives "/".
    std::string path = home && *home ? home : "/";
    path = resolved(path);
    // The trailing slash lets "~/x" expand by simple joining.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

} // namespace

SplitByMarkersModel::SplitByMarkersModel(SoundDocument& document, ApplicationSettings& settings)
    : mDocument(document), mSettings(settings), mFolder(initialFolder(document))
{
    const Defaults& store = settings.store();
    // Without a stored value the member's default stays.
    if (store.objectExists("splitByMarkers.addPrefix")) mAddPrefix = store.integerForKey("splitByMarkers.addPrefix") != 0;
}

void SplitByMarkersModel::setAddPrefix(bool addPrefix)
{
    mAddPrefix = addPrefix;
    mSettings.store().setInteger("splitByMarkers.addPrefix", addPrefix ? 1 : 0);
}

std::string SplitByMarkersModel::initialFolder(const SoundDocument& document)
{
    // The document's own file first: after a Save As it is where the user works now.
    const std::string& file = document.fileName();
    const size_t slash = file.find_last_of('/');
    // "/a.aif" gives "/", "/music/a.aif" gives "/music"; a name without a slash falls through.
    if (slash != std::string::npos) return slash == 0 ? std::string("/") : file.substr(0, slash);
    if (auto folder = document.folderContainingAudioFile(); folder && !folder->empty()) return *folder;
    return homeFolder();
}

size_t SplitByMarkersModel::expectedSections() const
{
    const MarkerList markers = mDocument.orderedMarkers();
    if (markers.empty()) return 1;
    // Markers at 0 and 100 give 2 sections, at 50 and 100 give 3: audio before a marker past the
    // start is one more section.
    return markers.size() + (markers.front()->position() > 0 ? 1 : 0);
}

bool SplitByMarkersModel::split(std::vector<std::string>& written, ProgressSheet* progress, std::string* error)
{
    written.clear();
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Outer blanks and tabs are stripped, though the trailing trim always leaves at least one
    // character.
    std::string folder = mFolder;
    while (!folder.empty() && (folder.front() == ' ' || folder.front() == '\t')) folder.erase(folder.begin());
    while (folder.size() > 1 && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
    // "~/x" becomes the home folder plus "x"; "~" alone becomes the home folder, with min keeping
    // substr in range.
    if (folder.rfind("~/", 0) == 0 || folder == "~") folder = homeFolder() + folder.substr(std::min<size_t>(2, folder.size()));
    if (folder.empty()) return fail("Choose a folder for the files.");
    // An embedded NUL would cut the path short once passed as a C string.
    if (folder.find('\0') != std::string::npos) return fail("The folder name is not valid.");
    struct stat st;
    // stat follows links, so a link to a folder is accepted.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("The folder \"" + folder + "\" does not exist.");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail("The folder \"" + folder + "\" cannot be written to.");
    // An empty sound is refused before any file is written.
    if (mDocument.numFrames() <= 0) return fail("The sound is empty: there is nothing to split.");

    std::string reason;
    written = mDocument.splitByMarkersIntoPath(folder, mAddPrefix, 1, false, progress, &reason);
    const size_t sections = expectedSections();
    // Fewer files than sections is a failure; `written` still lists the files that were written.
    if (written.size() < sections) {
        if (reason.empty()) reason = "the split stopped early";
        return fail("Only " + std::to_string(written.size()) + " of " + std::to_string(sections) +
                    " files were written: " + reason);
    }
    return true;
}

} // namespace aurovel
