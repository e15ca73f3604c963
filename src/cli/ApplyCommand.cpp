/*
 * Implements the apply command. runApply pulls the --set pairs out first, parses the rest, finds
 * the effect by class name and turns each setting into a ParameterValue through that parameter's
 * description, then hands the dictionary to a new filter, alone or over a preset. It then reads
 * the input, builds a selection over every track and the asked range, and either previews the
 * filter through previewFilter on the headless main run loop or runs it through a
 * DocumentFilterController and saves. Every check of arguments, settings, type and output path
 * comes before the input is read.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "audio/AudioBackend.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/DocumentFilterController.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "filters/NamedPreset.h"
#include "foundation/FileIO.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProgressSheet.h"
#include "foundation/RunLoop.h"
#include "values/SoundSelection.h"

namespace aurovel::cli {

// Printed for --help, followed by kAssumeHelp; the --assume option that text covers is accepted by
// the parse in runApply.
static const char* kApplyHelp =
    "usage: aurovel-cli apply IN OUT --effect NAME [--preset NAME] [--set KEY=VALUE ...]\n"
    "                         [--start SECONDS] [--end SECONDS] [--type TYPE]\n"
    "       aurovel-cli apply IN --effect NAME --preview [--preset NAME] [--set KEY=VALUE ...]\n"
    "                         [--start SECONDS] [--end SECONDS] [--device ID]\n"
    "                         [--backend pulse|null]\n"
    "\n"
    "Opens IN as a document, runs an effect over every channel of the whole sound\n"
    "(or of the range given) and saves the result as OUT. OUT may be IN itself.\n"
    "  --effect NAME     the effect's class name, e.g. AmplifyVolume ('aurovel-cli\n"
    "                    effects' lists them with their settings)\n"
    "  --set KEY=VALUE   one setting by its script key, e.g. --set Gain=-6; may be\n"
    "                    repeated. Settings left out take the defaults listed by\n"
    "                    'aurovel-cli effects'. Lists are numbers separated by commas;\n"
    "                    booleans are true or false.\n"
    "  --preset NAME     start from the effect's saved preset NAME (a file of its\n"
    "                    folder in the presets folder, as the dialog's presets menu\n"
    "                    saves them); --set values then override the preset's, and\n"
    "                    settings left out keep the preset's values\n"
    "  --start SECONDS   the start of the range (default 0)\n"
    "  --end SECONDS     the end of the range (default the end of the sound)\n"
    "  --type TYPE       the type to write, e.g. \"AIFF Audio\"; by default it comes\n"
    "                    from OUT's extension\n"
    "  --preview         play the effect's output on the output device instead of\n"
    "                    saving it (no OUT); returns when the range has been played.\n"
    "                    Ctrl-C stops it.\n"
    "  --device ID       with --preview: the unique identifier of the output device\n"
    "                    (see 'aurovel-cli devices'); without it, the one the\n"
    "                    settings choose\n"
    "  --backend NAME    with --preview: use that audio back end (pulse or null)\n";

namespace {

// Plays the effect's output over its source on an output device until the range
// has been played, Ctrl-C, or the device goes away.
int previewFilter(Filter& filter, const Arguments& parsed)
{
    // The preview is driven by pumping the headless run loop; any other kind of main loop is
    // reported as an error instead of being waited on.
    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    if (!loop) return fileError("apply", "no run loop");
    int backendStatus = 0;
    // A null back end comes with its exit status already set in backendStatus, which is returned
    // as it is.
    std::unique_ptr<AudioBackend> backend = backendForCommand("apply", parsed, backendStatus);
    if (!backend) return backendStatus;

    int status = 0;
    {
        AudioHardware hardware(std::move(backend));
        std::shared_ptr<AudioDevice> device;
        if (auto uid = parsed.option("device")) {
            device = hardware.deviceForUniqueIdentifier(*uid);
            // A device that exists but has no output streams is refused the same way as an unknown
            // identifier.
            if (!device || !device->hasStreams(AudioDevice::kOutputSide)) return fileError(*uid, "no such output device");
        } else {
            device = hardware.outputDevice();
            if (!device) return fileError("apply", "no output device");
        }
        if (!filter.startPreview(device)) {
            return fileError(device->uniqueIdentifier().value_or("device"), "the preview could not start");
        }

        bool deviceGone = false;
        // The ID is kept by value so the observer can look the device up in hardware's current
        // table; a removed device shows as findDeviceForID returning null.
        const uint32_t deviceID = device->deviceID();
        int token = 0;
        NotificationCenter& center = NotificationCenter::defaultCenter();
        auto deviceCheck = [&](const Notification&) {
            // Only a preview still running is stopped and counted as lost, so a change that
            // arrives after the preview ended is not reported as the device going away.
            if (!hardware.findDeviceForID(deviceID) && filter.isPreviewing()) {
                deviceGone = true;
                filter.stopPreview();
            }
        };
        // Both observers are registered under the same token, so the single removeObserver below
        // drops both.
        center.addObserver(&token, "audioHardwareDidChange", nullptr, deviceCheck);
        center.addObserver(&token, "audioOutputDeviceDidChange", nullptr, deviceCheck);

        // Held by pointer so it can be ended before the observers are removed and the preview is
        // stopped.
        auto interrupt = std::make_unique<InterruptGuard>();
        while (filter.isPreviewing()) {
            // The 3600 limit bounds only one wait; while the filter is still previewing the outer
            // loop simply waits again, so long ranges keep playing.
            loop->runUntil([&] { return !filter.isPreviewing() || interrupt->interrupted(); }, 3600.0);
            if (interrupt->interrupted()) filter.stopPreview();
        }
        interrupt.reset();
        center.removeObserver(&token);
        // Called whatever ended the loop (end of range, Ctrl-C or a lost device), so the filter is
        // left stopped in every case.
        filter.stopPreview();
        // The lost device is reported only after the cleanup above, and it sets the exit status.
        if (deviceGone) status = fileError(device->uniqueIdentifier().value_or("device"), "the output device went away");
        // This reference is dropped before processPending so the pending work runs with no hold on
        // the device from here.
        device.reset();
        // Lets the devices release what the cycles may still have held.
        loop->processPending();
    }
    // Zero unless the output device went away; every failure before the preview started has
    // already returned.
    return status;
}

// Takes every "--set X" and "--set=X" out of `args` (up to a "--").
bool extractSettings(Args& args, std::vector<std::string>& settings, std::string& error)
{
    // The arguments left over replace args in their original order, so Arguments::parse never sees
    // --set.
    Args rest;
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Once "--" is seen, it and everything after it pass through untouched, so a "--set" after
        // it stays a positional argument.
        if (onlyPositional || arg == "--") {
            onlyPositional = true;
            rest.push_back(arg);
        } else if (arg == "--set") {
            // A trailing --set fails; otherwise the next argument is taken as the value as it
            // stands, even if it begins with "--".
            if (i + 1 >= args.size()) {
                error = "option --set needs a value";
                return false;
            }
            // For example, ["in.wav", "--set", "Gain=-6", "--set=Mix=50"] leaves settings
            // ["Gain=-6", "Mix=50"] and args ["in.wav"].
            settings.push_back(args[++i]);
        } else if (arg.compare(0, 6, "--set=") == 0) {
            settings.push_back(arg.substr(6));
        } else {
            rest.push_back(arg);
        }
    }
    args = std::move(rest);
    return true;
}


std::string secondsText(double seconds)
{
    char text[32];
    // Six significant digits: 2.5 gives "2.5", and 1234567 gives "1.23457e+06".
    std::snprintf(text, sizeof text, "%.6g", seconds);
    return text;
}

std::string keyList(const FilterDescription& description)
{
    // For keys Gain and Mix this builds "its settings: Gain, Mix".
    const std::vector<std::string> keys = description.scriptKeys();
    if (keys.empty()) return "it takes no settings";
    std::string s = "its settings: ";
    for (size_t i = 0; i < keys.size(); ++i) s += (i > 0 ? ", " : "") + keys[i];
    return s;
}

} // namespace

int runApply(const Args& arguments)
{
    // A copy, because extractSettings rewrites its argument in place.
    Args args = arguments;
    std::vector<std::string> settings;
    Arguments parsed;
    std::string error;
    if (!extractSettings(args, settings, error)) return usageError("apply", error);
    // --assume is not read in this file; parsed is passed whole to readDocument and, for a
    // preview, to backendForCommand.
    if (!parsed.parse(args, {"help", "preview"}, {"effect", "preset", "start", "end", "type", "device", "backend", "assume"}, error))
        return usageError("apply", error);
    if (parsed.has("help")) {
        std::fputs(kApplyHelp, stdout);
        std::fputs(kAssumeHelp, stdout);
        return 0;
    }
    const bool preview = parsed.has("preview");
    // The positional count and the options that belong to one mode only are checked against the
    // mode before anything else.
    if (preview) {
        if (parsed.positional().size() != 1) return usageError("apply", "--preview plays IN and writes nothing: expected IN only");
        if (parsed.has("type")) return usageError("apply", "--type has nothing to write with --preview");
    } else {
        if (parsed.positional().size() != 2) return usageError("apply", "expected IN and OUT");
        if (parsed.has("device") || parsed.has("backend")) return usageError("apply", "--device and --backend go with --preview");
    }
    const std::string in = parsed.positional()[0];
    const std::string out = preview ? std::string() : parsed.positional()[1];

    // The effect and its settings, checked before any file is touched.
    const std::optional<std::string> effectName = parsed.option("effect");
    if (!effectName) return usageError("apply", "give the effect with --effect NAME");
    const FilterDescription* description = FilterCatalogue::descriptionForClassName(*effectName);
    if (!description) {
        return usageError("apply", "unknown effect \"" + *effectName + "\"; 'aurovel-cli effects' lists them");
    }
    ParameterDictionary dictionary;
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        // Only the first '=' splits, so "Mix=a=b" gives the value "a=b"; "=5" is refused, while
        // "Gain=" passes an empty text on to valueFromText.
        if (equals == std::string::npos || equals == 0) {
            return usageError("apply", "--set takes KEY=VALUE, not \"" + setting + "\"");
        }
        const std::string key = setting.substr(0, equals);
        const int index = description->parameterIndexForScriptKey(key);
        // A negative index marks an unknown key, and the message lists the effect's valid keys.
        if (index < 0) {
            return usageError("apply", description->className + " has no setting \"" + key + "\" (" +
                                           keyList(*description) + ")");
        }
        // The dictionary is keyed by the script key exactly as typed, so the same key given twice
        // is refused.
        if (dictionary.count(key)) return usageError("apply", "the setting \"" + key + "\" is given twice");
        ParameterValue value;
        if (!description->parameters[static_cast<size_t>(index)].valueFromText(setting.substr(equals + 1), value, &error)) {
            return usageError("apply", error);
        }
        dictionary[key] = value;
    }
    FilterPointer filter = FilterCatalogue::createFilter(description->className, description->className);
    if (!filter) return usageError("apply", "the effect \"" + *effectName + "\" cannot be made");
    // The dictionary holds only the keys given: with --preset, NamedPreset::apply lays it over the
    // preset's values, otherwise setParameters receives it alone.
    if (const std::optional<std::string> preset = parsed.option("preset")) {
        if (!NamedPreset::apply(*filter, *preset, dictionary, &error)) return usageError("apply", error);
    } else if (!filter->setParameters(dictionary, &error)) {
        return usageError("apply", error);
    }

    // Both stay 0 when not given; end is only used when endText is present.
    double start = 0.0;
    double end = 0.0;
    const std::optional<std::string> startText = parsed.option("start");
    const std::optional<std::string> endText = parsed.option("end");
    if (startText && !parseSeconds(*startText, start)) {
        return usageError("apply", "--start takes a number of seconds, not \"" + *startText + "\"");
    }
    if (endText && !parseSeconds(*endText, end)) {
        return usageError("apply", "--end takes a number of seconds, not \"" + *endText + "\"");
    }
    // Only checked when both bounds are given; a single bound is checked against the sound's
    // length once the input is read.
    if (startText && endText && !(start < end)) return usageError("apply", "--start must come before --end");

    // --type wins over the extension; an empty type from typeForExtension is the case reported
    // just below.
    const std::string type = preview ? std::string() : parsed.option("type").value_or(SoundDocument::typeForExtension(out));
    const auto& writable = SoundDocument::writableTypes();
    if (!preview && type.empty()) return usageError("apply", "cannot tell the type of " + out + " from its name; give --type");
    if (!preview && std::find(writable.begin(), writable.end(), type) == writable.end()) {
        return usageError("apply", "\"" + type + "\" is not a type that can be written");
    }

    // A bad output is refused before the input is read.
    if (!preview && !checkOutputPath(out, &error)) return fileError(out, error);

    // Without --preview, a signal stops the effect or the save; nothing is written then.
    std::optional<InterruptGuard> interrupt;
    // Only the saving path has a guard here; previewFilter makes its own, so the dereferences of
    // interrupt further down happen only when it is engaged.
    if (!preview) interrupt.emplace();
    auto document = std::make_shared<SoundDocument>();
    const int readStatus = readDocument(*document, in, parsed, "apply");
    // The interruption is checked before readStatus, so a Ctrl-C during reading is reported as
    // such even when the read also failed.
    if (interrupt && interrupt->interrupted()) return interrupt->report("apply", out + " was not written");
    if (readStatus) return readStatus;
    // Nothing here shows a waveform: the peak caches would only cost time.
    document->stopCaches();

    const double total = document->totalTime();
    SoundSelection selection;
    selection.startTime = start;
    // Only the end is clamped. With a 10 s sound, --end 12 gives 0 to 10 and --start 3 --end 12
    // gives 3 to 10, while --start 11 gives 11 to 10 and is refused below.
    selection.endTime = endText ? std::min(end, total) : total;
    selection.firstTrack = 0;
    selection.numTracks = static_cast<int32_t>(document->countOfTracks());
    // With neither bound given, a sound of length 0 passes here: the saving path writes it
    // unchanged and the preview reports nothing to play.
    if ((startText || endText) && !(selection.startTime < selection.endTime)) {
        return usageError("apply", "the range " + secondsText(start) + " to " +
                                       (endText ? secondsText(end) : std::string("the end")) +
                                       " s lies outside the sound, which lasts " + secondsText(total) + " s");
    }

    if (preview) {
        if (!(selection.startTime < selection.endTime)) return fileError(in, "there is nothing to play");
        filter->setSource(std::make_shared<DocumentSource>(document, selection));
        return previewFilter(*filter, parsed);
    }

    // An empty selection skips the effect entirely, and the document is saved as it was read.
    if (selection.startTime < selection.endTime) {
        filter->setSource(std::make_shared<DocumentSource>(document, selection));
        DocumentFilterController controller(document, [] { return std::make_unique<TerminalProgressSheet>(); });
        const Filter::Outcome outcome = filter->run(controller, &error);
        // Checked before the outcome, so a Ctrl-C overrides whatever the run returned.
        if (interrupt->interrupted()) return interrupt->report("apply", out + " was not written");
        switch (outcome) {
        case Filter::Outcome::Applied:
        // Empty counts as success and the document is still saved.
        case Filter::Outcome::Empty:
            break;
        case Filter::Outcome::Cancelled:
            std::fprintf(stderr, "aurovel-cli apply: cancelled; %s was not written\n", out.c_str());
            return 1;
        case Filter::Outcome::Failed:
            std::fprintf(stderr, "aurovel-cli apply: %s: %s\n", description->className.c_str(), error.c_str());
            return 1;
        }
    }

    // interrupt is always engaged here, since the preview path has already returned.
    return saveWithProgress(*document, out, type, &*interrupt, "apply");
}

} // namespace aurovel::cli
