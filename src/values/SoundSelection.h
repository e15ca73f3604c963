#pragma once
#include <cstdint>

namespace aurovel {

// A time range on a run of tracks.
struct SoundSelection {
    double startTime = 0.0;   // seconds
    double endTime = 0.0;
    int32_t firstTrack = 0;
    int32_t numTracks = 0;

    double duration() const { return endTime - startTime; }
};

} // namespace aurovel
