#pragma once
// The timing of the first audio track of a QuickTime or MPEG-4 file, read from
// its atoms: the movie's and the media's time scales, the track's duration, its
// edit list and the durations of its samples. From them comes the length of the
// sound as the movie presents it: the samples the edit list shows (the encoder
// delay before them and the padding after them left out), or, without an edit
// list, the track's duration. Sample durations are counted exactly, so a last
// packet that holds fewer samples than its codec frame is not played in full;
// an edit or track length that falls short of the samples' end by less than one
// tick of the movie's time scale is taken for rounding, and the samples' end
// wins.
//
// The file is treated as hostile: atom sizes are checked against their parents,
// the movie atom is read only up to a bounded size, and nesting is limited.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class MovieTrackTiming {
public:
    struct Edit {
        int64_t segmentDuration = 0;   // movie time scale
        int64_t mediaTime = -1;        // media time scale; -1 for an empty edit
    };

    // The timing of the first track whose handler is 'soun'; nullopt when the
    // file is not a movie, holds no such track, or is fragmented.
    static std::optional<MovieTrackTiming> read(const std::string& path);
    static std::optional<MovieTrackTiming> parseMovieAtom(const uint8_t* moov, size_t size);

    // The sound's length in frames at `sampleRate`, counted from the first
    // sample shown; nullopt when the atoms do not tell.
    std::optional<int64_t> presentedFrames(double sampleRate) const;

    uint32_t movieTimeScale = 0;
    uint32_t mediaTimeScale = 0;
    int64_t trackDuration = 0;          // movie time scale (tkhd)
    int64_t mediaDuration = 0;          // media time scale (mdhd)
    int64_t sampleDurationTotal = -1;   // media time scale (stts), -1 when absent
    std::vector<Edit> edits;

    static constexpr size_t kMaxMovieAtomSize = 64u << 20;
};

} // namespace aurovel
