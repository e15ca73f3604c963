#pragma once
#include <cstdint>

namespace aurovel {

// What a document tells the windows that show it.
class DocumentWindowController {
public:
    virtual ~DocumentWindowController() = default;
    virtual void setNumTracks(uint32_t count) = 0;
    virtual void reload() = 0;

    // Transport: a playback or recording began or changed state, a playback
    // ended, a recording ended (its audio, if any, is in the tracks by then).
    virtual void updateTransportButtons() {}
    virtual void playbackDidStop() {}
    virtual void recordingDidStop() {}
    // Selects the time range (seconds) in the window's main view.
    virtual void setSelectionStart(double start, double end) {}
};

} // namespace aurovel
