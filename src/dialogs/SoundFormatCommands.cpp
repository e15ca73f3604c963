/*
 * Supplies the Sound menu's fixed rates and sizes with their titles and applies format changes to
 * a SoundDocument. The rate change and the mixdowns run inside an UndoManager::Group; the sample
 * size is set directly, with no group.
 */
#include "dialogs/SoundFormatCommands.h"

#include "commands/DocumentCommands.h"
#include "dialogs/NumberText.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/UndoManager.h"
#include "values/SampleRate.h"

namespace aurovel {

const std::vector<double>& SoundFormatCommands::commonRates()
{
    static const std::vector<double> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    return rates;
}

const std::vector<int32_t>& SoundFormatCommands::commonSizes()
{
    static const std::vector<int32_t> sizes{8, 16, 24, 32};
    return sizes;
}

std::string SoundFormatCommands::rateTitle(double rate)
{
    // numberText trims trailing zeros: 44100 gives "44100 Hz", 22050.5 gives "22050.5 Hz".
    return numberText(rate) + " Hz";
}

std::string SoundFormatCommands::sizeTitle(int32_t bits)
{
    return std::to_string(bits) + " bits";
}

bool SoundFormatCommands::takeSampleRate(SoundDocument& document, double rate, const std::string& title,
                                         ProgressSheet* progress, std::string* error)
{
    // isSupportedSampleRate decides; a refused rate is logged and *error filled.
    if (!isSupportedSampleRate(rate)) {
        Log::write("Invalid tag");
        if (error) *error = "the sample rate must lie between 1 and 10,000,000 Hz";
        return false;
    }
    // The same rate succeeds before any group opens, so nothing is recorded.
    if (rate == document.sampleRate()) return true;
    UndoManager& undo = document.undoManager();
    UndoManager::Group group(undo);
    bool ok = true;
    // A sound with no duration is only relabelled; otherwise it is resampled to keep totalTime.
    if (document.totalTime() <= 0.0) {
        document.setSampleRate(rate);
    } else {
        ok = document.resampleTo(rate, document.totalTime(), progress, error);
    }
    // The item's title names the step as it stands.
    if (ok) undo.setActionName(title);
    return ok;
}

bool SoundFormatCommands::takeSampleSize(SoundDocument& document, int32_t bits)
{
    // Sizes outside 1 to 32 are logged and refused.
    if (bits < 1 || bits > 32) {
        Log::write("Invalid tag");
        return false;
    }
    document.setSampleSize(bits);
    // Windows are redrawn so they show the new size.
    document.redrawWindows();
    return true;
}

bool SoundFormatCommands::mixdown(SoundDocument& document, bool stereo, const std::string& title,
                                  ProgressSheet* progress, std::string* error)
{
    // A mono mixdown needs at least two tracks; stereo has no track check here.
    if (!stereo && document.countOfTracks() < 2) return false;
    // The step's name comes from DocumentCommands::undoName(title).
    UndoManager::Group group(document.undoManager(), DocumentCommands::undoName(title));
    return stereo ? document.mixdownToStereo(progress, error) : document.mixdownToMono(progress, error);
}

} // namespace aurovel
