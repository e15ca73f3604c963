/*
 * Holds a scripted selection as raw times and track numbers, and turns them into frames and valid
 * tracks only when they are read. Setters store what the script gave, and each command clamps
 * afresh against the document as it is at that moment. Every command follows one pattern:
 * checkKeys and checkDocument come first, then every argument is read and checked, and only then
 * does audio change. Changes go through replaceWithClip or insertAfterWithClip, which both lead
 * into putClip. Generated audio comes from a ToneGenerator whose clip is finalized before it is
 * placed, and effects hand the clamped selection to a ScriptEffectCommand.
 */
#include "script/ScriptSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/DocumentCommands.h"
#include "datasource/DocumentSource.h"
#include "document/AudioClip.h"
#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/ToneGenerator.h"
#include "script/ScriptArguments.h"
#include "transport/SoundDocumentTransport.h"
#include "values/FrameRange.h"

namespace aurovel {

namespace {

// The largest insert in frames, 2^31 − 1. insertLength turns it into an upper bound in seconds on
// Duration for the document's rate.
constexpr int64_t kMaxInsertFrames = (int64_t{1} << 31) - 1;
// The name of the undo step that every audio change here is grouped under.
const char* const kActionName = "Script";

// A generator's level or frequency, read as a number and checked as the command
// line checks it.
bool levelArgument(const ScriptArguments& arguments, std::optional<double>& value, std::string* error)
{
    std::string problem;
    if (!arguments.number("Amplitude", value, error)) return false;
    // The number is read first, so a value of the wrong type is reported as such. Only a value
    // that is present goes through the generator's own level check, whose message becomes the
    // script's error. A missing Amplitude passes and later defaults to 0.
    if (value && !ToneGenerator::checkLevelArgument("Amplitude", *value, &problem)) return arguments.fail(error, problem);
    return true;
}

bool frequencyArgument(const ScriptArguments& arguments, const std::string& key, double sampleRate,
                       std::optional<double>& value, std::string* error)
{
    std::string problem;
    if (!arguments.number(key, value, error)) return false;
    // The frequency check is given the sample rate, so a frequency is judged against the document
    // it will be written into. A missing key passes and leaves `value` empty.
    if (value && !ToneGenerator::checkFrequencyArgument(key, *value, sampleRate, &problem)) {
        return arguments.fail(error, problem);
    }
    return true;
}

} // namespace

ScriptSelection::ScriptSelection(std::shared_ptr<SoundDocument> document, const SoundSelection& selection)
    : mDocument(std::move(document)), mSelection(selection)
{
}

ScriptSelection ScriptSelection::wholeDocument(std::shared_ptr<SoundDocument> document)
{
    // A default SoundSelection supplies the start and the first track; only the end and the track
    // count come from the document. Without a document the selection keeps all its defaults.
    SoundSelection selection;
    if (document) {
        selection.endTime = document->totalTime();
        selection.numTracks = static_cast<int32_t>(document->countOfTracks());
    }
    return ScriptSelection(std::move(document), selection);
}

// ---- fields

bool ScriptSelection::setStartTime(double seconds, std::string* error)
{
    // Only finiteness is checked here. A start after the end is accepted and refused later by
    // checkOrder, so scripts may set start and end in either order.
    if (!std::isfinite(seconds)) {
        if (error) *error = "startTime must be a finite number";
        return false;
    }
    mSelection.startTime = seconds;
    return true;
}

bool ScriptSelection::setEndTime(double seconds, std::string* error)
{
    if (!std::isfinite(seconds)) {
        if (error) *error = "endTime must be a finite number";
        return false;
    }
    mSelection.endTime = seconds;
    return true;
}

bool ScriptSelection::setDuration(double seconds, std::string* error)
{
    // The sum is checked too, because a finite duration can still reach infinity when added to a
    // large start, e.g. 1e308 + 1e308.
    if (!std::isfinite(seconds) || !std::isfinite(mSelection.startTime + seconds)) {
        if (error) *error = "duration must be a finite number";
        return false;
    }
    mSelection.endTime = mSelection.startTime + seconds;
    return true;
}

void ScriptSelection::setFirstTrack(int64_t track)
{
    const int64_t count = mDocument ? mDocument->countOfTracks() : 0;
    // The track is clamped to 0 … count − 1. With no tracks or no document the upper bound is 0,
    // so the first track becomes 0; with 4 tracks, track 7 becomes 3.
    mSelection.firstTrack = static_cast<int32_t>(std::clamp<int64_t>(track, 0, std::max<int64_t>(0, count - 1)));
    // The stored count is clamped again against the new first track. With 4 tracks, first track 3
    // and a count of 3, the count becomes 1.
    mSelection.numTracks = numTracks();
}

void ScriptSelection::setNumTracks(int64_t count)
{
    const int64_t tracks = mDocument ? mDocument->countOfTracks() : 0;
    // The bound is the number of tracks from the first selected one to the last, and a negative
    // count becomes 0.
    mSelection.numTracks = static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::max<int64_t>(0, tracks - firstTrack())));
}

