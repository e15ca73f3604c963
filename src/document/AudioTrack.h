#pragma once
// One channel of a document: clips laid end to end from frame 0. An installed
// track is never edited; the document copies it, edits the copy and installs that.
//
// The clips are held in immutable chunks of at most a few hundred, shared
// between a track and its edited copies, so an edit copies the chunk table and
// rebuilds only the chunks it touches: editing a track of many clips costs little
// more than editing a short one, and each undo step keeps only what changed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "document/AudioClip.h"

namespace aurovel {

class SoundDocument;

class AudioTrack {
public:
    AudioTrack();   // no clips, panning 0.0, volume 1.0
    static std::shared_ptr<AudioTrack> track();
    // Same clip objects in the same order, same panning and volume; no document.
    static std::shared_ptr<AudioTrack> initWithTrack(const AudioTrack& track);
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    int64_t length() const { return mStarts.back(); }
    // All clips in order (a copy of the list; the clips themselves are shared).
    ClipList clips() const;
    size_t numClips() const;
    void setClips(ClipList clips);
    void addClip(std::shared_ptr<AudioClip> clip);

    // Inserts at a frame offset, cutting the clip there in two; past the end the
    // gap is filled with silence first.
    void insertClip(std::shared_ptr<AudioClip> clip, int64_t offset);
    // The same for several clips, in order (null ones skipped).
    void insertClips(const ClipList& clips, int64_t offset);
    void removeDataAtOffset(int64_t offset, int64_t length);

    // Index of the clip holding `target` (its first frame in `mark`), or -1 (logged).
    static int32_t indexAndOffset(int64_t& mark, int64_t target, const ClipList& clips);
    // The clips covering a range, cut at both ends; nullopt when the range is empty.
    std::optional<ClipList> clipsAtOffset(int64_t offset, int64_t length) const;

    // Samples of a range; a negative offset gives leading silence; shorter when the
    // track ends inside the range.
    std::vector<float> sampleDataAtOffset(int64_t offset, int64_t count) const;
    // Left/right interleaved, scaled by volume and panning.
    std::vector<float> stereoDataAtOffset(int64_t offset, int64_t count) const;
    bool getMin(double& min, double& max, int64_t offset, int64_t count) const;

    float panning() const { return mPanning.load(std::memory_order_relaxed); }
    void setPanning(float panning) { mPanning.store(panning, std::memory_order_relaxed); }
    float scalarVolume() const { return mScalarVolume.load(std::memory_order_relaxed); }
    void setScalarVolume(float volume) { mScalarVolume.store(volume, std::memory_order_relaxed); }
    SoundDocument* document() const { return mDocument; }
    void setDocument(SoundDocument* document) { mDocument = document; }

private:
    struct Chunk;
    // Where a clip sits: its chunk, its index there and its first frame in the track.
    struct Position {
        size_t chunk = 0;
        size_t index = 0;
        int64_t mark = 0;
    };
    // The non-empty clip holding `target` (0 <= target < length).
    Position positionAt(int64_t target) const;
    // The clip after `at`; false past the last one.
    bool advance(Position& at) const;
    const std::shared_ptr<AudioClip>& clipAt(const Position& at) const;
    // Index of the chunk holding `target` (0 <= target < length).
    size_t chunkIndexAt(int64_t target) const;
    // The clips of chunks [first, last) in order.
    ClipList clipsOfChunks(size_t first, size_t last) const;
    // Puts `clips` in place of chunks [first, last), cut into chunks anew.
    void replaceChunks(size_t first, size_t last, ClipList clips);

    std::vector<std::shared_ptr<const Chunk>> mChunks;
    std::vector<int64_t> mStarts;   // mStarts[k] = first frame of chunk k; back() = length
    std::atomic<float> mPanning{0.0f};
    std::atomic<float> mScalarVolume{1.0f};
    SoundDocument* mDocument = nullptr;
};

using TrackList = std::vector<std::shared_ptr<AudioTrack>>;

} // namespace aurovel
