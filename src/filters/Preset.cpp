/*
 * Drives an effect dialog's presets menu against a PresetTarget, which supplies the folder name
 * and the settings as bytes, and against PresetManager, which lists, reads and writes the files.
 * The selected file path is the shared state. Choosing a menu item first writes the current
 * settings into that file and then changes the path, and every change is followed by
 * updatePresetButton() so that the names and the selected index match the folder.
 */
#include "filters/Preset.h"

#include "settings/PresetManager.h"
#include "filters/PresetTarget.h"
#include "foundation/Defaults.h"

namespace aurovel {

namespace {

std::string lastPathComponent(const std::string& path)
{
    // "a/b/Soft" gives "Soft"; a path without a slash is returned whole.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Preset::Preset(PresetTarget* target) : mTarget(target) {}

std::optional<std::string> Preset::presetFolderPath() const
{
    if (!mTarget) return std::nullopt;
    const std::string folder = mTarget->presetFolderName();
    if (!PresetManager::isPlainName(folder)) return std::nullopt;
    return PresetManager::defaultManager().defaultPresetsPath() + "/" + folder;
}

void Preset::updatePresetButton()
{
    // Taken before the list is cleared. Only the last path component is compared, so a file
    // elsewhere that shares a listed name is also shown as selected.
    const std::string current = mPresetFile ? lastPathComponent(*mPresetFile) : std::string();
    mNames.clear();
    mSelectedIndex = kNoPresetIndex;
    if (!mTarget) return;
    const auto list = PresetManager::defaultManager().listOfPresetsInFolderNamed(mTarget->presetFolderName());
    if (!list) return;
    mNames = *list;
    for (size_t i = 0; i < mNames.size(); ++i) {
        // With names ["Hard", "Soft"] and the file ".../Soft", the selection becomes 5 + 1 = 6.
        if (mPresetFile && mNames[i] == current) mSelectedIndex = kFirstPresetIndex + static_cast<int>(i);
    }
}

Preset::Request Preset::handlePresetButton(int index, std::string* error)
{
    if (index == kNoPresetIndex) {
        // The live preset is written back before it is dropped, so leaving it for "no preset"
        // keeps its last settings.
        saveCurrentPreset(error);
        mPresetFile.reset();
        updatePresetButton();
        return Request::None;
    }
    if (index == kSaveNewPresetIndex) {
        saveCurrentPreset(error);
        return Request::AskForNewPresetName;
    }
    if (index == kRevealPresetsIndex) {
        updatePresetButton();
        return Request::RevealFolder;
    }
    // Items 1 and 4, and indexes past the list, fall through and do nothing.
    if (index >= kFirstPresetIndex && static_cast<size_t>(index - kFirstPresetIndex) < mNames.size()) {
        // Copied rather than referenced, because loadPresetWithName() rebuilds mNames.
        const std::string name = mNames[static_cast<size_t>(index - kFirstPresetIndex)];
        saveCurrentPreset(error);
        loadPresetWithName(name, error);
    }
    return Request::None;
}

bool Preset::loadPresetWithName(const std::string& name, std::string* error)
{
    const auto folder = presetFolderPath();
    // presetFolderPath() is empty without a target, so mTarget is set wherever the code below
    // runs.
    if (!folder || !PresetManager::isPlainName(name)) {
        if (error) *error = "\"" + name + "\" is not a preset of this effect";
        return false;
    }
    const std::string path = *folder + "/" + name;
    std::string why;
    const auto data = PresetManager::readPresetFile(path, &why);
    if (!data) {
        if (error) *error = "cannot read the preset \"" + name + "\": " + why;
        return false;
    }
    const bool loaded = mTarget->loadPresetData(*data, &why);
    mPresetFile = path;
    updatePresetButton();
    if (!loaded && error) *error = "the preset \"" + name + "\" was refused: " + why;
    return loaded;
}

bool Preset::saveCurrentPreset(std::string* error)
{
    // With nothing selected, no target, or no settings from the target, this returns false and
    // leaves error untouched.
    if (!mPresetFile || !mTarget) return false;
    const auto data = mTarget->presetData();
    if (!data) return false;
    std::string why;
    if (!PresetManager::writePresetFile(*mPresetFile, *data, &why)) {
        if (error) *error = "cannot save the preset " + *mPresetFile + ": " + why;
        return false;
    }
    return true;
}

bool Preset::createNewPreset(const std::string& name, std::optional<std::vector<uint8_t>> data, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        updatePresetButton();
        return false;
    };
    if (!mTarget) return fail("there is nothing to save");
    const std::string folder = mTarget->presetFolderName();
    if (!data) data = mTarget->presetData();
    if (folder.empty() || !data) return fail("this effect keeps no presets");
    if (!PresetManager::isPlainName(name)) return fail("\"" + name + "\" cannot be the name of a preset");
    const auto directory = PresetManager::defaultManager().pathCreatingPresetFolderWithName(folder);
    if (!directory) return fail("cannot make the presets folder for " + folder);
    const std::string path = *directory + "/" + name;
    std::string why;
    if (!PresetManager::writePresetFile(path, *data, &why)) return fail("cannot save the preset " + path + ": " + why);
    mPresetFile = path;
    updatePresetButton();
    return true;
}

bool Preset::loadStoredPreset(const std::string& key, std::string* error)
{
    bool loaded = false;
    const auto name = key.empty() ? std::nullopt : Defaults::standard().optionalStringForKey(key);
    // An empty key or an empty stored name loads nothing; updatePresetButton() still runs, so the
    // menu is built either way.
    if (name && !name->empty()) loaded = loadPresetWithName(*name, error);
    updatePresetButton();
    return loaded;
}

void Preset::storeSelectedPreset(const std::string& key) const
{
    if (key.empty()) return;
    if (mPresetFile) {
        // Only the name is stored; loadStoredPreset() looks it up again in the target's folder.
        Defaults::standard().setString(key, lastPathComponent(*mPresetFile));
    } else {
        Defaults::standard().removeObjectForKey(key);
    }
}

std::string Preset::proposedPresetName() const
{
    return mPresetFile ? lastPathComponent(*mPresetFile) : std::string("Untitled Preset");
}

} // namespace aurovel