int64_t ScriptSelection::startSample() const
{
    if (!mDocument) return 0;
    // Out-of-range times are pulled into the document. At 44100 Hz a start of 1.5 s gives frame
    // 66150, a negative start gives 0, and a time past the end gives numFrames.
    return std::clamp<int64_t>(frameForTime(mSelection.startTime, mDocument->sampleRate()), 0,
                               mDocument->numFrames());
}

int64_t ScriptSelection::endSample() const
{
    if (!mDocument) return 0;
    return std::clamp<int64_t>(frameForTime(mSelection.endTime, mDocument->sampleRate()), 0,
                               mDocument->numFrames());
}

int32_t ScriptSelection::firstTrack() const
{
    const int32_t count = mDocument ? static_cast<int32_t>(mDocument->countOfTracks()) : 0;
    // The clamp is applied on read and the stored number is left alone, so a selection made before
    // tracks are added or removed adapts on its next read.
    return std::clamp<int32_t>(mSelection.firstTrack, 0, std::max(0, count - 1));
}

int32_t ScriptSelection::numTracks() const
{
    const int32_t count = mDocument ? static_cast<int32_t>(mDocument->countOfTracks()) : 0;
    return std::clamp<int32_t>(mSelection.numTracks, 0, std::max(0, count - firstTrack()));
}

SoundSelection ScriptSelection::clampedSelection() const
{
    SoundSelection s = mSelection;
    // Times are snapped to whole frames only when the selection is in order. A reversed selection
    // keeps its raw times, so checkOrder and the error messages still see them.
    if (mDocument && mSelection.startTime <= mSelection.endTime) {
        const double rate = mDocument->sampleRate();
        // For example, start frame 66150 at 44100 Hz gives exactly 1.5 s, whatever fraction of a
        // frame the script's time had.
        s.startTime = static_cast<double>(startSample()) / rate;
        s.endTime = static_cast<double>(endSample()) / rate;
    }
    s.firstTrack = firstTrack();
    s.numTracks = numTracks();
    return s;
}

bool ScriptSelection::checkOrder(std::string* error) const
{
    // Equal times pass, so an empty range is valid and commands then act on zero frames.
    if (mSelection.startTime <= mSelection.endTime) return true;
    if (error) {
        *error = "the selection starts (" + ScriptArguments::numberText(mSelection.startTime) + " s) after it ends (" +
                 ScriptArguments::numberText(mSelection.endTime) + " s)";
    }
    return false;
}

bool ScriptSelection::checkDocument(const ScriptArguments& arguments, std::string* error) const
{
    // The document check comes before the order check, and both failures are reported through the
    // arguments' fail.
    if (!mDocument) return arguments.fail(error, "the selection has no document");
    std::string reason;
    if (!checkOrder(&reason)) return arguments.fail(error, reason);
    return true;
}

// ---- placing clips

void ScriptSelection::putClip(const std::shared_ptr<AudioClip>& clip, int64_t offset, int64_t length)
{
    ClipList clips;
    // A null or empty clip leaves the list empty, so the range is replaced by nothing.
    if (clip && clip->numFrames() > 0) clips.push_back(clip);
    // With nothing to insert and nothing to replace, this returns before opening an undo group, so
    // no empty step named Script is recorded.
    if (clips.empty() && length == 0) return;
    // This needs a document, and every caller checks for one. The group stays open for the whole
    // loop, so the edits on all selected tracks undo as one step.
    UndoManager::Group group(mDocument->undoManager(), kActionName);
    const int32_t first = firstTrack();
    const int32_t count = numTracks();
    // Every track gets the same offset and length, and the track range is taken once before the
    // loop.
    for (int32_t t = first; t < first + count; ++t) mDocument->replaceDataAtOffset(offset, length, t, clips);
}

