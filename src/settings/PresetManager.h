#pragma once
// Finds and makes the presets folders and reads and writes preset files. The
// presets folder is the setting "presetsPath" when it names an existing folder;
// otherwise $AUROVEL_DATA_DIR/presets, else $XDG_DATA_HOME/aurovel/presets, else
// ~/.local/share/aurovel/presets. Each effect has a folder of its own inside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class PresetManager {
public:
    // No preset file is larger than this.
    static constexpr size_t kMaximumPresetSize = 1 << 20;

    static PresetManager& defaultManager();

    // The presets folder, without a trailing slash.
    std::string defaultPresetsPath() const;
    // The names of the presets in a folder: its entries that are not folders and
    // do not start with a dot, sorted; none when the folder cannot be read.
    std::optional<std::vector<std::string>> listOfPresetsInPath(const std::string& path) const;
    std::optional<std::vector<std::string>> listOfPresetsInFolderNamed(const std::string& folder) const;
    // The effect's folder, made first (with its parents) when missing; none when
    // it cannot be made or `folder` is not a plain name.
    std::optional<std::string> pathCreatingPresetFolderWithName(const std::string& folder) const;

    // A name that can be a file in a presets folder: not empty, not "." or "..",
    // without '/' or NUL.
    static bool isPlainName(const std::string& name);
    // The bytes of a preset file; none (with a reason) when it cannot be read, is
    // not a regular file or is larger than any preset.
    static std::optional<std::vector<uint8_t>> readPresetFile(const std::string& path, std::string* error = nullptr);
    // Writes a new file beside `path` and renames it over `path` when complete; an
    // old file stays as it was when that fails.
    static bool writePresetFile(const std::string& path, const std::vector<uint8_t>& data, std::string* error = nullptr);
};

} // namespace aurovel
