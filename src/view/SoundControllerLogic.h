#pragma once
// The arithmetic behind a document window's controls, kept apart from the
// widgets: undo names, zoom steps and readouts, the scroller, what Play plays,
// the time readouts and the status line.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "values/SoundSelection.h"

namespace aurovel {

class ViewGeometry;

struct ScrollerState {
    bool enabled = false;
    double value = 0.0;        // 0 .. 1
    double proportion = 1.0;   // knob size, 0 .. 1
};

// The transport buttons for a document's state: whether each is lit and
// whether it can be pressed. Stop is always as it is.
struct TransportButtons {
    bool playOn = false, playEnabled = true;
    bool recordOn = false, recordEnabled = true;
    bool pauseOn = false, pauseEnabled = false;
    bool operator==(const TransportButtons&) const = default;
};

// What a plain key does in a document window.
enum class TransportKey { None, PlayOrStop, InsertMarker, Pause };

class SoundControllerLogic {
public:
    static TransportButtons transportButtons(bool playing, bool recording, bool paused);
    // Space plays or stops, M inserts a marker, P pauses; anything else is not ours.
    static TransportKey transportKey(char32_t character);

    // The playback volume slider, in decibels.
    static constexpr double kMinVolume = -60.0;
    static constexpr double kMaxVolume = 12.0;
    static constexpr double kVolumeStep = 3.0;   // one page of the slider
    // A volume as stored: finite and within the slider's range.
    static double clampVolume(double decibels);
    // "##0.0": one decimal, no grouping ("-6.0", "0.0", "12.0").
    static std::string volumeReadout(double decibels);

    // The View menu's fixed zooms (frames a pixel) and amplifications.
    static const std::vector<int>& zoomToTags();
    static const std::vector<int>& amplificationTags();
    // A zoom item's zoom: its tag, 0 counting as 1.
    static double zoomForTag(int tag);
    // Checked when the tag is the zoom rounded to the nearest integer.
    static bool zoomItemChecked(int tag, double zoom);
    // Checked when the tag is the amplification truncated to an integer.
    static bool amplificationItemChecked(int tag, double amplification);
    // What Zoom to Selection reveals: the selection with a twentieth of its
    // length as room on each side.
    static std::pair<double, double> zoomToSelectionRange(double start, double end);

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
