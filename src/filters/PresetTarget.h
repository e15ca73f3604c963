#pragma once
// What a preset menu (Preset) needs of the object whose settings it keeps: the
// name of its folder under the presets folder, its settings as preset-file bytes,
// and a way to take settings from such bytes. Effects and the automated-recording
// dialog are targets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class PresetTarget {
public:
    virtual ~PresetTarget();

    // Empty when the target keeps no presets.
    virtual std::string presetFolderName() const = 0;
    // The current settings in the target's layout; none without presets.
    virtual std::optional<std::vector<uint8_t>> presetData() const = 0;
    // Takes the settings of a preset file; false with a reason when the bytes are
    // refused, the settings then unchanged.
    virtual bool loadPresetData(const std::vector<uint8_t>& data, std::string* error = nullptr) = 0;

protected:
    PresetTarget() = default;
    PresetTarget(const PresetTarget&) = default;
    PresetTarget& operator=(const PresetTarget&) = default;
};

} // namespace aurovel
