/*
 * Lists an effect's presets and applies one by name with explicit arguments on top. apply checks
 * the name, finds the file and reads it. It then resets every setting to its built-in value and
 * loads the preset. From the loaded values and the arguments it builds a script-key dictionary and
 * passes it to setParameters. If loading or setParameters fails, the values saved at the start are
 * written back.
 */
#include "filters/NamedPreset.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

#include "filters/Filter.h"
#include "settings/PresetManager.h"

namespace aurovel {

namespace {

bool fail(std::string* error, const std::string& message)
{
    if (error) *error = message;
    return false;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    // Each name is wrapped in double quotes and the quoted names are separated by a comma and a
    // space.
    for (size_t i = 0; i < names.size(); ++i) s += (i > 0 ? ", \"" : "\"") + names[i] + "\"";
    return s;
}

} // namespace

std::vector<std::string> NamedPreset::names(const FilterDescription& description)
{
    // An effect with no preset layout or no folder has no list, and a folder that cannot be listed
    // also gives an empty list.
    if (!description.presetLayout || description.presetFolder.empty()) return {};
    std::vector<std::string> list =
        PresetManager::defaultManager().listOfPresetsInFolderNamed(description.presetFolder).value_or(std::vector<std::string>{});
    std::sort(list.begin(), list.end());
    return list;
}

bool NamedPreset::apply(Filter& filter, const std::string& name, const ParameterDictionary& arguments, std::string* error)
{
    const FilterDescription& description = filter.description();
    const std::string folder = filter.presetFolderName();
    if (folder.empty()) return fail(error, description.className + " keeps no presets");
    if (!PresetManager::isPlainName(name)) {
        return fail(error, "\"" + name + "\" is not a preset name (a file name without '/')");
    }
    const std::string path = PresetManager::defaultManager().defaultPresetsPath() + "/" + folder + "/" + name;
    struct stat info {};
    // Only a regular file counts: a missing entry or a directory of that name leads to the error
    // that lists the existing presets.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::vector<std::string> existing = names(description);
        if (existing.empty()) {
            return fail(error, description.className + " has no preset named \"" + name + "\"; it has no presets yet (they are kept in " +
                                   PresetManager::defaultManager().defaultPresetsPath() + "/" + folder + ")");
        }
        return fail(error, description.className + " has no preset named \"" + name + "\"; its presets: " + joined(existing));
    }
    std::string reason;
    const std::optional<std::vector<uint8_t>> data = PresetManager::readPresetFile(path, &reason);
    if (!data) return fail(error, "the preset \"" + name + "\" cannot be read: " + reason);

    const std::shared_ptr<const ParameterValues> before = filter.parameterValues();
    // Holds the values taken before any change and writes each one back by index.
    auto restore = [&] {
        for (size_t i = 0; i < before->size(); ++i) filter.setParameterValue(static_cast<int>(i), (*before)[i]);
    };
    // From the built-in values, so stored settings that the preset does not
    // carry play no part.
    const ParameterDeclarations& declarations = description.parameters;
    for (size_t i = 0; i < declarations.size(); ++i) {
        filter.setParameterValue(static_cast<int>(i), declarations[i].builtInValue());
    }
    if (!filter.loadPresetData(*data, &reason)) {
        restore();
        return fail(error, "the preset \"" + name + "\" is not a " + description.className + " preset: " + reason);
    }
    const std::shared_ptr<const ParameterValues> preset = filter.parameterValues();

    // The preset's value for every script key, the explicit ones over them.
    std::set<size_t> companions;   // "<name>Automatic" settings left to the effect
    ParameterDictionary dictionary = arguments;
    for (size_t i = 0; i < declarations.size(); ++i) {
        const ParameterDeclaration& p = declarations[i];
        // Explicit keys are already in the dictionary from arguments; settings without a script
        // key cannot pass through setParameters and are set after it.
        if (p.scriptKey.empty() || arguments.count(p.scriptKey)) continue;
        const int automatic = description.parameterIndex(p.name + "Automatic");
        // When the preset has the companion on, the key is left out so the effect keeps working it
        // out; an explicit argument for it still wins.
        if (automatic >= 0 && (*preset)[static_cast<size_t>(automatic)].boolean()) continue;   // stays automatic
        dictionary[p.scriptKey] = (*preset)[i];
    }
    // Every companion index is collected whatever the preset holds, so the last loop leaves them
    // as setParameters set them.
    for (size_t i = 0; i < declarations.size(); ++i) {
        if (declarations[i].scriptKey.empty()) continue;
        const int automatic = description.parameterIndex(declarations[i].name + "Automatic");
        if (automatic >= 0) companions.insert(static_cast<size_t>(automatic));
    }
    // A refusal, such as an explicit value out of range, restores the earlier settings and passes
    // the reason on.
    if (!filter.setParameters(dictionary, &reason)) {
        restore();
        return fail(error, reason);
    }
    // Settings that scripts cannot give keep the preset's values (the effect may
    // have set them to its script defaults), but for the automatic companions,
    // which follow the arguments as with any script.
    for (size_t i = 0; i < declarations.size(); ++i) {
        if (!declarations[i].scriptKey.empty() || companions.count(i)) continue;
        filter.setParameterValue(static_cast<int>(i), (*preset)[i]);
    }
    return true;
}

} // namespace aurovel
