#pragma once
// Reads a range of frames of a run of tracks of one document, block by block.
// The owner may move the mark and the limit, and turn looping on or off, between
// requests; looping can be switched from another thread while the source is read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "datasource/DataSource.h"
#include "values/MixerComponent.h"

namespace aurovel {

class SoundDocument;
struct SoundSelection;

class DocumentSource : public DataSource {
public:
    // The whole document, every track.
    explicit DocumentSource(std::shared_ptr<SoundDocument> document);
    // A selected range: the earlier and the later of the two times, rounded to
    // frames; the limit lies selectionNumFrames() after the start, so the frames
    // read are exactly the frames an effect replaces.
    DocumentSource(std::shared_ptr<SoundDocument> document, const SoundSelection& selection);

    // New buffers on every request; each holds exactly the frames asked for (a track
    // that ends early or does not exist reads as silence). With looping on, the
    // request that finds the mark at the limit starts again at the start.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    int64_t mark() const { return mMark.load(std::memory_order_relaxed); }
    void setMark(int64_t mark) { mMark.store(mark, std::memory_order_relaxed); }
    int64_t limit() const { return mLimit.load(std::memory_order_relaxed); }
    void setLimit(int64_t limit) { mLimit.store(limit, std::memory_order_relaxed); }
    bool looping() const { return mLooping.load(std::memory_order_relaxed); }
    void setLooping(bool looping) { mLooping.store(looping, std::memory_order_relaxed); }

    int64_t start() const { return mStart; }
    int64_t end() const { return mEnd; }
    int64_t selectionStartOffset() const { return mStart; }
    double duration() const { return mDuration; }
    // The length of the range as the duration rounded to frames at the document's
    // rate (halves away from zero); it may differ by one from end() - start().
    int64_t selectionNumFrames() const;
    double sampleRate() const;
    int32_t firstTrack() const { return mFirstTrack; }
    int32_t numTracks() const { return mNumTracks; }
    const std::shared_ptr<SoundDocument>& document() const { return mDocument; }

    // Pan and volume of track `n` of the range (counted from firstTrack()); none
    // when n is outside the range or the document has no such track.
    std::optional<MixerComponent> mixerComponentOfTrackNumber(int32_t n) const;

private:
    std::shared_ptr<SoundDocument> mDocument;
    int64_t mStart = 0;
    int64_t mEnd = 0;
    std::atomic<int64_t> mMark{0};
    std::atomic<int64_t> mLimit{0};
    double mDuration = 0.0;
    int32_t mFirstTrack = 0;
    int32_t mNumTracks = 0;
    std::atomic<bool> mLooping{false};
    TrackData mAnswer;
};

} // namespace aurovel
