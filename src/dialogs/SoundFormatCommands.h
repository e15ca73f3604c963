#pragma once
// The Sound menu's commands that change the whole sound's format: a rate or a
// sample size picked from a menu, and the mixdowns. Each change of the sound is
// one undo step; a cancelled or failed one leaves the document and its undo
// stack as they were.
#include <cstdint>
#include <string>
#include <vector>

namespace aurovel {

class ProgressSheet;
class SoundDocument;

class SoundFormatCommands {
public:
    // The rates and sizes the menu offers.
    static const std::vector<double>& commonRates();
    static const std::vector<int32_t>& commonSizes();
    // "44100 Hz".
    static std::string rateTitle(double rate);
    // "16 bits".
    static std::string sizeTitle(int32_t bits);

    // The sound becomes `rate`: relabelled when it is empty, otherwise resampled
    // keeping its duration. The step is named `title` as it stands. A rate outside
    // the supported ones is refused (false, *error says why).
    static bool takeSampleRate(SoundDocument& document, double rate, const std::string& title,
                               ProgressSheet* progress = nullptr, std::string* error = nullptr);
    // Saving writes `bits` per sample from now on (1 to 32); no undo step.
    static bool takeSampleSize(SoundDocument& document, int32_t bits);
    // Mixdown to two tracks (stereo) or one (mono; needs two tracks or more),
    // as one step named after `title` (a trailing "..." dropped).
    static bool mixdown(SoundDocument& document, bool stereo, const std::string& title,
                        ProgressSheet* progress = nullptr, std::string* error = nullptr);
};

} // namespace aurovel
