/*
 * Maps each script effect command to a filter class, checks the script's arguments against the
 * keys that filter accepts, configures the filter and runs it over a selection of a document.
 * all() holds the fixed table and named() searches it. perform() resolves the class (fade picks
 * its own), builds the list of allowed keys, creates the filter, applies a preset or the plain
 * parameters, and only then runs it through a DocumentFilterController. Every failure is reported
 * through ScriptArguments::fail, whose result perform returns.
 */
#include "script/ScriptEffectCommand.h"

#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/DocumentFilterController.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "filters/NamedPreset.h"
#include "foundation/ProgressSheet.h"
#include "script/ScriptArguments.h"

namespace aurovel {

namespace {
// The Direction value that selects FadeIn; any other value, or no Direction, selects FadeOut.
const char* const kFadeIn = "In  ";
// The name of one of the effect's saved presets, the other arguments over it.
const char* const kPreset = "Preset";
}

const std::vector<ScriptEffectCommand>& ScriptEffectCommand::all()
{
    // A function-local static built once on first use, so the pointers that named() returns stay
    // valid. When the third field is false (and the command is not fade), no key is added to the
    // allowed list, so any argument given to such a command fails checkKeys.
    static const std::vector<ScriptEffectCommand> table{
        {"amplify", "AmplifyVolume", true},
        {"fade", "", true},
        {"normalize", "Normalize", true},
        {"compress", "Compressor", true},
        {"expand", "Expander", true},
        {"noiseGate", "NoiseGate", true},
        {"reduceNoise", "NoiseReduction", true},
        {"removeClicks", "ClickRemoval", true},
        {"addNoise", "AddNoise", true},
        {"dcOffset", "DCOffset", true},
        {"interpolate", "Interpolate", false},
        {"invert", "Invert", false},
        {"swapChannels", "SwapChannels", false},
        {"reverse", "Backwards", false},
        {"chorus", "Chorus", true},
        {"delay", "DelayEcho", true},
        {"flange", "Flanger", true},
        {"pitch", "PitchAndTempo", true},
        {"reverb", "Reverb", true},
        {"equalize", "GraphicEqualizer", true},
        {"highPass", "HighPassFilter", true},
        {"lowPass", "LowPassFilter", true},
        // Loudness and time stretching.
        {"loudnessNormalize", "LoudnessNormalize", true},
        {"changeTempo", "ChangeTempo", true},
        {"changePitch", "ChangePitch", true},
    };
    return table;
}

// Linear search by exact, case-sensitive name; an unknown name gives nullptr.
const ScriptEffectCommand* ScriptEffectCommand::named(const std::string& commandName)
{
    for (const ScriptEffectCommand& command : all()) {
        if (command.name == commandName) return &command;
    }
    return nullptr;
}

bool ScriptEffectCommand::perform(const std::shared_ptr<SoundDocument>& document, const SoundSelection& selection,
                                  const ScriptArguments& arguments, const SheetFactory& makeSheet,
                                  std::string* error) const
{
    // Which effect, and with which arguments.
    std::string chosen = className;
    bool parameters = passesParameters;
    std::vector<std::string> allowed;
    // DataPoints or Preset switch fade to FadeSpecial, which keeps its arguments. Otherwise FadeIn
    // or FadeOut take no parameters, and Direction only chooses the class. For example, {Direction
    // = "Out"} gives FadeOut with parameters false. Direction is read here, so a wrongly typed
    // Direction fails before any key check.
    if (name == "fade") {
        std::optional<std::string> direction;
        if (!arguments.text("Direction", direction, error)) return false;
        if (arguments.has("DataPoints") || arguments.has(kPreset)) {
            chosen = "FadeSpecial";
        } else {
            chosen = direction && *direction == kFadeIn ? "FadeIn" : "FadeOut";
            parameters = false;
        }
        allowed = {"Direction", "DataPoints"};
        if (chosen == "FadeSpecial") allowed.push_back(kPreset);
    }
    const FilterDescription* description = FilterCatalogue::descriptionForClassName(chosen);
    if (!description) return arguments.fail(error, "the effect " + chosen + " is not available");
    // Preset is added here for every command except fade, which added it above only for
    // FadeSpecial.
    if (parameters) {
        for (const std::string& key : description->scriptKeys()) allowed.push_back(key);
        if (name != "fade") allowed.push_back(kPreset);
    }
    // Keys are checked before the filter exists or the document is touched, so a misspelt key
    // fails with nothing changed.
    if (!arguments.checkKeys(allowed, error)) return false;

    // The catalogue can describe a class and still fail to create it, so creation is checked
    // separately.
    FilterPointer filter = FilterCatalogue::createFilter(chosen, "");
    if (!filter) return arguments.fail(error, "the effect " + chosen + " is not available");
    std::string reason;
    std::optional<std::string> preset;
    if (!arguments.text(kPreset, preset, error)) return false;
    // The preset name is removed from the settings, and the remaining arguments are passed to
    // NamedPreset::apply along with the preset.
    if (parameters && preset) {
        ParameterDictionary settings = arguments.dictionary();
        settings.erase(kPreset);
        if (!NamedPreset::apply(*filter, *preset, settings, &reason)) return arguments.fail(error, reason);
    } else if (parameters && !filter->setParameters(arguments.dictionary(), &reason)) {
        return arguments.fail(error, reason);
    }

    // An empty range (or no track) does nothing.
    if (!document || !(selection.startTime < selection.endTime) || selection.numTracks <= 0) return true;
    // The filter reads through a DocumentSource limited to the selection. It runs with a
    // controller built from the document and the sheet factory, under the action name "Script".
    filter->setSource(std::make_shared<DocumentSource>(document, selection));
    DocumentFilterController controller(document, makeSheet);
    controller.setActionName(std::string("Script"));
    // Empty counts as success, like Applied. Failed uses the filter's reason when it gave one.
    switch (filter->run(controller, &reason)) {
    case Filter::Outcome::Applied:
    case Filter::Outcome::Empty:
        return true;
    case Filter::Outcome::Cancelled:
        return arguments.fail(error, "cancelled; the document is unchanged");
    case Filter::Outcome::Failed:
        break;
    }
    return arguments.fail(error, reason.empty() ? "the effect failed" : reason);
}

} // namespace aurovel
