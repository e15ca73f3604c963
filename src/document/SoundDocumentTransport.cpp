// SoundDocument: transport. Placeholder bodies until playback and recording are
// wired to the document; each only logs what it was asked.
#include "document/SoundDocument.h"
#include "document/SoundSelection.h"
#include "foundation/Log.h"

namespace aurovel {

void SoundDocument::playSelection(const SoundSelection& selection, double cue)
{
    Log::format("playSelection %g to %g from %g", selection.startTime, selection.endTime, cue);
}

void SoundDocument::stopSound()
{
    Log::write("stopSound");
}

void SoundDocument::pause(bool paused)
{
    Log::format("pause %d", paused ? 1 : 0);
}

void SoundDocument::recordFrom(double start, double end, int32_t track)
{
    Log::format("recordFrom %g to %g on track %d", start, end, track);
}

} // namespace aurovel
