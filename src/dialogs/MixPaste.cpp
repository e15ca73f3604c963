/*
 * Builds the mixed audio apart from the document and writes it in only at the end. perform checks
 * the clipboard and the levels, then converts the clipboard's tracks to the document's rate. It
 * mixes each block of pasted audio with the document's audio through mixedData into temporary
 * clips, one per target track. Last, inside one undo group, it adds any missing tracks and
 * replaces each target track's span with its clip. A failure or cancel before that group returns
 * with the document untouched; levelFromText and isValidLevel apply to typed levels the same
 * decibel rule perform checks.
 */
#include "dialogs/MixPaste.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "commands/DocumentCommands.h"
#include "document/AudioTrack.h"
#include "document/ClipboardClip.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "foundation/UndoManager.h"

namespace aurovel {

namespace {

// Frames for a time, clamped so that the conversion never overflows.
int64_t truncatedFrames(double seconds, double rate)
{
    const double frames = seconds * rate;
    // Non-positive and NaN products give 0 frames. Products of 9e18 or more, including infinity,
    // are capped at 9e18, below the int64 maximum of about 9.22e18, so the cast cannot overflow.
    if (!(frames > 0.0)) return 0;
    if (frames >= 9.0e18) return INT64_C(9000000000000000000);
    return static_cast<int64_t>(frames);
}

} // namespace

bool MixPaste::isValidLevel(double decibels)
{
    return std::isfinite(decibels) && decibels >= kMinLevel && decibels <= kMaxLevel;
}

std::optional<double> MixPaste::levelFromText(const std::string& text)
{
    // Only spaces and tabs count as padding, and all-blank text is no level.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const size_t last = text.find_last_not_of(" \t");
    std::string trimmed = text.substr(first, last - first + 1);
    // "dB" after the number is allowed.
    if (trimmed.size() >= 2) {
        std::string tail = trimmed.substr(trimmed.size() - 2);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        // The unit is matched case-insensitively, so "-6 DB" and "-6db" both read as -6; blanks
        // between the number and the unit are dropped as well.
        if (tail == "db") {
            trimmed.resize(trimmed.size() - 2);
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
        }
    }
    if (trimmed.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // The whole remainder must be the number, so text such as "3x" fails; ERANGE refuses values
    // outside a double's range.
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE) return std::nullopt;
    if (!isValidLevel(value)) return std::nullopt;
    // strtod reads "-0" as -0, which compares equal to 0, so plain 0.0 is returned instead.
    return value == 0.0 ? 0.0 : value;   // no "-0"
}

bool MixPaste::mixedData(std::vector<float>* out, const std::vector<float>* existing, const std::vector<float>* pasted,
                         double existingLevel, double pasteboardLevel)
{
    if (!out || !existing || !pasted) {
        Log::write("-[MixPasteController mixedData...] parameter error");
        return false;
    }
    // Decibels become linear gains: 0 dB is ×1, -6 dB about ×0.501 and +6 dB about ×1.995.
    const double ga = std::pow(10.0, existingLevel / 20.0);
    const double gb = std::pow(10.0, pasteboardLevel / 20.0);
    const size_t m = std::max(existing->size(), pasted->size());
    std::vector<float> result(m);
    for (size_t k = 0; k < m; ++k) {
        const double a = k < existing->size() ? static_cast<double>((*existing)[k]) : 0.0;
        const double b = k < pasted->size() ? static_cast<double>((*pasted)[k]) : 0.0;
        // Sums are not limited, so two full-scale samples at 0 dB give 2.0.
        result[k] = static_cast<float>(a * ga + b * gb);
    }
    *out = std::move(result);
    return true;
}

MixPaste::MixPaste(SoundDocument& document) : mDocument(document) {}

MixPaste::Result MixPaste::perform(const SoundSelection& selection, const std::shared_ptr<ClipboardClip>& contents,
                                   const Options& options, const std::string& undoTitle,
                                   const ProgressFactory& progress, std::string* error)
{
    // Every failure goes through this lambda, so the message is written only when the caller
    // passed somewhere to put it.
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return Result::Failed;
    };
    if (!contents || contents->numTracks() < 1) {
        Log::write("-[MixPasteController performMixPaste] clip == nil");
        return fail("There is no audio on the clipboard to paste.");
    }
    if (!isValidLevel(options.existingLevel) || !isValidLevel(options.pasteboardLevel))
        return fail("The levels must be numbers of decibels from -144 to 48.");

    const double rate = mDocument.sampleRate();
    const double start = std::isfinite(selection.startTime) ? std::max(0.0, selection.startTime) : 0.0;
    // Start times that are not finite or are negative collapse to 0, and an end before the start
    // gives an empty selection, which turns pasteInto off.
    const double end = std::isfinite(selection.endTime) ? std::max(start, selection.endTime) : start;
    const double selected = end - start;
    const int32_t trackCount = static_cast<int32_t>(mDocument.countOfTracks());
    // With no tracks the upper bound is 0, so first is 0 and the needed tracks are added later.
    const int32_t first = std::clamp<int32_t>(selection.firstTrack, 0, std::max(0, trackCount - 1));
    const bool into = options.pasteInto && selected > 0.0;

