#include "document/AudioTrack.h"

#include <algorithm>

#include "foundation/Log.h"

namespace aurovel {

AudioTrack::AudioTrack() : mClips(std::make_shared<const ClipList>()), mMarks{0} {}

std::shared_ptr<AudioTrack> AudioTrack::track()
{
    return std::make_shared<AudioTrack>();
}

std::shared_ptr<AudioTrack> AudioTrack::initWithTrack(const AudioTrack& other)
{
    auto copy = std::make_shared<AudioTrack>();
    copy->mClips = other.mClips;
    copy->mMarks = other.mMarks;
    copy->setPanning(other.panning());
    copy->setScalarVolume(other.scalarVolume());
    return copy;
}

void AudioTrack::setClips(ClipList clips)
{
    std::vector<int64_t> marks;
    marks.reserve(clips.size() + 1);
    int64_t mark = 0;
    for (const auto& clip : clips) {
        marks.push_back(mark);
        mark += clip->numFrames();
    }
    marks.push_back(mark);
    mClips = std::make_shared<const ClipList>(std::move(clips));
    mMarks = std::move(marks);
}

void AudioTrack::addClip(std::shared_ptr<AudioClip> clip)
{
    ClipList clips = *mClips;
    clips.push_back(std::move(clip));
    setClips(std::move(clips));
}

size_t AudioTrack::clipIndexAt(int64_t target) const
{
    // The last clip starting at or before the target; empty clips before it start
    // at the same frame and end there, so they never hold the target.
    auto it = std::upper_bound(mMarks.begin(), mMarks.end() - 1, target);
    return static_cast<size_t>(it - mMarks.begin()) - 1;
}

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
    // One copy of the clip list for the whole insertion, however many clips.
    ClipList present;
    present.reserve(inserted.size());
    for (const auto& clip : inserted) {
        if (clip) present.push_back(clip);
    }
    if (present.empty()) return;
    offset = std::max<int64_t>(0, offset);
    ClipList clips;
    clips.reserve(mClips->size() + present.size() + 2);
    const int64_t trackLength = length();
    if (offset < trackLength) {
        const size_t i = clipIndexAt(offset);
        const int64_t mark = mMarks[i];
        clips.insert(clips.end(), mClips->begin(), mClips->begin() + static_cast<std::ptrdiff_t>(i));
        const auto& found = (*mClips)[i];
        std::shared_ptr<AudioClip> tail = found;
        if (mark != offset) {
            const int64_t into = offset - mark;
            clips.push_back(found->subdataWithOffset(0, into));
            tail = found->subdataWithOffset(into, found->numFrames() - into);
        }
        clips.insert(clips.end(), present.begin(), present.end());
        clips.push_back(std::move(tail));
        clips.insert(clips.end(), mClips->begin() + static_cast<std::ptrdiff_t>(i) + 1, mClips->end());
    } else {
        clips = *mClips;
        if (offset > trackLength) clips.push_back(AudioClip::silence(offset - trackLength));
        clips.insert(clips.end(), present.begin(), present.end());
    }
    setClips(std::move(clips));
}

void AudioTrack::removeDataAtOffset(int64_t offset, int64_t len)
{
    if (offset < 0) {
        len += offset;
        offset = 0;
    }
    len = std::min(len, length() - offset);
    if (len <= 0) return;
    const int64_t end = offset + len;

    const size_t startIndex = clipIndexAt(offset);
    const size_t endIndex = clipIndexAt(end - 1);
    const int64_t startMark = mMarks[startIndex];
    const int64_t endMark = mMarks[endIndex];
    ClipList clips = *mClips;

    if (startIndex == endIndex) {
        const auto& clip = clips[startIndex];
        ClipList pieces;
        if (offset - startMark > 0) pieces.push_back(clip->subdataWithOffset(0, offset - startMark));
        const int64_t tailStart = end - startMark;
        if (clip->numFrames() - tailStart > 0) pieces.push_back(clip->subdataWithOffset(tailStart, clip->numFrames() - tailStart));
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(startIndex));
        clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(startIndex), pieces.begin(), pieces.end());
    } else {
        const auto& first = clips[startIndex];
        const auto& last = clips[endIndex];
        auto head = first->subdataWithOffset(0, offset - startMark);
        auto tail = last->subdataWithOffset(end - endMark, last->numFrames() - (end - endMark));
        clips[startIndex] = std::move(head);
        clips[endIndex] = std::move(tail);
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(startIndex) + 1,
                    clips.begin() + static_cast<std::ptrdiff_t>(endIndex));
    }
    setClips(std::move(clips));
}

