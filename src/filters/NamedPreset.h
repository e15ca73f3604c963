#pragma once
// An effect's settings taken from one of its saved presets by name, with
// explicit settings over them: what `aurovel-cli apply --preset NAME --set ...`
// and a script's "Preset" argument do.
//
// The effect starts from its built-in values (never from the stored settings, so
// the result does not depend on what the dialog last used), takes the preset
// file's settings, then the explicit arguments by script key. Every script key
// left out keeps the preset's value (not the script default). A setting the
// effect works out by itself while its "<name>Automatic" companion is on (the
// compressor's post gain) stays automatic unless it is given explicitly.
#include <optional>
#include <string>
#include <vector>

#include "filters/ParameterValue.h"

namespace aurovel {

class Filter;
struct FilterDescription;

class NamedPreset {
public:
    // The presets of the effect's folder, sorted; empty when it has none (or
    // keeps no presets).
    static std::vector<std::string> names(const FilterDescription& description);

    // All or nothing: false with a reason (an effect without presets, a name that
    // is not a plain file name, a missing preset - the reason lists the ones that
    // exist -, a file the effect refuses, an explicit value out of range), and
    // the effect's settings are as they were.
    static bool apply(Filter& filter, const std::string& name, const ParameterDictionary& arguments,
                      std::string* error = nullptr);
};

} // namespace aurovel
