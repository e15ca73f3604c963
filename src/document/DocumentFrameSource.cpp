/*
 * Presents the whole document, or the time range and tracks of a selection, to the file writers as
 * frames. The constructor fixes the start frame, frame count and track span once. problem() checks
 * that span against the document before a save, and readInterleaved() reads through the document
 * from the stored start.
 */
#include "document/DocumentFrameSource.h"

#include <algorithm>
#include <cmath>

#include "document/SoundDocument.h"
#include "values/SoundSelection.h"

namespace aurovel {

DocumentFrameSource::DocumentFrameSource(const SoundDocument& document, const SoundSelection* selection)
    : mDocument(document), mNumFrames(document.numFrames()), mTrackCount(static_cast<int32_t>(document.countOfTracks()))
{
    if (selection) {
        const double rate = document.sampleRate();
        // Negative times are clamped to zero, then rounded to the nearest frame: at 44100 Hz a
        // start of 1.5 s gives frame 66150.
        mStartFrame = std::llround(std::max(0.0, selection->startTime) * rate);
        mNumFrames = std::llround(std::max(0.0, selection->duration()) * rate);
        mFirstTrack = selection->firstTrack;
        mTrackCount = selection->numTracks;
    }
}

std::string DocumentFrameSource::problem() const
{
    // Only the track span is checked, not the frame range: tracks 2 to 3 in a three-track document
    // fail because 2 + 2 > 3.
    if (mTrackCount < 1 || mFirstTrack < 0 || mFirstTrack + mTrackCount > static_cast<int32_t>(mDocument.countOfTracks()))
        return "the tracks to save are not in the document";
    return {};
}

double DocumentFrameSource::sampleRate() const
{
    return mDocument.sampleRate();
}

bool DocumentFrameSource::readInterleaved(int64_t offset, int32_t frames, std::vector<float>& out) const
{
    // Offsets are relative to the selection start; a null block from the document becomes false
    // and leaves out untouched.
    auto block = mDocument.interleavedDataAtOffset(mStartFrame + offset, frames, mFirstTrack, mTrackCount);
    if (!block) return false;
    out = std::move(*block);
    return true;
}

} // namespace aurovel
