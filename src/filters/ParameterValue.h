#pragma once
// One setting of an effect as it travels between scripts, the command line,
// stored settings, preset files and the effect itself: a number (integers too),
// a boolean, a list of numbers or a text. A parameter dictionary is what a script
// command hands an effect, keyed by the effect's script keys.
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace aurovel {

class ParameterValue {
public:
    enum class Kind { Number, Boolean, List, Text };

    ParameterValue() : mValue(0.0) {}
    ParameterValue(double number) : mValue(number) {}
    ParameterValue(int number) : mValue(static_cast<double>(number)) {}
    ParameterValue(bool flag) : mValue(flag) {}
    ParameterValue(std::vector<double> list) : mValue(std::move(list)) {}
    ParameterValue(std::string text) : mValue(std::move(text)) {}
    ParameterValue(const char* text) : mValue(std::string(text ? text : "")) {}

    Kind kind() const { return static_cast<Kind>(mValue.index()); }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isList() const { return kind() == Kind::List; }
    bool isText() const { return kind() == Kind::Text; }

    // A number as a number, a boolean as 1 or 0, anything else 0.
    double number() const;
    // A boolean as itself, a number as (number != 0), anything else false.
    bool boolean() const;
    // The list, or an empty list for any other kind.
    const std::vector<double>& list() const;
    // The text, or an empty text for any other kind.
    const std::string& text() const;

    // "6", "-0.5", "true", "[0, 1, 0.5]", "\"name\"": numbers in the C locale with
    // up to 9 significant digits.
    std::string description() const;

    bool operator==(const ParameterValue& other) const { return mValue == other.mValue; }

private:
    // The order of the alternatives follows Kind.
    std::variant<double, bool, std::vector<double>, std::string> mValue;
};

// Named arguments of a script command (or of `aurovel-cli apply --set`).
using ParameterDictionary = std::map<std::string, ParameterValue>;

// The current setting of every parameter of one effect, in declaration order.
using ParameterValues = std::vector<ParameterValue>;

} // namespace aurovel
