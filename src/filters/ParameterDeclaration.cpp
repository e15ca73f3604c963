/*
 * Checks, converts, stores and describes filter parameter values according to the declaration's
 * type. accept is the gate: it checks the kind of value and its range, wholeness for Integer, and
 * count, grouping and per-element ranges for List, then yields the value to keep. valueFromText
 * only turns text into a ParameterValue and leaves ranges to accept. readDefault reads a stored
 * setting in the form writeDefault stores it, then passes it through accept, logging and ignoring
 * anything refused. Every refusal message starts with the quoted displayName().
 */
#include "filters/ParameterDeclaration.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/Log.h"

namespace aurovel {

namespace {

// Formats numbers in messages the same way the rejected value is described.
std::string numberText(double value)
{
    return ParameterValue(value).description();
}

std::string unitSuffix(const std::string& unit)
{
    return unit.empty() ? std::string() : " " + unit;
}

// Gives "above <min> up to <max> <unit>" for an excluded minimum, else "<min> to <max> <unit>".
std::string rangeText(double minimum, double maximum, bool minimumExcluded, const std::string& unit)
{
    std::string s = minimumExcluded ? "above " + numberText(minimum) + " up to " : numberText(minimum) + " to ";
    return s + numberText(maximum) + unitSuffix(unit);
}

bool inRange(double v, double minimum, double maximum, bool minimumExcluded)
{
    // Infinities are refused even where the bounds would allow them.
    if (!std::isfinite(v)) return false;
    // The comparisons are negated so that a NaN fails them.
    if (minimumExcluded ? !(v > minimum) : !(v >= minimum)) return false;
    return v <= maximum;
}

// A whole string as a number in the C locale (surrounding blanks allowed).
bool parseNumber(std::string text, double& value)
{
    const auto notBlank = [](char c) { return c != ' ' && c != '\t'; };
    // Trims spaces and tabs only, first from the front and then from the back.
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notBlank));
    text.erase(std::find_if(text.rbegin(), text.rend(), notBlank).base(), text.end());
    // std::from_chars does not accept a leading '+', so one is removed; "++1" still fails.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars is locale-independent and also accepts "inf" and "nan"; accept later refuses
    // those. The end == last test rejects trailing text such as "1.5x".
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// ASCII letters only; all other bytes are kept as they are.
std::string lowercase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

ParameterValue ParameterDeclaration::builtInValue() const
{
    switch (type) {
    case ParameterType::Boolean:
        // Booleans are declared as doubles; any non-zero value means true.
        return ParameterValue(builtIn != 0.0);
    case ParameterType::List:
        return ParameterValue(builtInList);
    default:
        return ParameterValue(builtIn);
    }
}

ParameterValue ParameterDeclaration::scriptDefaultValue() const
{
    switch (type) {
    case ParameterType::Boolean:
        return ParameterValue(scriptDefault != 0.0);
    case ParameterType::List:
        return ParameterValue(scriptDefaultList);
    default:
        return ParameterValue(scriptDefault);
    }
}

bool ParameterDeclaration::accept(const ParameterValue& value, ParameterValue& result, std::string* error) const
{
    // Returns false, so each check can end with return refuse(...).
    const auto refuse = [&](const std::string& why) {
        if (error) *error = "\"" + displayName() + "\" " + why;
        return false;
    };
    switch (type) {
    case ParameterType::Number:
    case ParameterType::Integer: {
        if (!value.isNumber()) return refuse("takes a number, not " + value.description());
        const double v = value.number();
        if (!inRange(v, minimum, maximum, minimumExcluded))
            return refuse("must be " + rangeText(minimum, maximum, minimumExcluded, unit) + ", not " + value.description());
        // A value such as 2.5 is refused; a whole number is still kept as a double.
        if (type == ParameterType::Integer && v != std::trunc(v))
            return refuse("takes a whole number, not " + value.description());
        result = ParameterValue(v);
        return true;
    }
    case ParameterType::Boolean:
        if (value.isBoolean()) {
            result = value;
            return true;
        }
        // Numbers count as booleans: 0 is false and 2 is true. NaN and infinities are refused.
        if (value.isNumber() && std::isfinite(value.number())) {
            result = ParameterValue(value.number() != 0.0);
            return true;
        }
        return refuse("takes true or false (or a number, non-zero for true), not " + value.description());
    case ParameterType::List: {
        if (!value.isList()) return refuse("takes a list of numbers, not " + value.description());
        const std::vector<double>& l = value.list();
        // A maxCount of 0 means any length.
        if (maxCount > 0 && l.size() > maxCount)
            return refuse("takes at most " + std::to_string(maxCount) + " numbers, not " + std::to_string(l.size()));
        // With two element ranges a list must have an even length. Element i is checked against
        // elementRanges[i % 2], so elements 0 and 2 use the first range and 1 and 3 the second.
        // List minimums are always inclusive.
        if (!elementRanges.empty() && l.size() % elementRanges.size() != 0)
            return refuse("takes numbers in groups of " + std::to_string(elementRanges.size()) + ", not " +
                          std::to_string(l.size()));
        for (size_t i = 0; i < l.size(); ++i) {
            const ValueRange r = elementRanges.empty() ? ValueRange{minimum, maximum}
                                                       : elementRanges[i % elementRanges.size()];
            if (!inRange(l[i], r.minimum, r.maximum, false))
                return refuse("element " + std::to_string(i) + " must be " + rangeText(r.minimum, r.maximum, false, {}) +
                              ", not " + numberText(l[i]));
        }
        result = value;
        return true;
    }
    }
    // Reached only for a type value outside the enum.
    return false;
}

bool ParameterDeclaration::valueFromText(const std::string& text, ParameterValue& result, std::string* error) const
{
    const auto refuse = [&](const std::string& what) {
        if (error) *error = "\"" + displayName() + "\" takes " + what + ", not \"" + text + "\"";
        return false;
    };
    double number = 0.0;
    switch (type) {
    case ParameterType::Number:
    case ParameterType::Integer:
        // "2.5" parses for an Integer too; only accept checks that the number is whole.
        if (!parseNumber(text, number)) return refuse(type == ParameterType::Integer ? "a whole number" : "a number");
        result = ParameterValue(number);
        return true;
    case ParameterType::Boolean: {
        const std::string t = lowercase(text);
        // The words match only without surrounding blanks: " true" misses here and fails as a
        // number too, while " 1 " passes because parseNumber trims.
        if (t == "true" || t == "yes" || t == "on") {
            result = ParameterValue(true);
            return true;
        }
        if (t == "false" || t == "no" || t == "off") {
            result = ParameterValue(false);
            return true;
        }
        if (!parseNumber(text, number)) return refuse("true or false");
        // Yields a number, not a boolean; accept turns it into one.
        result = ParameterValue(number);
        return true;
    }
    case ParameterType::List: {
        std::vector<double> list;
        size_t from = 0;
        // Blank text gives an empty list. Otherwise each comma-separated part must be a number, so
        // "1, 2.5" gives {1, 2.5}, while "1,,2" and a trailing comma are refused.
        const bool blank = text.find_first_not_of(" \t") == std::string::npos;
        while (!blank) {
            const size_t comma = text.find(',', from);
            const std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (!parseNumber(part, number)) return refuse("numbers separated by commas");
            list.push_back(number);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        result = ParameterValue(std::move(list));
        return true;
    }
    }
    return false;
}

bool ParameterDeclaration::readDefault(const Defaults& defaults, ParameterValue& result) const
{
    // Returns false when nothing is stored, leaving result untouched for the caller.
    if (defaultsKey.empty() || !defaults.objectExists(defaultsKey)) return false;
    ParameterValue stored;
    switch (type) {
    case ParameterType::Number:
        stored = ParameterValue(defaults.doubleForKey(defaultsKey));
        break;
    case ParameterType::Integer:
        stored = ParameterValue(static_cast<double>(defaults.integerForKey(defaultsKey)));
        break;
    case ParameterType::Boolean:
        // Booleans are stored as 1 or 0, and only exactly 1 reads back as true.
        stored = ParameterValue(defaults.integerForKey(defaultsKey) == 1);
        break;
    case ParameterType::List:
        stored = ParameterValue(defaults.doubleArrayForKey(defaultsKey));
        break;
    }
    std::string error;
    // A stored value out of range or of the wrong shape is refused here like any typed value.
    if (!accept(stored, result, &error)) {
        Log::format("Ignoring the stored setting %s: %s", defaultsKey.c_str(), error.c_str());
        return false;
    }
    return true;
}

void ParameterDeclaration::writeDefault(Defaults& defaults, const ParameterValue& value) const
{
    if (defaultsKey.empty()) return;
    switch (type) {
    case ParameterType::Number:
        // Numbers are stored rounded to single precision.
        defaults.setDouble(defaultsKey, static_cast<double>(static_cast<float>(value.number())));
        break;
    case ParameterType::Integer: {
        const double v = value.number();
        // Below 9e15 the value is under 2^53, so the conversion to int64_t is exact. Anything else
        // writes nothing and leaves the stored setting as it was.
        if (std::isfinite(v) && std::fabs(v) < 9.0e15) defaults.setInteger(defaultsKey, static_cast<int64_t>(v));
        break;
    }
    case ParameterType::Boolean:
        defaults.setInteger(defaultsKey, value.boolean() ? 1 : 0);
        break;
    case ParameterType::List:
        defaults.setDoubleArray(defaultsKey, value.list());
        break;
    }
}

std::string ParameterDeclaration::rangeDescription() const
{
    switch (type) {
    case ParameterType::Number:
        return "number, " + rangeText(minimum, maximum, minimumExcluded, unit);
    case ParameterType::Integer:
        return "whole number, " + rangeText(minimum, maximum, minimumExcluded, unit);
    case ParameterType::Boolean:
        return "true or false";
    case ParameterType::List: {
        std::string s = maxCount > 0 ? "list of up to " + std::to_string(maxCount) + " numbers" : "list of numbers";
        if (elementRanges.empty()) return s + ", each " + rangeText(minimum, maximum, false, unit);
        // Two element ranges are described as pairs and any other count as groups, each range
        // listed in order.
        s += elementRanges.size() == 2 ? ", pairs (" : ", groups (";
        for (size_t i = 0; i < elementRanges.size(); ++i) {
            if (i > 0) s += ", ";
            s += rangeText(elementRanges[i].minimum, elementRanges[i].maximum, false, {});
        }
        return s + ")";
    }
    }
    return {};
}

} // namespace aurovel
