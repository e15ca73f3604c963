/*
 * Looks up parameter declarations by key, with the earliest declaration winning. An empty key
 * never matches, even when a declaration has an empty key.
 */
#include "filters/FilterDescription.h"

namespace aurovel {

int FilterDescription::parameterIndex(const std::string& nameOrKey) const
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterDeclaration& p = parameters[i];
        // This check rejects an empty key before any comparison, so parameters with an empty
        // scriptKey or defaultsKey cannot be found by "".
        if (nameOrKey.empty()) break;
        if (p.name == nameOrKey || p.scriptKey == nameOrKey || p.defaultsKey == nameOrKey) return static_cast<int>(i);
    }
    return -1;
}

int FilterDescription::parameterIndexForScriptKey(const std::string& scriptKey) const
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (!scriptKey.empty() && parameters[i].scriptKey == scriptKey) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> FilterDescription::scriptKeys() const
{
    std::vector<std::string> keys;
    for (const ParameterDeclaration& p : parameters) {
        // Parameters without a script key are skipped, so a position in this list need not equal
        // that parameter's index in `parameters`.
        if (!p.scriptKey.empty()) keys.push_back(p.scriptKey);
    }
    return keys;
}

} // namespace aurovel