void ScriptSelection::replaceWithClip(const std::shared_ptr<AudioClip>& clip)
{
    if (!mDocument) return;
    const int64_t start = startSample();
    // A reversed selection gives a negative length, which is held at 0, so the clip is then
    // inserted at the start.
    putClip(clip, start, std::max<int64_t>(0, endSample() - start));
}

void ScriptSelection::insertAfterWithClip(const std::shared_ptr<AudioClip>& clip)
{
    if (!mDocument) return;
    // The larger of the two frames is the selection's end even when it is reversed, and a length
    // of 0 makes this a pure insert.
    putClip(clip, std::max(startSample(), endSample()), 0);
}

bool ScriptSelection::insertLength(const ScriptArguments& arguments, std::optional<int64_t>& frames,
                                   std::string* error) const
{
    frames.reset();
    // Precondition: a document is set. Every caller runs checkDocument first.
    const double rate = mDocument->sampleRate();
    std::optional<double> duration;
    // The upper bound keeps the frame count within kMaxInsertFrames; at 48000 Hz, Duration may
    // reach about 44739 s.
    if (!arguments.number("Duration", duration, error, 0.0, static_cast<double>(kMaxInsertFrames) / rate)) return false;
    // The duration is converted with frameForTime, the same conversion the selection's own frames
    // use.
    if (duration) frames = frameForTime(*duration, rate);
    return true;
}

bool ScriptSelection::placeClip(const ScriptArguments& arguments, const std::shared_ptr<AudioClip>& clip,
                                std::string* error)
{
    std::optional<bool> replace;
    if (!arguments.flag("Replace", replace, error)) return false;
    // Replace defaults to true: a missing or true flag overwrites the selected range, and false
    // inserts after its end.
    if (!replace || *replace) replaceWithClip(clip);
    else insertAfterWithClip(clip);
    return true;
}

// ---- commands

bool ScriptSelection::handlePlay(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"From", "To"}, error) || !checkDocument(arguments, error)) return false;
    std::optional<double> from, to;
    if (!arguments.number("From", from, error) || !arguments.number("To", to, error)) return false;
    // From and To override the clamped times as given, and any that are omitted keep the
    // selection's own time.
    SoundSelection copy = clampedSelection();
    if (from) copy.startTime = *from;
    if (to) copy.endTime = *to;
    // This is checked after the overrides, since From alone can move the start past the
    // selection's end.
    if (copy.startTime > copy.endTime) {
        return arguments.fail(error, "From (" + ScriptArguments::numberText(copy.startTime) + " s) lies after To (" +
                                         ScriptArguments::numberText(copy.endTime) + " s)");
    }
    SoundDocumentTransport::of(*mDocument).playSelection(copy, copy.startTime);
    return true;
}

bool ScriptSelection::handlePause(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error) || !checkDocument(arguments, error)) return false;
    SoundDocumentTransport::of(*mDocument).pause(true);
    return true;
}

bool ScriptSelection::handleUnpause(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error) || !checkDocument(arguments, error)) return false;
    SoundDocumentTransport::of(*mDocument).pause(false);
    return true;
}

bool ScriptSelection::handleStop(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error) || !checkDocument(arguments, error)) return false;
    SoundDocumentTransport::of(*mDocument).stopSound();
    return true;
}

bool ScriptSelection::handleSilence(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error) || !checkDocument(arguments, error)) return false;
    // The length is zero when start equals end, since both are clamped, and nothing is replaced
    // then.
    const int64_t length = endSample() - startSample();
    if (length > 0) replaceWithClip(AudioClip::silence(length));
    return true;
}

bool ScriptSelection::handleCrop(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({}, error) || !checkDocument(arguments, error)) return false;
    // With no tracks selected there is nothing to crop, and this still counts as success.
    if (numTracks() <= 0) return true;
    // The script's selection stays as it is; the crop works on a copy.
    struct Host : SelectionHost {
        SoundSelection current;
        SoundSelection selection() const override { return current; }
        void setSelection(const SoundSelection& selection) override { current = selection; }
        void setSelectionTimes(double start, double end) override { current.startTime = start, current.endTime = end; }
        void selectAll() override {}
    } host;
    // The crop sees the selection snapped and clamped to the document.
    host.current = clampedSelection();
    DocumentCommands(*mDocument, host).crop(kActionName);
    return true;
}

bool ScriptSelection::handleInsertSilence(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"Duration", "Replace"}, error) || !checkDocument(arguments, error)) return false;
    std::optional<int64_t> frames;
    std::optional<bool> replace;
    // Replace is read here so that a bad value fails before anything is generated; placeClip reads
    // it again.
    if (!insertLength(arguments, frames, error) || !arguments.flag("Replace", replace, error)) return false;
    // Without a Duration there is nothing to insert, and the command succeeds.
    if (!frames) return true;
    return placeClip(arguments, AudioClip::silence(*frames), error);
}

