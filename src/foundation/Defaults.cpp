/*
 * Keeps two JSON objects under one mutex. Registered defaults are held only in memory. The user's
 * values are read from the settings file once, at construction, and the whole file is rewritten by
 * every change. Each read looks in the user's object first, then the registered one, and converts
 * what it finds through the to* helpers, so a value of the wrong JSON type gives a neutral result
 * instead of an exception. standard() builds the single shared store from configDirectory() on
 * first use.
 */
#include "foundation/Defaults.h"

#include "foundation/FileIO.h"
#include "foundation/Log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aurovel {

using Json = nlohmann::json;

namespace {

constexpr size_t kMaximumFileSize = 16 * 1024 * 1024;

std::string folderOf(const std::string& path)
{
    // Examples: "a/b/c" gives "a/b", "/x" gives "/" and "x" gives ".". The last two map to
    // themselves, which ends the recursion in makeFolders().
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p with mode 0700 for every folder it makes.
bool makeFolders(const std::string& folder)
{
    struct stat st;
    // An existing path answers at once; a file standing where the folder should be answers false.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    // EEXIST covers a folder made by another process between the stat() and the mkdir().
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool toBool(const Json& v)
{
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<int64_t>() != 0;   // unsigned too: wraps, never to 0
    if (v.is_number_float()) return v.get<double>() != 0.0;
    return false;
}

int64_t toInteger(const Json& v)
{
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Unsigned values above the int64_t range clamp to its maximum rather than wrap.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isnan(d)) return 0;
        // 2^63 is the first double beyond int64_t.
        if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(d);
    }
    return 0;
}

double toDouble(const Json& v)
{
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    // Covers integers, unsigned values and floats alike; a string, array or null gives 0.0.
    if (v.is_number()) return v.get<double>();
    return 0.0;
}

std::optional<std::string> toString(const Json& v)
{
    if (v.is_string()) return v.get<std::string>();
    // dump() gives the JSON text, so true becomes "true" and 1.5 becomes "1.5"; arrays, objects
    // and null give nullopt.
    if (v.is_number() || v.is_boolean()) return v.dump();
    return std::nullopt;
}

} // namespace

struct Defaults::Impl {
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::string path;
    Json registered = Json::object();
    // Holds only what was set or loaded; find() falls back to registered for anything missing
    // here.
    Json user = Json::object();

    // Caller holds the mutex. The user's value, else the registered one, else null.
    const Json* find(const std::string& key) const
    {
        auto it = user.find(key);
        if (it != user.end()) return &*it;
        it = registered.find(key);
        if (it != registered.end()) return &*it;
        return nullptr;
    }

    void load()
    {
        // An empty path is a store with nothing on disk, and user stays an empty object.
        if (path.empty()) return;
        const auto text = readWholeFile(path, kMaximumFileSize);
        if (!text) {
            // ENOENT, a file not yet written, is the usual first-run case and is not logged.
            if (errno != ENOENT) Log::format("Could not read settings file %s: %s", path.c_str(), std::strerror(errno));
            return;
        }
        // With no callback and exceptions off, bad text yields a discarded value instead of
        // throwing. user is replaced only by a parsed object.
        Json parsed = Json::parse(text->begin(), text->end(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            Log::format("Ignoring malformed settings file %s", path.c_str());
            return;
        }
        user = std::move(parsed);
    }

    // Caller holds the mutex. Writes a new file beside the old one and renames it
    // into place, so the settings file on disk is always whole.
    void save() const
    {
        if (path.empty()) return;
        const std::string folder = folderOf(path);
        if (!makeFolders(folder)) {
            Log::format("Could not create settings folder %s: %s", folder.c_str(), std::strerror(errno));
            return;
        }
        // Indents by 2, keeps non-ASCII as is, and replaces invalid UTF-8 in a string instead of
        // throwing, so a save never aborts on bad text. Only user is written; registered values
        // never reach the file.
        std::string text = user.dump(2, ' ', false, Json::error_handler_t::replace);
        text += '\n';
        // Private to the user, as the folder is.
        AtomicFileWriter file(path, {.mode = 0600});
        if (!file.write(text.data(), text.size()) || !file.commit()) {
            Log::format("Could not write settings file %s: %s", path.c_str(), std::strerror(file.error()));
        }
    }

    void set(const std::string& key, Json value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = user.find(key);
        // An equal value already set skips the write, so repeating a setting costs no disk access.
        if (it != user.end() && *it == value) return;
        user[key] = std::move(value);
        // Saved under the lock, so saves from two threads cannot interleave and the file always
        // matches one state of user.
        save();
    }

    void registerValue(const std::string& key, Json value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // No save: registered values live only for this process.
        registered[key] = std::move(value);
    }
};

Defaults& Defaults::standard()
{
    // Never destroyed: settings may be read while static objects are torn down.
    static Defaults* defaults = [] {
        std::string folder = configDirectory();
        return new Defaults(folder.empty() ? std::string() : folder + "/settings.json");
    }();
    return *defaults;
}

Defaults::Defaults(const std::string& filePath) : mImpl(new Impl)
{
    mImpl->path = filePath;
    // The file is read only here; changes made to it on disk later are not seen.
    mImpl->load();
}

Defaults::~Defaults()
{
    delete mImpl;
}

void Defaults::registerBool(const std::string& key, bool value) { mImpl->registerValue(key, value); }
void Defaults::registerInteger(const std::string& key, int64_t value) { mImpl->registerValue(key, value); }
void Defaults::registerString(const std::string& key, const std::string& value) { mImpl->registerValue(key, value); }

void Defaults::registerDouble(const std::string& key, double value)
{
    if (!std::isfinite(value)) {
        Log::format("Ignoring a non-finite default for %s", key.c_str());
        return;
    }
    mImpl->registerValue(key, value);
}

void Defaults::registerStringArray(const std::string& key, const std::vector<std::string>& value)
{
    mImpl->registerValue(key, value);
}

bool Defaults::objectExists(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->find(key) != nullptr;
}

bool Defaults::boolForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* v = mImpl->find(key);
    return v ? toBool(*v) : false;
}

