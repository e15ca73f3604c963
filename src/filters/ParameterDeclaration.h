#pragma once
// One setting of an effect, declared once as data. Every user of the setting
// reads this declaration: the effect's starting values, its stored settings
// (user-default key), script commands and `aurovel-cli apply --set` (script
// key), preset files (by user-default key, see PresetLayout), range checks, the
// `aurovel-cli effects` listing and, later, the dialogs.
//
// An effect lists its declarations in its FilterDescription; the effect reads the
// current values through Filter::parameterValues() by declaration index.
#include <cstddef>
#include <string>
#include <vector>

#include "filters/ParameterValue.h"

namespace aurovel {

class Defaults;

enum class ParameterType {
    Number,    // a finite double; stored as a float setting
    Integer,   // a whole number held as a double; stored as an integer setting
    Boolean,   // stored as the integer 1 or 0; only 1 reads back as true
    List,      // numbers; stored as an array of numbers
};

struct ValueRange {
    double minimum = 0.0;
    double maximum = 0.0;
};

struct ParameterDeclaration {
    std::string name{};          // identifier within the effect, lower camel case ("gain")
    std::string defaultsKey{};   // user-default key, or empty when the setting is not stored
    std::string scriptKey{};     // script argument key, or empty when scripts cannot set it
    ParameterType type = ParameterType::Number;
    std::string unit{};          // "dB", "s", "Hz", "%" or empty; for listings and messages

    // Accepted values, both ends included (Number, Integer; for List each element).
    double minimum = 0.0;
    double maximum = 0.0;
    bool minimumExcluded = false;   // (minimum, maximum]: for values that divide

    double builtIn = 0.0;         // the value before stored settings (Boolean: 1 or 0)
    double scriptDefault = 0.0;   // the value a script command gets when it leaves the key out

    // Lists only.
    std::vector<double> builtInList{};
    std::vector<double> scriptDefaultList{};
    // Per-element ranges taken in turn (x, y, x, y, ... for a curve of points);
    // the element count must then be a multiple of their number. Empty: every
    // element uses minimum ... maximum.
    std::vector<ValueRange> elementRanges{};
    size_t maxCount = 0;   // the most elements accepted (0: no limit)

    // The starting value and the script default as values of the right kind.
    ParameterValue builtInValue() const;
    ParameterValue scriptDefaultValue() const;

    // Checks `value` and, when it is acceptable, puts its normalised form in
    // `result`: Number and Integer take numbers (an Integer only whole ones),
    // Boolean takes booleans and numbers (non-zero is true), List takes lists. NaN,
    // infinities and values outside the range are refused with a message naming the
    // parameter (its script key, else its name), the value and the range.
    bool accept(const ParameterValue& value, ParameterValue& result, std::string* error = nullptr) const;

    // Reads a value typed as text (command line): numbers in the C locale, for
    // Boolean also true/false, yes/no, on/off; for List numbers separated by commas.
    // The result still has to pass accept().
    bool valueFromText(const std::string& text, ParameterValue& result, std::string* error = nullptr) const;

    // The stored value when the key exists and holds an acceptable value; false
    // (logged when a stored value is refused) otherwise.
    bool readDefault(const Defaults& defaults, ParameterValue& result) const;
    // Stores `value` under the key (Number rounded to single precision).
    void writeDefault(Defaults& defaults, const ParameterValue& value) const;

    // "number, dB, -144 to 48", "boolean", "list of up to 20 numbers, pairs (20 to 25000 Hz, -60 to 24 dB)".
    std::string rangeDescription() const;
    // What accept() and the listings call the parameter.
    std::string displayName() const { return scriptKey.empty() ? name : scriptKey; }
};

using ParameterDeclarations = std::vector<ParameterDeclaration>;

} // namespace aurovel
