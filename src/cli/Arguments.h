#pragma once
// A small command-line parser: positional arguments, "--flag" switches and
// "--name VALUE" options (also "--name=VALUE"), checked against what a command accepts.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace aurovel::cli {

class Arguments {
public:
    // `flags` take no value, `options` take one. Returns false with `error` set
    // for an unknown option, a missing value, or an option given twice (which of
    // two values was meant cannot be told; a flag given twice is just set).
    // Options in `repeatable` may be given more than once; values() lists them.
    bool parse(const std::vector<std::string>& args, const std::set<std::string>& flags,
               const std::set<std::string>& options, std::string& error, const std::set<std::string>& repeatable = {});

    bool has(const std::string& name) const
    {
        return mFlags.count(name) > 0 || mOptions.count(name) > 0 || mRepeated.count(name) > 0;
    }
    std::optional<std::string> option(const std::string& name) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positional() const { return mPositional; }

private:
    std::set<std::string> mFlags;
    std::map<std::string, std::string> mOptions;
    std::map<std::string, std::vector<std::string>> mRepeated;
    std::vector<std::string> mPositional;
};

} // namespace aurovel::cli
