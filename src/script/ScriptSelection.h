#pragma once
// A selection as scripts see it: a time range on a run of tracks of one
// document, with the commands that act on it. Frames come from times by
// rounding and are clamped to the document; track numbers are clamped to the
// tracks the document has whenever they are used. A selection whose start lies
// after its end is refused by every command.
//
// Every command that changes audio is one undo step named "Script". Commands
// check all their arguments before they change anything.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "script/ScriptEffectCommand.h"
#include "values/SoundSelection.h"

namespace aurovel {

class AudioClip;
class ScriptArguments;
class SoundDocument;

class ScriptSelection {
public:
    using SheetFactory = ScriptEffectCommand::SheetFactory;

    ScriptSelection(std::shared_ptr<SoundDocument> document, const SoundSelection& selection);
    // 0 to the document's total time, every track.
    static ScriptSelection wholeDocument(std::shared_ptr<SoundDocument> document);

    const std::shared_ptr<SoundDocument>& document() const { return mDocument; }
    const SoundSelection& selection() const { return mSelection; }

    // Setters refuse values that are not finite (false with a reason).
    bool setStartTime(double seconds, std::string* error);
    bool setEndTime(double seconds, std::string* error);
    bool setDuration(double seconds, std::string* error);   // endTime = startTime + seconds
    void setFirstTrack(int64_t track);                      // clamped to the document's tracks
    void setNumTracks(int64_t count);

    // round(time x rate), clamped to 0 ... numFrames.
    int64_t startSample() const;
    int64_t endSample() const;
    // The selected tracks, clamped to those the document has.
    int32_t firstTrack() const;
    int32_t numTracks() const;
    // The selection with its times and tracks clamped to the document.
    SoundSelection clampedSelection() const;
    // False (with a reason) when the start lies after the end.
    bool checkOrder(std::string* error) const;

    // Commands (see docs/scripting.md).
    bool handlePlay(const ScriptArguments& arguments, std::string* error);
    bool handlePause(const ScriptArguments& arguments, std::string* error);
    bool handleUnpause(const ScriptArguments& arguments, std::string* error);
    bool handleStop(const ScriptArguments& arguments, std::string* error);
    bool handleSilence(const ScriptArguments& arguments, std::string* error);
    bool handleCrop(const ScriptArguments& arguments, std::string* error);
    bool handleInsertSilence(const ScriptArguments& arguments, std::string* error);
    bool handleInsertNoise(const ScriptArguments& arguments, std::string* error);
    bool handleInsertTone(const ScriptArguments& arguments, std::string* error);
    bool handleInsertFM(const ScriptArguments& arguments, std::string* error);
    bool handleEffect(const ScriptEffectCommand& command, const ScriptArguments& arguments,
                      const SheetFactory& makeSheet, std::string* error);

    // Puts `clip` in place of the selected range, or after it, on every selected
    // track, as one undo step named "Script".
    void replaceWithClip(const std::shared_ptr<AudioClip>& clip);
    void insertAfterWithClip(const std::shared_ptr<AudioClip>& clip);

private:
    bool checkDocument(const ScriptArguments& arguments, std::string* error) const;
    // The length of an insert from "Duration"; false with a reason, or true with
    // `frames` empty when the argument is missing.
    bool insertLength(const ScriptArguments& arguments, std::optional<int64_t>& frames, std::string* error) const;
    bool placeClip(const ScriptArguments& arguments, const std::shared_ptr<AudioClip>& clip, std::string* error);
    void putClip(const std::shared_ptr<AudioClip>& clip, int64_t offset, int64_t length);

    std::shared_ptr<SoundDocument> mDocument;
    SoundSelection mSelection;
};

} // namespace aurovel
