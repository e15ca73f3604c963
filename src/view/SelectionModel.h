#pragma once
// What a waveform view's selection holds and how clicks, drags and Shift-clicks
// change it: a time range over a run of tracks, or a cursor when the range is
// empty. `start` is the anchor and `end` the moving edge (end may lie before
// start). Track indexes handed out are always within 0 .. numTracks - 1.
#include <vector>

#include "values/SoundSelection.h"

namespace aurovel {

class ViewGeometry;

// Where clicks snap to. Marker times are in the document's marker order.
struct SnapSettings {
    bool snapToMarkers = false;
    bool snapToGrid = false;
    double gridOffset = 0.0;
    double gridSpacing = 0.5;
    std::vector<double> markerTimes;
};

class SelectionModel {
public:
    static constexpr double kMarkerSnapPixels = 8.0;
    static constexpr double kGridSnapPixels = 16.0;
    static constexpr int kAllTracks = -1;

    double start() const { return mStart; }
    double end() const { return mEnd; }
    int startTrack() const { return mStartTrack; }
    int endTrack() const { return mEndTrack; }
    double initialClick() const { return mInitialClick; }
    bool selectByWord() const { return mSelectByWord; }
    void setStart(double t);
    void setEnd(double t);
    void setStart(double t1, double t2);
    void setTracks(int startTrack, int endTrack);
    void setInitialClick(double t) { mInitialClick = t; }

    // start <= end.
    void ordered(double& s, double& e) const;
    bool isEmpty() const { return mStart == mEnd; }

    // As a SoundSelection over a view of `numTracks` tracks: all tracks when the
    // start track is "all", else the run between the two tracks, limited to the
    // tracks that exist.
    SoundSelection soundSelection(int numTracks) const;
    // Takes a SoundSelection; its tracks are limited to 0 .. numTracks - 1 and
    // its times must be finite (else nothing changes; false).
    bool setSoundSelection(const SoundSelection& selection, int numTracks);

    // Times within 0 .. total time, tracks within 0 .. numTracks - 1 (a start
    // track of "all" stays). Called after every change that can leave them.
    void constrain(double totalTime, int numTracks);
    // t snapped to a marker within 8 pixels (first in marker order), else to a
    // grid line within 16 pixels, else unchanged.
    static double applySnaps(double t, const ViewGeometry& geometry, const SnapSettings& snaps);
    // From the marker at or before the first click to the first marker after
    // the moving edge (0 and the total time when there is none).
    void applyWordSelectionRules(std::vector<double> markerTimes, double totalTime);
    void selectAll(double totalTime);

    // A press at view column x and height y (from the top) with a click count.
    // Double-click selects between markers, triple-click the whole duration,
    // Shift moves the nearer edge. In a two-track view the middle half of the
    // height (across the border) selects both tracks.
    void click(double x, double y, int clickCount, bool shift, const ViewGeometry& geometry,
               const SnapSettings& snaps);
    // A drag to (x, y) during a press; `inside` says whether the pointer is in the
    // view. Outside, the moving edge runs to the end of the sound (or to 0 when
    // the drag goes backwards).
    void drag(double x, double y, bool inside, int clickCount, const ViewGeometry& geometry,
              const SnapSettings& snaps);
    // While dragging past the view's edges: scrolls and moves the moving edge to
    // the time under the pointer. Answers whether the view scrolled.
    bool autoscroll(double x, ViewGeometry& geometry);

private:
    double mStart = 0.0;
    double mEnd = 0.0;
    int mStartTrack = kAllTracks;
    int mEndTrack = 0;
    double mInitialClick = 0.0;
    bool mSelectByWord = false;
    double mLastDragTime = 0.0;
};

} // namespace aurovel
