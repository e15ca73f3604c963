#pragma once
// The named arguments of one script command ({Duration = 2, Frequency = 440}),
// with typed readers that name the argument in their error texts. An absent
// argument is not an error: the reader leaves the value empty and the command
// takes its default (or, for a required argument, does nothing).
#include <optional>
#include <string>
#include <vector>

#include "filters/ParameterValue.h"

namespace aurovel {

class ScriptArguments {
public:
    ScriptArguments() = default;
    ScriptArguments(std::string command, ParameterDictionary dictionary);

    const std::string& command() const { return mCommand; }
    const ParameterDictionary& dictionary() const { return mDictionary; }
    bool has(const std::string& key) const { return mDictionary.count(key) > 0; }

    // Refuses a key that is not in `allowed` (a misspelt argument).
    bool checkKeys(const std::vector<std::string>& allowed, std::string* error) const;

    // A finite number (a boolean is refused), inside [minimum, maximum].
    bool number(const std::string& key, std::optional<double>& value, std::string* error,
                double minimum = -1.0e300, double maximum = 1.0e300) const;
    // A whole number inside [minimum, maximum].
    bool integer(const std::string& key, std::optional<int64_t>& value, std::string* error,
                 int64_t minimum, int64_t maximum) const;
    // A boolean, or a number (non-zero is true).
    bool flag(const std::string& key, std::optional<bool>& value, std::string* error) const;
    bool text(const std::string& key, std::optional<std::string>& value, std::string* error) const;

    // Sets `error` to "<command>: <message>" and answers false.
    bool fail(std::string* error, const std::string& message) const;

    // "number", "boolean", "list", "string" for messages.
    static const char* kindName(const ParameterValue& value);
    // A number in the C locale with up to 9 significant digits.
    static std::string numberText(double value);

private:
    std::string mCommand;
    ParameterDictionary mDictionary;
};

} // namespace aurovel