    int32_t n = contents->numTracks();
    // Pasting into a range takes no more clipboard tracks than are selected: a 2-track clipboard
    // pasted into 1 selected track mixes only its first track.
    if (into) n = std::min(n, selection.numTracks);
    if (n < 1) return fail("No track is selected to paste into.");

    // Convert first: a conversion that fails or is cancelled changes nothing.
    TrackList converted;
    {
        std::unique_ptr<ProgressSheet> sheet = progress ? progress("Resampling Audio") : nullptr;
        std::string reason;
        // Conversion runs before any clip is made, so a failure here leaves nothing to write or
        // undo.
        converted = contents->tracks(n, rate, sheet.get(), &reason);
        if (sheet) sheet->close();
        if (converted.empty()) Log::write("-[MixPasteController performMixPaste] tracks count < 1");
        if (static_cast<int32_t>(converted.size()) < n) {
            // Fewer tracks without a reason is treated as a cancel; with a reason it is a failure.
            if (reason.empty()) return Result::Cancelled;
            return fail("The clipboard's audio could not be converted to this sound's sample rate: " + reason);
        }
    }

    int64_t length = converted.front()->length();
    // With pasteInto the length is the selected span, not the clipboard's, so shorter pasted audio
    // is padded with silence and longer audio is cut.
    if (into) length = truncatedFrames(selected, rate);
    const int64_t offset = truncatedFrames(start, rate);
    // A selection shorter than one frame truncates to a length of 0 and fails here.
    if (length < 1) return fail("There is no audio on the clipboard to paste.");

    std::vector<std::shared_ptr<MutableAudioClip>> clips;
    for (int32_t i = 0; i < n; ++i) {
        std::string reason;
        // Every clip is made before any mixing, so a temporary-file failure costs no mixing work.
        auto clip = MutableAudioClip::clipWithSampleRate(rate, &reason);
        if (!clip) return fail("No temporary file could be made for the mixed audio: " + reason);
        clips.push_back(std::move(clip));
    }

    // Mix block by block; audio past the end of a track, or on a track the
    // document does not have yet, reads as silence.
    bool cancelled = false;
    int64_t mixed = 0;
    {
        std::unique_ptr<ProgressSheet> sheet = progress ? progress("Pasting Audio") : nullptr;
        std::vector<float> out;
        while (mixed < length) {
            // The last block may be shorter: 2500 frames give blocks of 1024, 1024 and 452.
            const int32_t block = static_cast<int32_t>(std::min<int64_t>(kBlockFrames, length - mixed));
            for (int32_t i = 0; i < n; ++i) {
                std::vector<float> pasted = converted[static_cast<size_t>(i)]->sampleDataAtOffset(mixed, block);
                std::vector<float> existing =
                    mDocument.sampleDataAtOffset(offset + mixed, block, first + i).value_or(std::vector<float>());
                pasted.resize(static_cast<size_t>(block), 0.0f);
                // Both buffers are padded to the block, so each clip gains exactly `block` frames
                // per pass and stays aligned with the offset.
                existing.resize(static_cast<size_t>(block), 0.0f);
                mixedData(&out, &existing, &pasted, options.existingLevel, options.pasteboardLevel);
                if (!clips[static_cast<size_t>(i)]->appendData(out)) {
                    if (sheet) sheet->close();
                    return fail("The mixed audio could not be written: " +
                                clips[static_cast<size_t>(i)]->errorMessage());
                }
            }
            mixed += block;
            if (sheet) {
                sheet->setProgressValue(static_cast<double>(mixed) / static_cast<double>(length));
                if (sheet->isCancelled()) {
                    // A cancel noticed after the final block leaves nothing unmixed, so the result
                    // is Done, not Partial.
                    cancelled = mixed < length;
                    break;
                }
            }
        }
        if (sheet) sheet->close();
    }
    if (mixed == 0) return Result::Cancelled;

    // The group spans the track insertions and every replacement, so one undo reverts the whole
    // paste.
    UndoManager::Group group(mDocument.undoManager());
    // Tracks are appended until indices first .. first + n - 1 exist, each panned by its own
    // index.
    while (static_cast<int32_t>(mDocument.countOfTracks()) < first + n) {
        auto track = AudioTrack::track();
        track->setPanning(static_cast<float>(
            SoundDocument::defaultPanForTrackIndex(static_cast<int32_t>(mDocument.countOfTracks()))));
        mDocument.insertInTracks(track);
    }
    // Replacing past a track's end lengthens it (with silence up to the offset),
    // so the sound grows to the end of the mixed audio.
    for (int32_t i = 0; i < n; ++i) {
        auto& clip = clips[static_cast<size_t>(i)];
        // Each clip is finalized before its frame count is read and it is handed to the document.
        clip->finalize();
        // Only the clip's frames are replaced, so after a partial mix the rest of the span keeps
        // its audio.
        mDocument.replaceDataAtOffset(offset, clip->numFrames(), first + i, clip);
    }
    mDocument.undoManager().setActionName(DocumentCommands::undoName(undoTitle));
    return cancelled ? Result::Partial : Result::Done;
}

} // namespace aurovel
