#pragma once
// The effect commands of scripts, one table: the command's name, the effect class
// it makes and whether the command's arguments reach the effect. Each command
// acts on a document (the whole of it) or on a selection. "fade" picks its class
// from its arguments: FadeSpecial with DataPoints, else FadeIn when Direction is
// "In  " and FadeOut otherwise.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "values/SoundSelection.h"

namespace aurovel {

class ProgressSheet;
class ScriptArguments;
class SoundDocument;

class ScriptEffectCommand {
public:
    using SheetFactory = std::function<std::unique_ptr<ProgressSheet>()>;

    std::string name;        // "normalize"
    std::string className;   // "Normalize"; empty for "fade"
    bool passesParameters;

    static const std::vector<ScriptEffectCommand>& all();
    static const ScriptEffectCommand* named(const std::string& name);

    // Runs the effect over `selection` of `document` as one undo step named
    // "Script". A selection without frames or tracks does nothing. Arguments are
    // checked before anything changes: an unknown key, a wrong type or a value
    // out of range fails with a message naming the key, and so does an effect
    // that this build does not have.
    bool perform(const std::shared_ptr<SoundDocument>& document, const SoundSelection& selection,
                 const ScriptArguments& arguments, const SheetFactory& makeSheet, std::string* error) const;
};

} // namespace aurovel
