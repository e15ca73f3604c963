#pragma once
// What the catalogue knows of one effect: its class name, its dialog, help page
// and preset folder, its parameters (declared once, see ParameterDeclaration), its
// preset layout and how to make one. Each effect defines its description in its
// own source file; FilterCatalogue lists them.
#include <memory>
#include <string>

#include "filters/ParameterDeclaration.h"

namespace aurovel {

class Filter;
struct PresetLayout;

// Deletes an effect after stopping its preview, so that a preview worker is never
// inside an effect whose derived parts are already gone.
struct FilterDeleter {
    void operator()(Filter* filter) const;
};
using FilterPointer = std::unique_ptr<Filter, FilterDeleter>;

struct FilterDescription {
    std::string className{};           // "AmplifyVolume"
    std::string summary{};             // one line for listings
    std::string windowDescription{};   // the dialog's description, or empty: runs without a dialog
    std::string helpPage{};            // path in the help book, or empty
    std::string presetFolder{};        // folder of its presets, or empty
    std::string presetKey{};           // user-default key of the selected preset's name ("filter.reverb.preset")
    ParameterDeclarations parameters{};
    const PresetLayout* presetLayout = nullptr;   // null: no presets
    FilterPointer (*create)(const std::string& name) = nullptr;

    bool hasOptionsDialog() const { return !windowDescription.empty(); }
    // Index of the parameter with that name, script key or user-default key; -1 when none.
    int parameterIndex(const std::string& nameOrKey) const;
    int parameterIndexForScriptKey(const std::string& scriptKey) const;
    // The script keys of the effect, in declaration order.
    std::vector<std::string> scriptKeys() const;
};

// The usual `create` of a description: FilterDescription{..., .create = makeFilter<AmplifyVolume>}.
template <typename T>
FilterPointer makeFilter(const std::string& name)
{
    return FilterPointer(new T(name));
}

} // namespace aurovel
