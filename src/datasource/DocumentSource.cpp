/*
 * Turns a document, or a selected time range and run of tracks of it, into a pull source. The
 * constructors fix the start, end, duration and track window once. Each request then reads from
 * the mark towards the limit, moves the mark by the frames read, and returns buffers padded or
 * filled with silence so that every track has the same length. The mark, limit and looping flag
 * are atomics read with relaxed order, so another thread may change them between requests.
 */
#include "datasource/DocumentSource.h"

#include <algorithm>
#include <cmath>

#include "document/AudioTrack.h"
#include "document/SoundDocument.h"
#include "values/SoundSelection.h"
#include "values/FrameRange.h"

namespace aurovel {

DocumentSource::DocumentSource(std::shared_ptr<SoundDocument> document) : mDocument(std::move(document))
{
    // Without a document every field keeps its zero default, so the limit is 0 and requests read
    // nothing.
    if (!mDocument) return;
    mEnd = mDocument->numFrames();
    mLimit = mEnd;
    mDuration = mDocument->totalTime();
    mNumTracks = static_cast<int32_t>(std::min<uint32_t>(mDocument->countOfTracks(), INT32_MAX));
}

DocumentSource::DocumentSource(std::shared_ptr<SoundDocument> document, const SoundSelection& selection)
    : mDocument(std::move(document))
{
    if (!mDocument) return;
    // The selection may run backwards; ordering the two times keeps the start frame no later than
    // the end frame.
    const double t1 = std::min(selection.startTime, selection.endTime);
    const double t2 = std::max(selection.startTime, selection.endTime);
    const double rate = mDocument->sampleRate();
    mStart = frameForTime(t1, rate);
    mEnd = frameForTime(t2, rate);
    // A non-finite span, for example an infinite end time, leaves the duration at 0 rather than
    // infinite or NaN.
    mDuration = std::isfinite(t2 - t1) ? t2 - t1 : 0.0;
    mMark = mStart;
    // The limit comes from the rounded duration, not from mEnd, and a negative count is clamped so
    // that the limit never lies before the start.
    mLimit = mStart + std::max<int64_t>(0, selectionNumFrames());
    mFirstTrack = selection.firstTrack;
    // A negative track count becomes 0, which makes every answer an array without tracks.
    mNumTracks = std::max(0, selection.numTracks);
}

int64_t DocumentSource::selectionNumFrames() const
{
    return mDocument ? frameForTime(mDuration, mDocument->sampleRate()) : 0;
}

double DocumentSource::sampleRate() const
{
    return mDocument ? mDocument->sampleRate() : 0.0;
}

TrackData* DocumentSource::requestDataWithNumFrames(int32_t numFrames)
{
    const int64_t limit = mLimit.load(std::memory_order_relaxed);
    int64_t mark = mMark.load(std::memory_order_relaxed);
    // The wrap happens only when a request finds the mark at or past the limit, so the last block
    // before it may be short and the next block begins at mStart.
    if (mLooping.load(std::memory_order_relaxed) && mark >= limit) mark = mStart;

    // A mark already past the limit gives a negative count, which moves it back.
    const int64_t n = std::min<int64_t>(std::max(numFrames, 0), limit - mark);
    // The mark is stored before the null checks. With limit 100: mark 90 and a request of 64 give
    // n = 10 and mark 100; mark 105 gives n = -5, stores 100 and returns null.
    mMark.store(mark + n, std::memory_order_relaxed);
    if (n <= 0 || !mDocument) return nullptr;

    const auto frames = static_cast<size_t>(n);
    // One buffer per track of the window, even for tracks the document lacks.
    mAnswer.resize(static_cast<size_t>(mNumTracks));
    for (int32_t i = 0; i < mNumTracks; ++i) {
        std::vector<float>& buffer = mAnswer[static_cast<size_t>(i)];
        const int64_t track = static_cast<int64_t>(mFirstTrack) + i;
        std::optional<std::vector<float>> samples;
        // A track index outside the int32 range is treated as a missing track rather than
        // narrowed.
        if (track >= 0 && track <= INT32_MAX)
            samples = mDocument->sampleDataAtOffset(mark, static_cast<int32_t>(n), static_cast<int32_t>(track));
        if (samples) {
            buffer = std::move(*samples);
            buffer.resize(frames, 0.0f);   // a track that ends early is padded, a longer answer cut
        } else {
            buffer.assign(frames, 0.0f);   // no such track: silence of the length asked for
        }
    }
    return &mAnswer;
}

std::optional<MixerComponent> DocumentSource::mixerComponentOfTrackNumber(int32_t n) const
{
    if (!mDocument || n < 0 || n >= mNumTracks) return std::nullopt;
    const int64_t index = static_cast<int64_t>(mFirstTrack) + n;
    // The tracks are looked up on each call, so an index past the document's current track count
    // gives none.
    const TrackArray tracks = mDocument->tracks();
    if (!tracks || index < 0 || index >= static_cast<int64_t>(tracks->size())) return std::nullopt;
    const AudioTrack& track = *(*tracks)[static_cast<size_t>(index)];
    return MixerComponent(track.panning(), track.scalarVolume());
}

} // namespace aurovel
