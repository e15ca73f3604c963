/*
 * Arguments::parse walks the arguments once, sorting each into positionals, flags, repeatable
 * values or single-valued options. A value comes either inline after '=' or from the next
 * argument. Parsing stops at the first error, leaving whatever was collected before it in the
 * members.
 */
#include "cli/Arguments.h"

namespace aurovel::cli {

bool Arguments::parse(const std::vector<std::string>& args, const std::set<std::string>& flags,
                      const std::set<std::string>& options, std::string& error,
                      const std::set<std::string>& repeatable)
{
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with "--" is positional, including "-" and "-x"; so is everything
        // after a bare "--".
        if (onlyPositional || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            mPositional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        const size_t equals = name.find('=');
        // Only the first '=' splits the argument; "--name=" gives an empty value, which still
        // counts as given.
        if (equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.erase(equals);
        }
        // A flag written with a value, such as --help=1, skips this branch and ends as an unknown
        // option unless the name is also an option.
        if (flags.count(name) && !inlineValue) {
            mFlags.insert(name);
        } else if (repeatable.count(name)) {
            if (inlineValue) {
                mRepeated[name].push_back(*inlineValue);
            } else if (i + 1 < args.size()) {
                mRepeated[name].push_back(args[++i]);
            } else {
                error = "option --" + name + " needs a value";
                return false;
            }
        } else if (options.count(name)) {
            // A second value for a single-valued option is an error, whether it is given inline or
            // as the next argument.
            if (mOptions.count(name)) {
                error = "option --" + name + " is given twice";
                return false;
            }
            if (inlineValue) {
                mOptions[name] = *inlineValue;
            } else if (i + 1 < args.size()) {
                mOptions[name] = args[++i];
            } else {
                error = "option --" + name + " needs a value";
                return false;
            }
        } else {
            error = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

std::optional<std::string> Arguments::option(const std::string& name) const
{
    auto it = mOptions.find(name);
    if (it == mOptions.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Arguments::values(const std::string& name) const
{
    auto it = mRepeated.find(name);
    // A repeatable option that was never given yields an empty list rather than an error.
    return it == mRepeated.end() ? std::vector<std::string>{} : it->second;
}

} // namespace aurovel::cli
