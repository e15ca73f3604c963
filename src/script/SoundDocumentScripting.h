#pragma once
// The script commands addressed to a whole document: transport, resampling,
// mixdown, splitting at markers and every effect. Each checks its arguments
// before it changes anything; commands that change audio make one undo step
// named "Script".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/ScriptEffectCommand.h"

namespace aurovel {

class ScriptArguments;
class SoundDocument;

class SoundDocumentScripting {
public:
    using SheetFactory = ScriptEffectCommand::SheetFactory;

    static bool handlePlay(SoundDocument& document, const ScriptArguments& arguments, std::string* error);
    static bool handleRecord(SoundDocument& document, const ScriptArguments& arguments, std::string* error);
    static bool handlePause(SoundDocument& document, const ScriptArguments& arguments, std::string* error);
    static bool handleUnpause(SoundDocument& document, const ScriptArguments& arguments, std::string* error);
    static bool handleStop(SoundDocument& document, const ScriptArguments& arguments, std::string* error);
    static bool handleResample(SoundDocument& document, const ScriptArguments& arguments, const SheetFactory& makeSheet,
                               std::string* error);
    static bool handleMixdown(SoundDocument& document, const ScriptArguments& arguments, const SheetFactory& makeSheet,
                              std::string* error);
    // `written` receives the files written, in order.
    static bool handleSplit(SoundDocument& document, const ScriptArguments& arguments, const SheetFactory& makeSheet,
                            std::vector<std::string>& written, std::string* error);
    // The "From" path with a leading tilde expanded; none when "From" is absent.
    static bool handleExpandTilde(const ScriptArguments& arguments, std::optional<std::string>& result,
                                  std::string* error);
    // The effect over the whole document; nothing for a document without frames.
    static bool handleEffect(const std::shared_ptr<SoundDocument>& document, const ScriptEffectCommand& command,
                             const ScriptArguments& arguments, const SheetFactory& makeSheet, std::string* error);

    // "~" and "~/..." become the home folder ($HOME, else the password entry).
    static std::string expandTilde(const std::string& path);
};

} // namespace aurovel
