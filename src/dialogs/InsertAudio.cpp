/*
 * Generates the audio for an Insert dialog and puts it over the document's selection as one undo
 * step. framesFor turns the duration into frames, check validates the values against the
 * document's rate, and perform makes the clip first (silence directly, the other kinds through a
 * generator that may show progress) and touches the document only once the clip exists. A
 * zero-frame duration skips generation, so a null clip replaces the selection.
 */
#include "dialogs/InsertAudio.h"

#include <cmath>

#include "commands/DocumentCommands.h"
#include "document/AudioClip.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/ToneGenerator.h"
#include "foundation/ProgressSheet.h"
#include "foundation/UndoManager.h"
#include "values/SoundSelection.h"

namespace aurovel {

int64_t InsertAudio::framesFor(double duration, double rate)
{
    // Example: 1.5 s at 44100 Hz gives 66150 frames. A non-finite or non-positive rate also yields
    // -1.
    if (!std::isfinite(duration) || duration < 0.0 || !std::isfinite(rate) || rate <= 0.0) return -1;
    const double frames = std::round(duration * rate);
    // Capping at one past kMaxLength keeps the conversion to int64_t in range for huge durations
    // while check still sees them as too long.
    const double limit = static_cast<double>(ToneGenerator::kMaxLength) + 1.0;
    return static_cast<int64_t>(frames < limit ? frames : limit);
}

std::string InsertAudio::check(double rate) const
{
    std::string error;
    // The duration is checked for every kind, silence included; silence needs no other value.
    if (framesFor(duration, rate) > ToneGenerator::kMaxLength) return "The duration is too long.";
    if (kind == Kind::Silence) return {};
    if (!ToneGenerator::checkLevelArgument("Amplitude", amplitude, &error)) return error;
    switch (kind) {
    case Kind::Tone:
        if (!ToneGenerator::checkFrequencyArgument("Frequency", frequency, rate, &error)) return error;
        break;
    case Kind::FM:
        // The first bad FM argument stops the chain, so its message is the one returned.
        if (!ToneGenerator::checkFrequencyArgument("Carrier", carrier, rate, &error) ||
            !ToneGenerator::checkFrequencyArgument("Modulation", modulation, rate, &error) ||
            !ToneGenerator::checkFrequencyArgument("Deviation", deviation, rate, &error)) {
            return error;
        }
        break;
    default:
        break;
    }
    return {};
}

InsertAudio::Result InsertAudio::perform(DocumentCommands& commands, const SelectionHost& host,
                                         const std::string& title, ProgressSheet* progress,
                                         std::string* error) const
{
    SoundDocument& document = commands.document();
    const double rate = document.sampleRate();
    const int64_t frames = framesFor(duration, rate);
    // A negative frame count leaves `error` untouched.
    if (frames < 0) return Result::NoInput;
    if (std::string problem = check(rate); !problem.empty()) {
        if (error) *error = problem;
        return Result::Refused;
    }

    std::shared_ptr<AudioClip> clip;
    if (frames > 0 && kind == Kind::Silence) {
        clip = AudioClip::silence(frames);
    } else if (frames > 0) {
        ToneGenerator generator(progress, rate);
        // A generator without a clip counts as a failed generation.
        bool made = generator.clip() != nullptr;
        if (made) {
            switch (kind) {
            case Kind::Noise: made = generator.addNoise(frames, amplitude); break;
            case Kind::Tone: made = generator.addTone(frames, amplitude, frequency, waveShape); break;
            case Kind::FM: made = generator.addFM(frames, amplitude, carrier, modulation, deviation); break;
            case Kind::Silence: break;
            }
        }
        // The progress display is closed on success and failure alike, before the result is
        // decided.
        if (progress) progress->close();
        if (!made) {
            // Without a progress display every failure is reported as Failed, never Cancelled.
            if (progress && progress->isCancelled()) return Result::Cancelled;
            if (error) *error = "The sound could not be written to a temporary file.";
            return Result::Failed;
        }
        generator.clip()->finalize();
        clip = generator.clip();
    }

    // Replacing a range by nothing removes it; over a cursor nothing changes,
    // but the step is still made and named.
    UndoManager::Group group(document.undoManager());
    // The start is read before the replacement, so the new selection runs from where the old one
    // began.
    const double start = host.selection().startTime;
    commands.replaceSelectionWithClip(clip);
    commands.setSelectionStart(start, start + duration);
    commands.setActionName(title);
    return Result::Inserted;
}

} // namespace aurovel
