#pragma once
// Which frames of a track an edit changed, found by comparing the track before
// and after it clip by clip: installed tracks are never changed, and a clip that
// reads the same source at the same place holds the same samples.
#include <cstdint>
#include <optional>

namespace aurovel {

class AudioTrack;

struct FrameRange {
    int64_t start = 0;
    int64_t end = 0;   // exclusive
};

// The frames of `after` whose samples may differ from `before`'s at the same
// position; nullopt when none do. When the length changed, everything from the
// first difference on counts as changed (the rest moved).
std::optional<FrameRange> changedFrames(const AudioTrack& before, const AudioTrack& after);

} // namespace aurovel
