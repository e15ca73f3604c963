/*
 * Carries out the script commands that act on a whole document rather than on a selection:
 * playback and recording through the document's transport, resampling, mixdown, splitting by
 * markers, tilde expansion and effects over the whole document. Each handler first rejects unknown
 * keys, then reads and checks every argument, and only then acts. Commands that change audio run
 * inside one undo group named "Script", with a progress sheet that is closed afterwards. Arguments
 * that are missing, or that name nothing to do, end the command as a success without touching the
 * document.
 */
#include "script/SoundDocumentScripting.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptSelection.h"
#include "transport/AutoRecord.h"
#include "transport/SoundDocumentTransport.h"
#include "values/SampleRate.h"
#include "values/SoundSelection.h"

namespace aurovel {

namespace {

// The name of the undo step for every audio change made here.
const char* const kActionName = "Script";

std::unique_ptr<ProgressSheet> sheetFrom(const SoundDocumentScripting::SheetFactory& makeSheet)
{
    // The factory may be empty or may return null. A plain ProgressSheet is used then, so every
    // caller can always call close on the result.
    std::unique_ptr<ProgressSheet> sheet = makeSheet ? makeSheet() : nullptr;
    return sheet ? std::move(sheet) : std::make_unique<ProgressSheet>();
}

std::string describe(const ParameterDictionary& dictionary)
{
    std::string s = "{";
    // The separator is added only once something follows the opening brace, giving {key = value,
    // key = value} with no comma before the first entry.
    for (const auto& [key, value] : dictionary) s += (s.size() > 1 ? ", " : "") + key + " = " + value.description();
    return s + "}";
}

} // namespace

std::string SoundDocumentScripting::expandTilde(const std::string& path)
{
    // Only a lone "~" or a path starting with "~/" is expanded; "~name/…" and every other path
    // come back unchanged.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    std::string home;
    // HOME wins when it is set and non-empty; otherwise the password entry of the current user is
    // tried.
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    } else {
        // When no home folder can be found, the path is returned unchanged.
        return path;
    }
    // The tilde is replaced and the rest is kept, so with HOME=/home/u, "~/a.wav" becomes
    // "/home/u/a.wav".
    return home + path.substr(1);
}

bool SoundDocumentScripting::handlePlay(SoundDocument& document, const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"From", "To"}, error)) return false;
    std::optional<double> from, to;
    if (!arguments.number("From", from, error) || !arguments.number("To", to, error)) return false;
    SoundSelection selection;
    // From defaults to the document's start and To to its end, and every track plays; the times
    // given are not clamped here.
    selection.startTime = from.value_or(0.0);
    selection.endTime = to.value_or(document.totalTime());
    selection.firstTrack = 0;
    selection.numTracks = static_cast<int32_t>(document.countOfTracks());
    if (selection.startTime > selection.endTime) {
        return arguments.fail(error, "From (" + ScriptArguments::numberText(selection.startTime) +
                                         " s) lies after To (" + ScriptArguments::numberText(selection.endTime) + " s)");
    }
    SoundDocumentTransport::of(document).playSelection(selection, selection.startTime);
    return true;
}

bool SoundDocumentScripting::handleRecord(SoundDocument& document, const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"StartLevel", "PreRoll"}, error)) return false;
    std::optional<double> startLevel, preRoll;
    if (!arguments.number("StartLevel", startLevel, error, -200.0, 0.0) ||
        !arguments.number("PreRoll", preRoll, error, 0.0, AutoRecord::kMaximumPreRollSeconds))
        return false;
    // PreRoll only applies to a recording that waits for a level, so it is refused when given
    // alone.
    if (preRoll && !startLevel) return arguments.fail(error, "PreRoll needs StartLevel");
    SoundDocumentTransport& transport = SoundDocumentTransport::of(document);
    if (startLevel) {
        // Waits for the level, keeping the pre-roll (1 s unless given) from before it.
        auto settings = std::make_shared<AutoRecord>(transport.autoRecord() ? *transport.autoRecord() : AutoRecord());
        settings->setStartMode(AutoRecord::kStartOnLevel);
        settings->setStartLevel(static_cast<float>(*startLevel));
        if (preRoll) settings->setPreRollSeconds(static_cast<float>(*preRoll));
        transport.setAutoRecord(settings);
    }
    // Recording starts at the document's end. Without StartLevel, the transport's existing
    // auto-record settings stay in force.
    transport.recordFrom(document.totalTime(), document.totalTime(), 0);
    return true;
}

bool SoundDocumentScripting::handlePause(SoundDocument& document, const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error)) return false;
    SoundDocumentTransport::of(document).pause(true);
    return true;
}

bool SoundDocumentScripting::handleUnpause(SoundDocument& document, const ScriptArguments& arguments,
                                           std::string* error)
{
    if (!arguments.checkKeys({}, error)) return false;
    SoundDocumentTransport::of(document).pause(false);
    return true;
}

bool SoundDocumentScripting::handleStop(SoundDocument& document, const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error)) return false;
    SoundDocumentTransport::of(document).stopSound();
    return true;
}

