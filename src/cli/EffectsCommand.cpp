/*
 * Prints the effect catalogue that "apply --effect" uses: each effect's class name and summary,
 * then one line for each script-settable parameter with its range and default. An optional NAME is
 * checked against the catalogue first, so an unknown name is a usage error with status 2.
 */
#include <cstdio>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "filters/FilterCatalogue.h"
#include "filters/FilterDescription.h"

namespace aurovel::cli {

static const char* kEffectsHelp =
    "usage: aurovel-cli effects [NAME]\n"
    "\n"
    "Lists every effect that 'aurovel-cli apply --effect NAME' runs, by class name,\n"
    "with the settings it takes (--set KEY=VALUE): their kind, range and the value\n"
    "used when a setting is left out. With NAME, lists that effect only.\n";

int runEffects(const Args& args)
{
    Arguments parsed;
    std::string error;
    if (!parsed.parse(args, {"help"}, {}, error)) return usageError("effects", error);
    if (parsed.has("help")) {
        std::fputs(kEffectsHelp, stdout);
        return 0;
    }
    if (parsed.positional().size() > 1) return usageError("effects", "expected at most one NAME");
    const std::string only = parsed.positional().empty() ? std::string() : parsed.positional()[0];
    // Checked before printing, so a wrong name prints nothing to stdout.
    if (!only.empty() && !FilterCatalogue::descriptionForClassName(only)) {
        return usageError("effects", "unknown effect \"" + only + "\"");
    }

    for (const FilterDescription* d : FilterCatalogue::descriptions()) {
        if (!only.empty() && d->className != only) continue;
        std::printf("%-16s %s\n", d->className.c_str(), d->summary.c_str());
        bool any = false;
        for (const ParameterDeclaration& p : d->parameters) {
            // Parameters with no script key cannot be set with --set, so they are not listed.
            if (p.scriptKey.empty()) continue;
            any = true;
            std::printf("    %-12s %s; default %s\n", p.scriptKey.c_str(), p.rangeDescription().c_str(),
                        p.scriptDefaultValue().description().c_str());
        }
        // Also shown when every parameter of an effect was skipped.
        if (!any) std::printf("    (no settings)\n");
    }
    return 0;
}

} // namespace aurovel::cli
