#include "spectrogram/TrackChanges.h"

#include <algorithm>

#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/MutableDataAudioClip.h"

namespace aurovel {

namespace {

// What a clip reads: the same key and the same source position mean the same sample.
struct Piece {
    const void* source = nullptr;
    int kind = 0;   // 0 file, 1 temporary file, 2 memory, 3 silence
    int32_t channel = 0;
    int64_t sourceOffset = 0;
    int64_t length = 0;
};

Piece pieceOf(const AudioClip& clip)
{
    Piece p;
    p.length = clip.numFrames();
    p.sourceOffset = clip.sourceOffset();
    p.channel = clip.channel();
    if (clip.isSilence()) {
        p.kind = 3;
    } else if (const auto* temp = dynamic_cast<const MutableAudioClip*>(&clip)) {
        p.kind = 1;
        p.source = temp->tempFile().get();
    } else if (const auto* memory = dynamic_cast<const MutableDataAudioClip*>(&clip)) {
        p.kind = 2;
        p.source = memory->sourceData().get();
    } else {
        p.source = clip.sourceFile().get();
    }
    // A clip with no source of its own cannot be matched with anything.
    if (p.kind != 3 && !p.source) p.source = &clip;
    return p;
}

std::vector<Piece> piecesOf(const AudioTrack& track, bool reversed)
{
    std::vector<Piece> pieces;
    for (const auto& clip : track.clips())
        if (clip && clip->numFrames() > 0) pieces.push_back(pieceOf(*clip));
    if (reversed) std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

// Frames from the start (or, reversed, from the end) that read the same in both.
// Positions count from the walk's own start; a piece maps walked frame f to source
// frame base + f forwards, base - f backwards.
int64_t commonRun(const std::vector<Piece>& a, const std::vector<Piece>& b, bool reversed)
{
    size_t i = 0, j = 0;
    int64_t startA = 0, startB = 0, done = 0;
    while (i < a.size() && j < b.size()) {
        const Piece& pa = a[i];
        const Piece& pb = b[j];
        if (pa.kind != pb.kind || pa.source != pb.source || pa.channel != pb.channel) return done;
        if (pa.kind != 3) {
            // Source frame of walked frame `done` in each.
            const int64_t sa = reversed ? pa.sourceOffset + pa.length - 1 - (done - startA) : pa.sourceOffset + (done - startA);
            const int64_t sb = reversed ? pb.sourceOffset + pb.length - 1 - (done - startB) : pb.sourceOffset + (done - startB);
            if (sa != sb) return done;
        }
        const int64_t endA = startA + pa.length, endB = startB + pb.length;
        done = std::min(endA, endB);
        if (endA == done) {
            startA = endA;
            ++i;
        }
        if (endB == done) {
            startB = endB;
            ++j;
        }
    }
    return done;
}

} // namespace

std::optional<FrameRange> changedFrames(const AudioTrack& before, const AudioTrack& after)
{
    const int64_t lengthBefore = before.length(), lengthAfter = after.length();
    const int64_t prefix = commonRun(piecesOf(before, false), piecesOf(after, false), false);
    if (lengthBefore != lengthAfter) return FrameRange{prefix, std::max(lengthBefore, lengthAfter)};
    if (prefix >= lengthAfter) return std::nullopt;
    const int64_t suffix = commonRun(piecesOf(before, true), piecesOf(after, true), true);
    const int64_t end = std::max(prefix, lengthAfter - suffix);
    if (end <= prefix) return std::nullopt;
    return FrameRange{prefix, end};
}

} // namespace aurovel
