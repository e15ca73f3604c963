#pragma once
// Mix paste: the clipboard's audio is added to the audio already in the
// document, each at its own level in decibels, instead of replacing it. The
// pasted audio keeps its own length (tracks are added and the sound lengthened
// when it runs past them) or, when pasting into a selected range, is cut to the
// range and to the selected tracks.
//
// The clipboard is converted to the document's rate first; the document changes
// only when that worked, as one undo step. The mix runs in blocks of 1024 frames;
// a cancel during the mix keeps what was mixed so far.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "values/SoundSelection.h"

namespace aurovel {

class ClipboardClip;
class ProgressSheet;
class SoundDocument;

class MixPaste {
public:
    static constexpr int32_t kBlockFrames = 1024;
    // Levels outside this range (decibels) are refused.
    static constexpr double kMinLevel = -144.0;
    static constexpr double kMaxLevel = 48.0;

    struct Options {
        double existingLevel = 0.0;     // decibels
        double pasteboardLevel = 0.0;   // decibels
        bool pasteInto = false;         // limited to the selected range and tracks
    };
    enum class Result { Done, Partial, Cancelled, Failed };
    // Makes the progress display of one phase ("Resampling Audio", "Pasting Audio").
    using ProgressFactory = std::function<std::unique_ptr<ProgressSheet>(const std::string& title)>;

    // A level typed in a field: a finite number of decibels within the range.
    static std::optional<double> levelFromText(const std::string& text);
    static bool isValidLevel(double decibels);

    // out = existing × 10^(existingLevel / 20) + pasted × 10^(pasteboardLevel / 20),
    // sample by sample, over the longer of the two (the shorter counts as 0),
    // computed in double precision and stored as float; nothing is limited. False,
    // with `out` untouched, when a buffer is missing.
    static bool mixedData(std::vector<float>* out, const std::vector<float>* existing,
                          const std::vector<float>* pasted, double existingLevel, double pasteboardLevel);

    explicit MixPaste(SoundDocument& document);

    // Mixes `contents` into the document at the selection. Done: the document
    // changed as one undo step named after `undoTitle`. Partial: cancelled during
    // the mix, the part mixed so far replaced (one undo step). Cancelled: nothing
    // changed. Failed: nothing changed and `error` says why.
    Result perform(const SoundSelection& selection, const std::shared_ptr<ClipboardClip>& contents,
                   const Options& options, const std::string& undoTitle, const ProgressFactory& progress = {},
                   std::string* error = nullptr);

private:
    SoundDocument& mDocument;
};

} // namespace aurovel
