/*
 * Stores a track's clips as a table of immutable chunks plus mStarts, the running first frame of
 * each chunk, so finding a frame takes two binary searches: one over mStarts and one over the
 * chunk's own marks. Each edit gathers the clips of the chunks it touches, rewrites that flat list
 * with insertedInto or removedFrom, and hands it to replaceChunks, which splits it anew, splices
 * the new chunks in and recomputes mStarts. Untouched chunks stay the same shared objects, which
 * lets copies made by initWithTrack share them. Reads walk clip by clip with positionAt and
 * advance.
 */
#include "document/AudioTrack.h"

#include <algorithm>

#include "foundation/Log.h"

namespace aurovel {

namespace {

// Chunks are cut to at most kMaxChunk clips; an edit leaving fewer than
// kMinChunk clips in the chunks it rebuilt takes in a neighbour, so the table
// stays short whatever the edits.
constexpr size_t kMaxChunk = 256;
constexpr size_t kMinChunk = 64;

// marks[i] = first frame of clips[i]; back() = the clips' length.
std::vector<int64_t> marksOf(const ClipList& clips)
{
    std::vector<int64_t> marks;
    marks.reserve(clips.size() + 1);
    int64_t mark = 0;
    for (const auto& clip : clips) {
        marks.push_back(mark);
        mark += clip->numFrames();
    }
    marks.push_back(mark);
    return marks;
}

// The last clip starting at or before `target` (which lies inside the clips);
// empty clips before it start at the same frame and end there, so they never
// hold the target.
size_t indexAt(const std::vector<int64_t>& marks, int64_t target)
{
    // The search leaves out back(), the total length, so target must lie in [0, back()). Example:
    // marks {0, 100, 100, 250} and target 100: upper_bound stops at index 3, which gives clip 2
    // and not the empty clip 1.
    auto it = std::upper_bound(marks.begin(), marks.end() - 1, target);
    return static_cast<size_t>(it - marks.begin()) - 1;
}

// `clips` with `inserted` put in at `offset` (inside the clips), the clip there cut in two.
ClipList insertedInto(const ClipList& clips, const ClipList& inserted, int64_t offset)
{
    const std::vector<int64_t> marks = marksOf(clips);
    const size_t i = indexAt(marks, offset);
    ClipList out;
    out.reserve(clips.size() + inserted.size() + 1);
    out.insert(out.end(), clips.begin(), clips.begin() + static_cast<std::ptrdiff_t>(i));
    const auto& found = clips[i];
    std::shared_ptr<AudioClip> tail = found;
    // Example: the found clip starts at 100 with 50 frames and offset is 130, so a 30-frame head
    // goes before the inserted clips and a 20-frame tail after them. When offset is exactly a clip
    // start, that clip follows the inserted ones whole.
    if (marks[i] != offset) {
        const int64_t into = offset - marks[i];
        out.push_back(found->subdataWithOffset(0, into));
        tail = found->subdataWithOffset(into, found->numFrames() - into);
    }
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.push_back(std::move(tail));
    out.insert(out.end(), clips.begin() + static_cast<std::ptrdiff_t>(i) + 1, clips.end());
    return out;
}

// `clips` without frames [offset, offset + len), which lie inside them.
ClipList removedFrom(ClipList clips, int64_t offset, int64_t len)
{
    const std::vector<int64_t> marks = marksOf(clips);
    const int64_t end = offset + len;
    const size_t startIndex = indexAt(marks, offset);
    // end - 1 is the last frame removed, so endIndex names the clip holding it and not a clip that
    // starts at end.
    const size_t endIndex = indexAt(marks, end - 1);
    const int64_t startMark = marks[startIndex];
    const int64_t endMark = marks[endIndex];
    if (startIndex == endIndex) {
        const auto clip = clips[startIndex];
        ClipList pieces;
        // Within one clip only the non-empty parts before and after the range are kept; removing a
        // whole clip leaves nothing in its place.
        if (offset - startMark > 0) pieces.push_back(clip->subdataWithOffset(0, offset - startMark));
        const int64_t tailStart = end - startMark;
        if (clip->numFrames() - tailStart > 0) pieces.push_back(clip->subdataWithOffset(tailStart, clip->numFrames() - tailStart));
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(startIndex));
        clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(startIndex), pieces.begin(), pieces.end());
    } else {
        const auto& first = clips[startIndex];
        const auto& last = clips[endIndex];
        // The head has 0 frames when the range starts on a clip start; such empty clips stay in
        // the list, and indexAt steps over them.
        auto head = first->subdataWithOffset(0, offset - startMark);
        auto tail = last->subdataWithOffset(end - endMark, last->numFrames() - (end - endMark));
        clips[startIndex] = std::move(head);
        clips[endIndex] = std::move(tail);
        // Clips strictly between the first and the last are dropped whole.
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(startIndex) + 1,
                    clips.begin() + static_cast<std::ptrdiff_t>(endIndex));
    }
    return clips;
}

} // namespace