int64_t Defaults::integerForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* v = mImpl->find(key);
    return v ? toInteger(*v) : 0;
}

double Defaults::doubleForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* v = mImpl->find(key);
    return v ? toDouble(*v) : 0.0;
}

std::string Defaults::stringForKey(const std::string& key) const
{
    return optionalStringForKey(key).value_or(std::string());
}

std::optional<std::string> Defaults::optionalStringForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* v = mImpl->find(key);
    return v ? toString(*v) : std::nullopt;
}

std::vector<std::string> Defaults::stringArrayForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* v = mImpl->find(key);
    std::vector<std::string> result;
    if (!v || !v->is_array()) return result;
    for (const Json& element : *v) {
        // One non-string element empties the whole result: ["a", 1] gives {}.
        if (!element.is_string()) return {};
        result.push_back(element.get<std::string>());
    }
    return result;
}

std::vector<double> Defaults::doubleArrayForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* v = mImpl->find(key);
    std::vector<double> result;
    if (!v || !v->is_array()) return result;
    for (const Json& element : *v) {
        // Example: [1, true, 2.5] gives {1, 1, 2.5}, while [1, "x"] gives {}.
        if (!element.is_number() && !element.is_boolean()) return {};
        result.push_back(toDouble(element));
    }
    return result;
}

void Defaults::setBool(const std::string& key, bool value) { mImpl->set(key, value); }
void Defaults::setInteger(const std::string& key, int64_t value) { mImpl->set(key, value); }
void Defaults::setString(const std::string& key, const std::string& value) { mImpl->set(key, value); }

void Defaults::setDouble(const std::string& key, double value)
{
    if (!std::isfinite(value)) {
        Log::format("Ignoring a non-finite setting for %s", key.c_str());
        return;
    }
    mImpl->set(key, value);
}

void Defaults::setStringArray(const std::string& key, const std::vector<std::string>& value)
{
    mImpl->set(key, value);
}

void Defaults::setDoubleArray(const std::string& key, const std::vector<double>& value)
{
    // Every element is checked before anything is stored, so one NaN leaves the old value in
    // place.
    for (double d : value) {
        if (!std::isfinite(d)) {
            Log::format("Ignoring a non-finite setting for %s", key.c_str());
            return;
        }
    }
    mImpl->set(key, value);
}

void Defaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Only the user's value goes, so a registered default for the key answers again. Nothing is
    // written when there was no user value.
    if (mImpl->user.erase(key) > 0) mImpl->save();
}

std::string Defaults::filePath() const
{
    // Read without the mutex: path is set only in the constructor.
    return mImpl->path;
}

std::string Defaults::configDirectory()
{
    // An explicit folder wins and is taken as given, even when relative.
    if (const char* dir = std::getenv("AUROVEL_CONFIG_DIR"); dir && *dir) return dir;
    // The base directory specification ignores relative paths.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/aurovel";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        // HOME is unset or empty, so the password database is asked for the user's home folder. A
        // missing entry leaves result null and home empty.
        struct passwd pw;
        struct passwd* result = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
            home = result->pw_dir;
    }
    if (home.empty()) {
        Log::write("Could not find the home folder; settings will not be saved");
        return {};
    }
    // Example: HOME=/home/u with no override gives /home/u/.config/aurovel.
    return home + "/.config/aurovel";
}

} // namespace aurovel
