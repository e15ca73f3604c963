#pragma once
// The arithmetic behind a document window's controls, kept apart from the
// widgets: undo names, zoom steps and readouts, the scroller, what Play plays,
// the time readouts and the status line.
#include <cmath>
#include <string>

#include "values/SoundSelection.h"

namespace aurovel {

class ViewGeometry;

struct ScrollerState {
    bool enabled = false;
    double value = 0.0;        // 0 .. 1
    double proportion = 1.0;   // knob size, 0 .. 1
};

class SoundControllerLogic {
public:
    static double zoomIn(double zoom);    // halved, at least 1
    static double zoomOut(double zoom);   // doubled, at most 2^21
    static double zoomSliderValue(double zoom) { return -std::log2(zoom); }
    static double zoomFromSlider(double value);
    // "%1.0f" from 10 frames a pixel on, else "%1.1f".
    static std::string zoomReadout(double zoom);

    // The scroller for a main view; a view showing past the end is moved back
    // first (answers in `moved`).
    static ScrollerState scrollerState(ViewGeometry& view, bool* moved = nullptr);
    // The revealed start for a scroller value.
    static double revealedStartForScrollerValue(double value, const ViewGeometry& view);

    // What Play plays from `cue`: a cursor, or a cue outside the range when not
    // looping, plays the whole sound on every track; a cue past the end (or an
    // empty sound) starts at 0. Answers the cue to start from.
    static double playRange(SoundSelection& selection, double cue, double totalTime, int numTracks, bool loops);

    // A readout's text for a time in the given ruler units at a sample rate.
    static std::string stringWithSeconds(double seconds, int rulerUnits, double sampleRate);
    // "44100 Hz" (mode 0) or the file size (mode 1).
    static std::string statusText(int mode, double sampleRate, double fileSizeBytes);
};

} // namespace aurovel
