#pragma once
// The logic of an effect dialog's presets menu. Items 0 to 3 are fixed ("no
// preset", an inert item, "save as new preset", "reveal the presets folder"),
// item 4 a separator when there are presets, and items 5 and up the presets of
// the target's folder. The selected preset is live: whenever the user leaves it
// (picks another item or closes the dialog) the current settings are written
// back into its file. The dialog's pop-up shows presetNames() and selectedIndex();
// the save panel and the file browser belong to the dialog.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class PresetTarget;

class Preset {
public:
    static constexpr int kNoPresetIndex = 0;
    static constexpr int kSaveNewPresetIndex = 2;
    static constexpr int kRevealPresetsIndex = 3;
    static constexpr int kFirstPresetIndex = 5;

    // What the dialog has to do after a choice.
    enum class Request { None, AskForNewPresetName, RevealFolder };

    explicit Preset(PresetTarget* target = nullptr);

    void setTarget(PresetTarget* target) { mTarget = target; }   // not owned
    PresetTarget* target() const { return mTarget; }
    const std::optional<std::string>& presetFile() const { return mPresetFile; }
    void setPresetFile(std::optional<std::string> path) { mPresetFile = std::move(path); }

    // Rebuilds the list from the target's folder and selects the current file
    // (item 0 when it is not listed).
    void updatePresetButton();
    const std::vector<std::string>& presetNames() const { return mNames; }
    int selectedIndex() const { return mSelectedIndex; }

    // The menu's action for the chosen item.
    Request handlePresetButton(int index, std::string* error = nullptr);

    // Loads the named preset of the target's folder. An unreadable file changes
    // nothing; a readable one becomes the selected file even when the target
    // refuses its contents (its next save writes the effect's own layout there),
    // and false is returned with the reason.
    bool loadPresetWithName(const std::string& name, std::string* error = nullptr);
    // Writes the target's settings into the selected file, if any.
    bool saveCurrentPreset(std::string* error = nullptr);
    // The save panel's completion: writes `data` (the settings taken when the
    // panel opened; the current ones when none) as a new preset named `name` and
    // selects it. The menu is rebuilt in every case.
    bool createNewPreset(const std::string& name, std::optional<std::vector<uint8_t>> data = std::nullopt,
                         std::string* error = nullptr);
    // The name offered by the save panel: the selected file's, or "Untitled Preset".
    std::string proposedPresetName() const;
    // The dialog's opening and closing: loads the preset whose name is stored under
    // `key` (when there is one), and stores the selected preset's name there (the
    // key is removed when none is selected). Then updatePresetButton().
    bool loadStoredPreset(const std::string& key, std::string* error = nullptr);
    void storeSelectedPreset(const std::string& key) const;
    // The target's presets folder (which may not exist yet).
    std::optional<std::string> presetFolderPath() const;

private:
    PresetTarget* mTarget;
    std::optional<std::string> mPresetFile;
    std::vector<std::string> mNames;
    int mSelectedIndex = kNoPresetIndex;
};

} // namespace aurovel
