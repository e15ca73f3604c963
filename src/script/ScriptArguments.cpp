/*
 * Reads the named arguments of one script command by type, checking each value's kind and range
 * and building error texts that start with the command's name. Every reader first empties its
 * output, so an absent key leaves the value empty and answers true. integer() is number() with
 * whole-number bounds, plus a check for a fraction.
 */
#include "script/ScriptArguments.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

ScriptArguments::ScriptArguments(std::string command, ParameterDictionary dictionary)
    : mCommand(std::move(command)), mDictionary(std::move(dictionary))
{
}

bool ScriptArguments::fail(std::string* error, const std::string& message) const
{
    // Example: command "new" and message "Tracks must be a number, not a string" give "new: Tracks
    // must be a number, not a string"; with no command the message stands alone.
    if (error) *error = mCommand.empty() ? message : mCommand + ": " + message;
    return false;
}

const char* ScriptArguments::kindName(const ParameterValue& value)
{
    switch (value.kind()) {
    case ParameterValue::Kind::Number: return "number";
    case ParameterValue::Kind::Boolean: return "boolean";
    case ParameterValue::Kind::List: return "list";
    case ParameterValue::Kind::Text: return "string";
    }
    // Reached only for a kind the switch does not name.
    return "value";
}

std::string ScriptArguments::numberText(double value)
{
    return ParameterValue(value).description();
}

bool ScriptArguments::checkKeys(const std::vector<std::string>& allowed, std::string* error) const
{
    // Stops at the first key not allowed and lists every allowed key. Example: allowed {"Tracks",
    // "Rate"} and key "Rte" give "unknown argument Rte (it takes Tracks, Rate)".
    for (const auto& [key, value] : mDictionary) {
        if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
        std::string known;
        for (const std::string& k : allowed) known += (known.empty() ? "" : ", ") + k;
        return fail(error, "unknown argument " + key + (known.empty() ? " (it takes none)" : " (it takes " + known + ")"));
    }
    return true;
}

bool ScriptArguments::number(const std::string& key, std::optional<double>& value, std::string* error, double minimum,
                             double maximum) const
{
    // Emptied first, so a failed or absent read never leaves an earlier value behind.
    value.reset();
    const auto it = mDictionary.find(key);
    if (it == mDictionary.end()) return true;
    if (!it->second.isNumber()) return fail(error, key + " must be a number, not a " + kindName(it->second));
    const double v = it->second.number();
    // NaN and infinities are refused before the range test, which NaN would pass because every
    // comparison with it is false.
    if (!std::isfinite(v)) return fail(error, key + " must be a finite number, not " + numberText(v));
    // Both bounds are inclusive.
    if (v < minimum || v > maximum) {
        return fail(error, key + " must lie between " + numberText(minimum) + " and " + numberText(maximum) + ", not " +
                               numberText(v));
    }
    value = v;
    return true;
}

bool ScriptArguments::integer(const std::string& key, std::optional<int64_t>& value, std::string* error,
                              int64_t minimum, int64_t maximum) const
{
    value.reset();
    std::optional<double> v;
    // The range is checked, as doubles, before the fraction. So 300.5 for Tracks in [1, 256]
    // reports the range, and 2.5 reports "Tracks must be a whole number, not 2.5".
    if (!number(key, v, error, static_cast<double>(minimum), static_cast<double>(maximum))) return false;
    if (!v) return true;
    if (*v != std::trunc(*v)) return fail(error, key + " must be a whole number, not " + numberText(*v));
    value = static_cast<int64_t>(*v);
    return true;
}

bool ScriptArguments::flag(const std::string& key, std::optional<bool>& value, std::string* error) const
{
    value.reset();
    const auto it = mDictionary.find(key);
    if (it == mDictionary.end()) return true;
    if (it->second.isBoolean()) {
        value = it->second.boolean();
        return true;
    }
    // NaN is neither true nor false, so it falls through to the error. 0 gives false, and any
    // other number, -1 included, gives true.
    if (it->second.isNumber() && !std::isnan(it->second.number())) {
        value = it->second.number() != 0.0;
        return true;
    }
    return fail(error, key + " must be true or false (or a number), not a " + std::string(kindName(it->second)));
}

bool ScriptArguments::text(const std::string& key, std::optional<std::string>& value, std::string* error) const
{
    value.reset();
    const auto it = mDictionary.find(key);
    if (it == mDictionary.end()) return true;
    // No conversion: a number is refused here even though it could be written as text.
    if (!it->second.isText()) return fail(error, key + " must be a string, not a " + std::string(kindName(it->second)));
    value = it->second.text();
    return true;
}

} // namespace aurovel
