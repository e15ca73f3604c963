/*
 * Locates the presets folder, lists and creates per-effect folders inside it, and reads and writes
 * preset files through POSIX calls. defaultPresetsPath picks the folder again on every call, so a
 * change to the setting or to the environment takes effect at once. The folder helpers append a
 * name only after isPlainName accepts it, which keeps lookups inside that folder. Reading is
 * capped at kMaximumPresetSize and writing goes through an atomic writer; each turns a failure
 * into an errno message.
 */
#include "settings/PresetManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Defaults.h"
#include "foundation/FileIO.h"

namespace aurovel {

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps a lone "/" so the root stays a path; "a//" becomes "a".
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// $HOME counts only when absolute; otherwise the password database entry is used, and the result
// is empty when neither gives a folder.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// A relative value is treated as unset.
std::string absoluteEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// Examples: "a/b" gives "a", "/a" gives "/" and "a" gives ".".
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates missing ancestors first by recursion, stopping where parentOf returns its own input. An
// EEXIST from a concurrent creator still counts as success when the path is now a folder.
bool makeFolders(const std::string& folder)
{
    if (isDirectory(folder)) return true;
    const std::string parent = parentOf(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(folder));
}

} // namespace

PresetManager& PresetManager::defaultManager()
{
    static PresetManager manager;
    return manager;
}

std::string PresetManager::defaultPresetsPath() const
{
    const std::string chosen = Defaults::standard().stringForKey("presetsPath");
    // A chosen path is used only while it exists as a folder; otherwise the environment fallbacks
    // apply.
    if (!chosen.empty() && isDirectory(chosen)) return withoutTrailingSlashes(chosen);
    const std::string data = absoluteEnvironment("AUROVEL_DATA_DIR");
    if (!data.empty()) return withoutTrailingSlashes(data) + "/presets";
    const std::string xdg = absoluteEnvironment("XDG_DATA_HOME");
    if (!xdg.empty()) return withoutTrailingSlashes(xdg) + "/aurovel/presets";
    return withoutTrailingSlashes(homeFolder()) + "/.local/share/aurovel/presets";
}

std::optional<std::vector<std::string>> PresetManager::listOfPresetsInPath(const std::string& path) const
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // One test skips ".", ".." and hidden files.
        if (name.empty() || name[0] == '.') continue;
        // stat follows symbolic links, so a link to a folder is skipped while a link to a file is
        // listed.
        if (isDirectory(path + "/" + name)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // Sorted in byte order, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<std::string>> PresetManager::listOfPresetsInFolderNamed(const std::string& folder) const
{
    if (!isPlainName(folder)) return std::nullopt;
    return listOfPresetsInPath(defaultPresetsPath() + "/" + folder);
}

std::optional<std::string> PresetManager::pathCreatingPresetFolderWithName(const std::string& folder) const
{
    if (!isPlainName(folder)) return std::nullopt;
    const std::string path = defaultPresetsPath() + "/" + folder;
    if (!makeFolders(path)) return std::nullopt;
    return path;
}

bool PresetManager::isPlainName(const std::string& name)
{
    // The NUL check matters because a std::string can hold one, while the C path handed to the
    // system would end there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<std::vector<uint8_t>> PresetManager::readPresetFile(const std::string& path, std::string* error)
{
    auto data = readWholeFile(path, kMaximumPresetSize);
    // errno is read right after the failed read. EFBIG gets its own message and every other error
    // the system's text; on success the error string is left untouched.
    if (!data && error) *error = errno == EFBIG ? "the file is too large to be a preset" : std::strerror(errno);
    return data;
}

bool PresetManager::writePresetFile(const std::string& path, const std::vector<uint8_t>& data, std::string* error)
{
    // Presets are shared: readable by everyone whatever the umask.
    AtomicFileWriter file(path, {.mode = 0644});
    // commit is tried only after a complete write, and either failure reports the writer's own
    // error code.
    if (!file.write(data.data(), data.size()) || !file.commit()) {
        if (error) *error = std::strerror(file.error());
        return false;
    }
    return true;
}

} // namespace aurovel