struct AudioTrack::Chunk {
    ClipList clips;
    std::vector<int64_t> marks;   // marks[i] = first frame of clips[i] in the chunk; back() = its length
};

// mStarts keeps one more entry than mChunks, so with no chunks back() is 0 and length() needs no
// check.
AudioTrack::AudioTrack() : mStarts{0} {}

std::shared_ptr<AudioTrack> AudioTrack::track()
{
    return std::make_shared<AudioTrack>();
}

std::shared_ptr<AudioTrack> AudioTrack::initWithTrack(const AudioTrack& other)
{
    auto copy = std::make_shared<AudioTrack>();
    // Copies the chunk pointers and not the chunks, so both tracks share them until one is edited;
    // the document pointer stays null.
    copy->mChunks = other.mChunks;
    copy->mStarts = other.mStarts;
    copy->setPanning(other.panning());
    copy->setScalarVolume(other.scalarVolume());
    return copy;
}

ClipList AudioTrack::clips() const
{
    return clipsOfChunks(0, mChunks.size());
}

size_t AudioTrack::numClips() const
{
    size_t n = 0;
    for (const auto& chunk : mChunks) n += chunk->clips.size();
    return n;
}

ClipList AudioTrack::clipsOfChunks(size_t first, size_t last) const
{
    ClipList clips;
    size_t n = 0;
    for (size_t k = first; k < last; ++k) n += mChunks[k]->clips.size();
    clips.reserve(n);
    for (size_t k = first; k < last; ++k) clips.insert(clips.end(), mChunks[k]->clips.begin(), mChunks[k]->clips.end());
    return clips;
}

void AudioTrack::replaceChunks(size_t first, size_t last, ClipList clips)
{
    // A short result takes in a neighbour so that chunks do not dwindle.
    if (clips.size() < kMinChunk && last < mChunks.size()) {
        const ClipList& next = mChunks[last]->clips;
        clips.insert(clips.end(), next.begin(), next.end());
        ++last;
    } else if (clips.size() < kMinChunk && first > 0) {
        --first;
        const ClipList& previous = mChunks[first]->clips;
        clips.insert(clips.begin(), previous.begin(), previous.end());
    }
    std::vector<std::shared_ptr<const Chunk>> made;
    // Splits into the fewest chunks of at most kMaxChunk clips, evenly: 300 clips give count 2 and
    // the ranges [0, 150) and [150, 300). No clips give no chunks.
    const size_t count = (clips.size() + kMaxChunk - 1) / kMaxChunk;
    for (size_t c = 0; c < count; ++c) {
        const size_t from = clips.size() * c / count, to = clips.size() * (c + 1) / count;
        auto chunk = std::make_shared<Chunk>();
        chunk->clips.assign(std::make_move_iterator(clips.begin() + static_cast<std::ptrdiff_t>(from)),
                            std::make_move_iterator(clips.begin() + static_cast<std::ptrdiff_t>(to)));
        chunk->marks = marksOf(chunk->clips);
        made.push_back(std::move(chunk));
    }
    mChunks.erase(mChunks.begin() + static_cast<std::ptrdiff_t>(first), mChunks.begin() + static_cast<std::ptrdiff_t>(last));
    mChunks.insert(mChunks.begin() + static_cast<std::ptrdiff_t>(first), made.begin(), made.end());
    // The starts are rebuilt over the whole table, since every chunk after `first` may have moved.
    mStarts.resize(mChunks.size() + 1);
    mStarts[0] = 0;
    for (size_t k = 0; k < mChunks.size(); ++k) mStarts[k + 1] = mStarts[k] + mChunks[k]->marks.back();
}