bool SoundDocumentScripting::handleResample(SoundDocument& document, const ScriptArguments& arguments,
                                            const SheetFactory& makeSheet, std::string* error)
{
    if (!arguments.checkKeys({"To"}, error)) return false;
    std::optional<double> rate;
    if (!arguments.number("To", rate, error)) return false;
    // No positive rate: nothing to do.
    if (!rate || *rate <= 0.0) return true;
    if (!isSupportedSampleRate(*rate)) {
        return arguments.fail(error, "To must lie between 1 and " + ScriptArguments::numberText(kMaxSampleRate) +
                                         " Hz, not " + ScriptArguments::numberText(*rate));
    }
    // An empty document, or a rate equal to the current one, is a no-op; the rate is still checked
    // before this.
    if (document.numFrames() <= 0 || *rate == document.sampleRate()) return true;
    std::unique_ptr<ProgressSheet> sheet = sheetFrom(makeSheet);
    std::string reason;
    bool ok;
    {
        // The group ends at the closing brace, before the sheet closes and before any failure is
        // reported.
        UndoManager::Group group(document.undoManager(), kActionName);
        ok = document.resampleTo(*rate, document.totalTime(), sheet.get(), &reason);
    }
    sheet->close();
    // An empty reason is taken to mean the user cancelled.
    if (!ok) return arguments.fail(error, reason.empty() ? "cancelled; the document is unchanged" : reason);
    return true;
}

bool SoundDocumentScripting::handleMixdown(SoundDocument& document, const ScriptArguments& arguments,
                                           const SheetFactory& makeSheet, std::string* error)
{
    if (!arguments.checkKeys({"To"}, error)) return false;
    std::optional<std::string> code;
    if (!arguments.text("To", code, error)) return false;
    // "Mono" and "Ster" are the only codes acted on; any other code, or a missing To, does
    // nothing.
    const bool mono = code && *code == "Mono";
    const bool stereo = code && *code == "Ster";
    if (!mono && !stereo) return true;
    // A document with one track or none already counts as mono. Stereo mixdown has no such early
    // exit.
    if (mono && document.countOfTracks() <= 1) return true;
    std::unique_ptr<ProgressSheet> sheet = sheetFrom(makeSheet);
    std::string reason;
    bool ok;
    {
        UndoManager::Group group(document.undoManager(), kActionName);
        ok = mono ? document.mixdownToMono(sheet.get(), &reason) : document.mixdownToStereo(sheet.get(), &reason);
    }
    sheet->close();
    if (!ok) return arguments.fail(error, reason.empty() ? "cancelled; the document is unchanged" : reason);
    return true;
}

bool SoundDocumentScripting::handleSplit(SoundDocument& document, const ScriptArguments& arguments,
                                         const SheetFactory& makeSheet, std::vector<std::string>& written,
                                         std::string* error)
{
    // The list is cleared first, so the caller sees only this call's files, including when the
    // arguments are refused.
    written.clear();
    if (!arguments.checkKeys({"Into", "Prefix", "PrefixOffset", "Overwrite"}, error)) return false;
    std::optional<std::string> into;
    std::optional<bool> prefix, overwrite;
    std::optional<int64_t> offset;
    if (!arguments.text("Into", into, error) || !arguments.flag("Prefix", prefix, error) ||
        !arguments.integer("PrefixOffset", offset, error, 0, 99999999) || !arguments.flag("Overwrite", overwrite, error)) {
        return false;
    }
    std::string folder;
    if (into) {
        folder = expandTilde(*into);
    } else if (const auto own = document.folderContainingAudioFile()) {
        folder = *own;
    } else {
        return arguments.fail(error, "the document has no folder of its own; give Into");
    }
    // An Into that expands to an empty path is refused.
    if (folder.empty()) return arguments.fail(error, "Into must name a folder");
    std::unique_ptr<ProgressSheet> sheet = sheetFrom(makeSheet);
    std::string reason;
    // Prefix defaults to true, the prefix offset to 1 and Overwrite to false.
    written = document.splitByMarkersIntoPath(folder, prefix.value_or(true), static_cast<int32_t>(offset.value_or(1)),
                                              overwrite.value_or(false), sheet.get(), &reason);
    sheet->close();
    // A non-empty reason marks a failure even when some files were written. `written` keeps those
    // files, and the message counts them, e.g. "wrote 3 file(s) into …, then failed: …".
    if (!reason.empty()) {
        return arguments.fail(error, "wrote " + std::to_string(written.size()) + " file(s) into " + folder +
                                         ", then failed: " + reason);
    }
    return true;
}

bool SoundDocumentScripting::handleExpandTilde(const ScriptArguments& arguments, std::optional<std::string>& result,
                                               std::string* error)
{
    // The result is reset first, so a refused call or a missing From leaves no result.
    result.reset();
    // The arguments are logged before they are checked, so refused calls appear in the log too.
    Log::format("Command args = %s", describe(arguments.dictionary()).c_str());
    if (!arguments.checkKeys({"From"}, error)) return false;
    std::optional<std::string> from;
    if (!arguments.text("From", from, error)) return false;
    if (from) result = expandTilde(*from);
    return true;
}

bool SoundDocumentScripting::handleEffect(const std::shared_ptr<SoundDocument>& document,
                                          const ScriptEffectCommand& command, const ScriptArguments& arguments,
                                          const SheetFactory& makeSheet, std::string* error)
{
    // The whole-document selection runs from 0 to the document's end over every track, so it needs
    // no order check.
    const ScriptSelection whole = ScriptSelection::wholeDocument(document);
    return command.perform(document, whole.selection(), arguments, makeSheet, error);
}

} // namespace aurovel
