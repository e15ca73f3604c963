#pragma once
// The user-defaults store: registered defaults plus the user's own values, kept
// in a JSON file ("settings.json") in $AUROVEL_CONFIG_DIR, else
// $XDG_CONFIG_HOME/aurovel, else ~/.config/aurovel. Keys are dotted names
// ("view.grid.spacing"). Values are read on every use, never cached by callers.
// Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class Defaults {
public:
    static Defaults& standard();

    // A store kept in the given file (tests); an empty path keeps nothing on disk.
    // The file is read once, here; an unreadable or malformed file is logged and
    // treated as empty (the next change replaces it).
    explicit Defaults(const std::string& filePath);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // Registered defaults answer when the user has set nothing. They are never saved.
    void registerBool(const std::string& key, bool value);
    void registerInteger(const std::string& key, int64_t value);
    void registerDouble(const std::string& key, double value);
    void registerString(const std::string& key, const std::string& value);
    void registerStringArray(const std::string& key, const std::vector<std::string>& value);

    bool objectExists(const std::string& key) const;   // set or registered
    // Typed reads convert between numbers and bools (and give numbers and bools
    // as text to the string reads); a missing or unconvertible value gives false,
    // 0, 0.0, an empty string (nullopt) or an empty array. Doubles read as
    // integers are truncated and clamped.
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;
    std::optional<std::string> optionalStringForKey(const std::string& key) const;
    std::vector<std::string> stringArrayForKey(const std::string& key) const;
    // An array of numbers (booleans read as 1 and 0); empty when the value is
    // missing, not an array, or holds anything else.
    std::vector<double> doubleArrayForKey(const std::string& key) const;

    // Setting a value saves the file (written beside and renamed into place; the
    // folder is made with mode 0700 when missing). Setting the value already held
    // writes nothing. Non-finite doubles are refused (logged), as JSON cannot hold
    // them. A failed write is logged; the value still holds in memory.
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
    void setDoubleArray(const std::string& key, const std::vector<double>& value);   // non-finite: refused
    void removeObjectForKey(const std::string& key);

    std::string filePath() const;
    // Resolved as described above (a relative XDG_CONFIG_HOME is ignored); empty,
    // logged, when there is no home folder, and standard() then keeps nothing on disk.
    static std::string configDirectory();

private:
    struct Impl;
    Impl* mImpl;
};

} // namespace aurovel