void AudioTrack::setClips(ClipList clips)
{
    mChunks.clear();
    replaceChunks(0, 0, std::move(clips));
}

void AudioTrack::addClip(std::shared_ptr<AudioClip> clip)
{
    // Only the last chunk is rebuilt, so appending clips one by one stays cheap.
    const size_t first = mChunks.empty() ? 0 : mChunks.size() - 1;
    ClipList clips = clipsOfChunks(first, mChunks.size());
    clips.push_back(std::move(clip));
    replaceChunks(first, mChunks.size(), std::move(clips));
}

size_t AudioTrack::chunkIndexAt(int64_t target) const
{
    return indexAt(mStarts, target);
}

AudioTrack::Position AudioTrack::positionAt(int64_t target) const
{
    Position at;
    at.chunk = chunkIndexAt(target);
    const Chunk& chunk = *mChunks[at.chunk];
    // The chunk found through mStarts is searched with a chunk-relative target, and the result is
    // turned back into a track frame in mark.
    at.index = indexAt(chunk.marks, target - mStarts[at.chunk]);
    at.mark = mStarts[at.chunk] + chunk.marks[at.index];
    return at;
}

bool AudioTrack::advance(Position& at) const
{
    // mark has to move past the current clip before the index changes; chunks with no clips are
    // skipped.
    at.mark += clipAt(at)->numFrames();
    if (++at.index < mChunks[at.chunk]->clips.size()) return true;
    at.index = 0;
    while (++at.chunk < mChunks.size()) {
        if (!mChunks[at.chunk]->clips.empty()) return true;
    }
    return false;
}

const std::shared_ptr<AudioClip>& AudioTrack::clipAt(const Position& at) const
{
    return mChunks[at.chunk]->clips[at.index];
}

// A linear scan over a plain list: clips of 0 frames never match, and a target outside the list is
// logged and gives -1 with mark 0.
int32_t AudioTrack::indexAndOffset(int64_t& mark, int64_t target, const ClipList& clips)
{
    mark = 0;
    int64_t running = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        const int64_t n = clips[i]->numFrames();
        if (running <= target && target < running + n) {
            mark = running;
            return static_cast<int32_t>(i);
        }
        running += n;
    }
    Log::write("[AudioTrack indexAndOffset:ofClipContainingOffset:inClips]: clip not found: target offset out of range.");
    return -1;
}

void AudioTrack::insertClip(std::shared_ptr<AudioClip> clip, int64_t offset)
{
    if (clip) insertClips(ClipList{std::move(clip)}, offset);
}

void AudioTrack::insertClips(const ClipList& inserted, int64_t offset)
{
    ClipList present;
    present.reserve(inserted.size());
    for (const auto& clip : inserted) {
        if (clip) present.push_back(clip);
    }
    if (present.empty()) return;
    // Negative offsets insert at the start.
    offset = std::max<int64_t>(0, offset);
    const int64_t trackLength = length();
    // Inside the track only the chunk holding offset is rebuilt, with the offset made relative to
    // that chunk's start.
    if (offset < trackLength) {
        const size_t k = chunkIndexAt(offset);
        replaceChunks(k, k + 1, insertedInto(mChunks[k]->clips, present, offset - mStarts[k]));
    } else {
        const size_t first = mChunks.empty() ? 0 : mChunks.size() - 1;
        ClipList clips = clipsOfChunks(first, mChunks.size());
        // Example: a 1000-frame track and offset 1200 get 200 frames of silence before the clips;
        // offset 1000 appends them directly.
        if (offset > trackLength) clips.push_back(AudioClip::silence(offset - trackLength));
        clips.insert(clips.end(), present.begin(), present.end());
        replaceChunks(first, mChunks.size(), std::move(clips));
    }
}

void AudioTrack::removeDataAtOffset(int64_t offset, int64_t len)
{
    // A range that starts before 0 loses the part before 0: offset -10 with length 30 removes
    // frames [0, 20).
    if (offset < 0) {
        len += offset;
        offset = 0;
    }
    len = std::min(len, length() - offset);
    if (len <= 0) return;
    const size_t first = chunkIndexAt(offset);
    // last is one past the chunk that holds the final removed frame, so exactly the chunks touched
    // are rebuilt.
    const size_t last = chunkIndexAt(offset + len - 1) + 1;
    replaceChunks(first, last, removedFrom(clipsOfChunks(first, last), offset - mStarts[first], len));
}

