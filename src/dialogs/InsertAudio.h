#pragma once
// What OK in an Insert dialog does to the document: the generated audio (silence,
// noise, a tone or an FM tone) of the chosen duration replaces the selection on
// every selected track, the selection becomes start .. start + duration, and the
// two form one undo step named after the menu title. The audio is made before
// the document is touched, so a cancelled or failed generation changes nothing.
#include <cstdint>
#include <string>

namespace aurovel {

class DocumentCommands;
class ProgressSheet;
class SelectionHost;

struct InsertAudio {
    enum class Kind { Silence, Noise, Tone, FM };

    Kind kind = Kind::Silence;
    double duration = 0.0;     // seconds; below 0 (text that is no time) inserts nothing
    double amplitude = 0.0;    // dB: noise, tone, FM
    double frequency = 440.0;  // Hz: tone
    int waveShape = 0;         // tone: 0 sine, 1 square, 2 triangle
    double carrier = 440.0;    // Hz: FM
    double modulation = 5.0;   // Hz: FM
    double deviation = 15.0;   // Hz: FM

    enum class Result {
        Inserted,    // the document changed (or, for 0 frames, the step was named)
        NoInput,     // the duration was not a time: nothing done
        Refused,     // a value out of range: nothing done, `error` says which
        Cancelled,   // the progress display was cancelled: nothing done
        Failed,      // the audio could not be made: nothing done, `error` says why
    };

    // Frames the duration makes at `rate`: round(duration x rate); -1 when the
    // duration is below 0 or not finite. Clamped so that it always converts.
    static int64_t framesFor(double duration, double rate);

    // Empty when these values can be inserted into a sound at `rate`, else the
    // message to show: a level from -120 to 0 dB, frequencies from 0 to half the
    // rate, a duration no longer than the generator can make.
    std::string check(double rate) const;

    // Does the insertion through `commands` over the selection of `host` (the
    // host the commands were made with); `title` is the menu title (a trailing
    // "..." is dropped for the undo name). `progress` (may be null) shows
    // generation and may cancel it.
    Result perform(DocumentCommands& commands, const SelectionHost& host, const std::string& title,
                   ProgressSheet* progress, std::string* error = nullptr) const;
};

} // namespace aurovel