bool ScriptSelection::handleInsertNoise(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"Duration", "Amplitude", "Replace"}, error) || !checkDocument(arguments, error)) {
        return false;
    }
    std::optional<int64_t> frames;
    std::optional<double> amplitude;
    std::optional<bool> replace;
    if (!insertLength(arguments, frames, error) ||
        !levelArgument(arguments, amplitude, error) ||
        !arguments.flag("Replace", replace, error)) {
        return false;
    }
    if (!frames) return true;
    // A null clip or a failed write is reported as a temporary-file failure before anything is
    // placed.
    ToneGenerator generator(nullptr, mDocument->sampleRate());
    // Amplitude defaults to 0 when missing.
    if (!generator.clip() || !generator.addNoise(*frames, amplitude.value_or(0.0))) {
        return arguments.fail(error, "the noise could not be written to a temporary file");
    }
    // finalize is called before the clip is handed to the document.
    generator.clip()->finalize();
    return placeClip(arguments, generator.clip(), error);
}

bool ScriptSelection::handleInsertTone(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"Duration", "Amplitude", "Frequency", "WaveShape", "Replace"}, error) ||
        !checkDocument(arguments, error)) {
        return false;
    }
    const double rate = mDocument->sampleRate();
    std::optional<int64_t> frames, shape;
    std::optional<double> amplitude, frequency;
    std::optional<bool> replace;
    // WaveShape is an integer from 0 to 2 and defaults to 0.
    if (!insertLength(arguments, frames, error) ||
        !levelArgument(arguments, amplitude, error) ||
        !frequencyArgument(arguments, "Frequency", rate, frequency, error) ||
        !arguments.integer("WaveShape", shape, error, 0, 2) || !arguments.flag("Replace", replace, error)) {
        return false;
    }
    // Without a duration or a nonzero frequency the command does nothing and succeeds; frequency
    // has no default.
    if (!frames || !frequency || *frequency == 0.0) return true;
    ToneGenerator generator(nullptr, mDocument->sampleRate());
    if (!generator.clip() ||
        !generator.addTone(*frames, amplitude.value_or(0.0), *frequency, static_cast<int32_t>(shape.value_or(0)))) {
        return arguments.fail(error, "the tone could not be written to a temporary file");
    }
    generator.clip()->finalize();
    return placeClip(arguments, generator.clip(), error);
}

bool ScriptSelection::handleInsertFM(const ScriptArguments& arguments, std::string* error)
{
    if (!arguments.checkKeys({"Duration", "Amplitude", "Carrier", "Modulation", "Deviation", "Replace"}, error) ||
        !checkDocument(arguments, error)) {
        return false;
    }
    const double rate = mDocument->sampleRate();
    std::optional<int64_t> frames;
    std::optional<double> amplitude, carrier, modulation, deviation;
    std::optional<bool> replace;
    if (!insertLength(arguments, frames, error) ||
        !levelArgument(arguments, amplitude, error) ||
        !frequencyArgument(arguments, "Carrier", rate, carrier, error) ||
        !frequencyArgument(arguments, "Modulation", rate, modulation, error) ||
        !frequencyArgument(arguments, "Deviation", rate, deviation, error) ||
        !arguments.flag("Replace", replace, error)) {
        return false;
    }
    // All three frequencies must be given, or the command does nothing. Unlike InsertTone, a zero
    // value here still generates audio.
    if (!frames || !carrier || !modulation || !deviation) return true;
    ToneGenerator generator(nullptr, mDocument->sampleRate());
    if (!generator.clip() || !generator.addFM(*frames, amplitude.value_or(0.0), *carrier, *modulation, *deviation)) {
        return arguments.fail(error, "the FM tone could not be written to a temporary file");
    }
    generator.clip()->finalize();
    return placeClip(arguments, generator.clip(), error);
}

bool ScriptSelection::handleEffect(const ScriptEffectCommand& command, const ScriptArguments& arguments,
                                   const SheetFactory& makeSheet, std::string* error)
{
    if (!checkDocument(arguments, error)) return false;
    // Effects get the selection clamped to the document, never the raw times, and perform handles
    // everything after that, including reading its own arguments.
    return command.perform(mDocument, clampedSelection(), arguments, makeSheet, error);
}

} // namespace aurovel
