#pragma once
// One channel of a document: clips laid end to end from frame 0. An installed
// track is never edited; the document copies it, edits the copy and installs that.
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

    int64_t length() const { return mMarks.back(); }
    const ClipList& clips() const { return *mClips; }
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
    // Index of the non-empty clip holding `target` (0 <= target < length), via the marks.
    size_t clipIndexAt(int64_t target) const;

    std::shared_ptr<const ClipList> mClips;
    std::vector<int64_t> mMarks;   // mMarks[i] = first frame of clip i; back() = length
    std::atomic<float> mPanning{0.0f};
    std::atomic<float> mScalarVolume{1.0f};
    SoundDocument* mDocument = nullptr;
};

using TrackList = std::vector<std::shared_ptr<AudioTrack>>;

} // namespace aurovel