std::optional<ClipList> AudioTrack::clipsAtOffset(int64_t offset, int64_t len) const
{
    if (offset < 0) {
        len += offset;
        offset = 0;
    }
    len = std::min(len, length() - offset);
    if (len <= 0) return std::nullopt;

    const ClipList& clips = *mClips;
    const size_t i1 = clipIndexAt(offset);
    const size_t i2 = clipIndexAt(offset + len - 1);
    const int64_t mark1 = mMarks[i1];
    const int64_t mark2 = mMarks[i2];
    if (i1 == i2) return ClipList{clips[i1]->subdataWithOffset(offset - mark1, len)};

    ClipList result;
    result.push_back(clips[i1]->subdataWithOffset(offset - mark1, clips[i1]->numFrames() - (offset - mark1)));
    for (size_t i = i1 + 1; i < i2; ++i) result.push_back(clips[i]);
    result.push_back(clips[i2]->subdataWithOffset(0, offset + len - mark2));
    return result;
}

std::vector<float> AudioTrack::sampleDataAtOffset(int64_t offset, int64_t count) const
{
    std::vector<float> out;
    if (count <= 0) return out;
    if (offset < 0) {
        const int64_t zeros = std::min(-offset, count);
        out.assign(static_cast<size_t>(zeros), 0.0f);
        count -= zeros;
        offset = 0;
    }
    const int64_t trackLength = length();
    if (count <= 0 || offset >= trackLength) return out;
    count = std::min(count, trackLength - offset);
    out.reserve(out.size() + static_cast<size_t>(count));

    const ClipList& clips = *mClips;
    size_t i = clipIndexAt(offset);
    while (count > 0 && i < clips.size()) {
        const int64_t into = offset - mMarks[i];
        const int64_t n = std::min(count, clips[i]->numFrames() - into);
        if (n > 0) {
            std::vector<float> piece = clips[i]->sampleDataAtOffset(into, n);
            piece.resize(static_cast<size_t>(n), 0.0f);   // keep later clips in place
            out.insert(out.end(), piece.begin(), piece.end());
            offset += n;
            count -= n;
        }
        ++i;
    }
    return out;
}

std::vector<float> AudioTrack::stereoDataAtOffset(int64_t offset, int64_t count) const
{
    const std::vector<float> mono = sampleDataAtOffset(offset, count);
    const float volume = scalarVolume();
    const float pan = panning();
    float left = volume, right = volume;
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
    if (offset >= length() || count <= 0) {
        min = max = 0.0;
        return true;
    }
    if (offset < 0) return false;
    count = std::min(count, length() - offset);
    double lo = 100.0, hi = -100.0;
    const ClipList& clips = *mClips;
    for (size_t i = clipIndexAt(offset); count > 0 && i < clips.size(); ++i) {
        const int64_t into = offset - mMarks[i];
        const int64_t n = std::min(count, clips[i]->numFrames() - into);
        if (n <= 0) continue;
        double clipMin, clipMax;
        if (!clips[i]->getMin(clipMin, clipMax, into, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)))) return false;
        lo = std::min(lo, clipMin);
        hi = std::max(hi, clipMax);
        offset += n;
        count -= n;
    }
    min = lo;
    max = hi;
    return true;
}

} // namespace aurovel