std::optional<ClipList> AudioTrack::clipsAtOffset(int64_t offset, int64_t len) const
{
    if (offset < 0) {
        len += offset;
        offset = 0;
    }
    len = std::min(len, length() - offset);
    if (len <= 0) return std::nullopt;

    const int64_t end = offset + len;
    Position at = positionAt(offset);
    const auto& first = clipAt(at);
    const int64_t into = offset - at.mark;
    // A range that ends inside the first clip yields one cut clip.
    if (at.mark + first->numFrames() >= end) return ClipList{first->subdataWithOffset(into, len)};

    // The clips between the two ends are shared, not copied.
    ClipList result{first->subdataWithOffset(into, first->numFrames() - into)};
    while (advance(at)) {
        const auto& clip = clipAt(at);
        if (at.mark + clip->numFrames() >= end) {
            result.push_back(clip->subdataWithOffset(0, end - at.mark));
            break;
        }
        result.push_back(clip);
    }
    return result;
}

std::vector<float> AudioTrack::sampleDataAtOffset(int64_t offset, int64_t count) const
{
    std::vector<float> out;
    if (count <= 0) return out;
    if (offset < 0) {
        // Example: offset -5 with count 10 gives 5 zeros and then track frames [0, 5).
        const int64_t zeros = std::min(-offset, count);
        out.assign(static_cast<size_t>(zeros), 0.0f);
        count -= zeros;
        offset = 0;
    }
    const int64_t trackLength = length();
    if (count <= 0 || offset >= trackLength) return out;
    count = std::min(count, trackLength - offset);
    out.reserve(out.size() + static_cast<size_t>(count));

    Position at = positionAt(offset);
    do {
        const auto& clip = clipAt(at);
        const int64_t into = offset - at.mark;
        const int64_t n = std::min(count, clip->numFrames() - into);
        // Clips of 0 frames give n = 0 and are passed over.
        if (n > 0) {
            std::vector<float> piece = clip->sampleDataAtOffset(into, n);
            piece.resize(static_cast<size_t>(n), 0.0f);   // keep later clips in place
            out.insert(out.end(), piece.begin(), piece.end());
            offset += n;
            count -= n;
        }
    } while (count > 0 && advance(at));
    return out;
}

std::vector<float> AudioTrack::stereoDataAtOffset(int64_t offset, int64_t count) const
{
    const std::vector<float> mono = sampleDataAtOffset(offset, count);
    const float volume = scalarVolume();
    const float pan = panning();
    float left = volume, right = volume;
    // Panning lowers only the far side: volume 1 with pan -0.5 gives left 1 and right 0.5.
    if (pan < 0) right = volume * (1.0f + pan);
    if (pan > 0) left = volume * (1.0f - pan);
    std::vector<float> out(mono.size() * 2);
    for (size_t k = 0; k < mono.size(); ++k) {
        out[2 * k] = mono[k] * left;
        out[2 * k + 1] = mono[k] * right;
    }
    return out;
}

bool AudioTrack::getMin(double& min, double& max, int64_t offset, int64_t count) const
{
    // An offset at or past the end, or no frames, reads as silence; a negative offset cannot be
    // answered.
    if (offset >= length() || count <= 0) {
        min = max = 0.0;
        return true;
    }
    if (offset < 0) return false;
    count = std::min(count, length() - offset);
    // Start values that any clip value inside ±100 replaces.
    double lo = 100.0, hi = -100.0;
    Position at = positionAt(offset);
    do {
        const auto& clip = clipAt(at);
        const int64_t into = offset - at.mark;
        const int64_t n = std::min(count, clip->numFrames() - into);
        if (n <= 0) continue;
        double clipMin, clipMax;
        // Any clip whose cache does not yet cover its part makes the whole answer false; the count
        // passed to the clip is capped at INT32_MAX.
        if (!clip->getMin(clipMin, clipMax, into, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)))) return false;
        lo = std::min(lo, clipMin);
        hi = std::max(hi, clipMax);
        offset += n;
        count -= n;
    } while (count > 0 && advance(at));
    min = lo;
    max = hi;
    return true;
}

} // namespace aurovel
