/*
 * Turns presses, drags and autoscroll into selection edits by mapping view pixels to times through
 * ViewGeometry, snapping them to markers or the grid, moving the anchor or the moving edge, and
 * then limiting everything to the sound's length and tracks. A press must come before its drags,
 * because click sets mInitialClick, mLastDragTime and mSelectByWord, and drag and the word rules
 * read them. A double-click turns word mode on, and from then on each click or drag re-applies the
 * marker boundaries to both edges.
 */
#include "view/SelectionModel.h"

#include <algorithm>
#include <cmath>

#include "view/ViewGeometry.h"

namespace aurovel {

void SelectionModel::setStart(double t)
{
    if (std::isfinite(t)) mStart = t;
}

void SelectionModel::setEnd(double t)
{
    if (std::isfinite(t)) mEnd = t;
}

// Despite its name this sets both edges: t1 becomes the anchor and t2 the moving edge, and each
// one is refused on its own when it is not finite.
void SelectionModel::setStart(double t1, double t2)
{
    setStart(t1);
    setEnd(t2);
}

void SelectionModel::setTracks(int startTrack, int endTrack)
{
    // Any negative start track means all tracks; the end track is only floored at 0 here, and its
    // upper limit comes later from constrain or soundSelection.
    mStartTrack = startTrack < 0 ? kAllTracks : startTrack;
    mEndTrack = std::max(0, endTrack);
}

void SelectionModel::ordered(double& s, double& e) const
{
    s = std::min(mStart, mEnd);
    e = std::max(mStart, mEnd);
}

SoundSelection SelectionModel::soundSelection(int numTracks) const
{
    SoundSelection selection;
    ordered(selection.startTime, selection.endTime);
    const int last = std::max(0, numTracks - 1);
    // In the all-tracks case mEndTrack is ignored.
    if (mStartTrack < 0) {
        selection.firstTrack = 0;
        selection.numTracks = std::max(0, numTracks);
        return selection;
    }
    // Example: stored tracks 3 and 1 in a two-track view give a = 1 and b = 1, so firstTrack is 1
    // and numTracks is 1.
    const int a = std::clamp(mStartTrack, 0, last);
    const int b = std::clamp(mEndTrack, 0, last);
    selection.firstTrack = std::min(a, b);
    selection.numTracks = numTracks > 0 ? std::max(a, b) - selection.firstTrack + 1 : 0;
    return selection;
}

bool SelectionModel::setSoundSelection(const SoundSelection& selection, int numTracks)
{
    if (!std::isfinite(selection.startTime) || !std::isfinite(selection.endTime)) return false;
    mStart = selection.startTime;
    mEnd = selection.endTime;
    const int last = std::max(0, numTracks - 1);
    const int first = std::clamp(selection.firstTrack, 0, last);
    // A zero or negative track count still selects one track.
    const int count = std::max(1, selection.numTracks);
    mStartTrack = first;
    // first + count - 1 without overflow, limited to the last track.
    mEndTrack = count - 1 > last - first ? last : first + count - 1;
    // The word rules grow from mInitialClick, so the incoming start becomes the anchor for them.
    mInitialClick = mStart;
    return true;
}

void SelectionModel::constrain(double totalTime, int numTracks)
{
    // A NaN or negative total collapses both edges to 0.
    totalTime = std::isfinite(totalTime) ? std::max(0.0, totalTime) : 0.0;
    mStart = std::clamp(mStart, 0.0, totalTime);
    mEnd = std::clamp(mEnd, 0.0, totalTime);
    const int last = std::max(0, numTracks - 1);
    mEndTrack = std::clamp(mEndTrack, 0, last);
    if (mStartTrack != kAllTracks) mStartTrack = std::clamp(mStartTrack, 0, last);
}

double SelectionModel::applySnaps(double t, const ViewGeometry& geometry, const SnapSettings& snaps)
{
    if (snaps.snapToMarkers) {
        for (double m : snaps.markerTimes)
            if (std::fabs(geometry.pixelsFromSeconds(t - m)) <= kMarkerSnapPixels) return m;
    }
    if (snaps.snapToGrid && std::isfinite(snaps.gridSpacing) && snaps.gridSpacing > 0.0) {
        const double g = ViewGeometry::nearestGridTime(t, snaps.gridSpacing, snaps.gridOffset);
        // Unlike markers, a grid line only replaces t; the result still goes back to the caller as
        // t.
        if (std::fabs(geometry.pixelsFromSeconds(t - g)) <= kGridSnapPixels) t = g;
    }
    return t;
}

void SelectionModel::applyWordSelectionRules(std::vector<double> markerTimes, double totalTime)
{
    // The anchor is mInitialClick, not mStart, which these rules overwrite, so repeated drags keep
    // growing from the first click.
    double a = mInitialClick, b = mEnd;
    const bool swapped = b < a;
    if (swapped) std::swap(a, b);
    std::sort(markerTimes.begin(), markerTimes.end());
    double newA = 0.0;
    for (double m : markerTimes)
        if (m <= a) newA = m;
    double newB = totalTime;
    for (double m : markerTimes) {
        // Only a marker strictly after b counts. Example: markers 1, 3, 5, first click 2, edge 3
        // give 1 and 5.
        if (m > b) {
            newB = m;
            break;
        }
    }
    // Swapping back keeps the anchor on the first click's side when the edge has moved before it.
    if (swapped) std::swap(newA, newB);
    setStart(newA, newB);
}

void SelectionModel::selectAll(double totalTime)
{
    mInitialClick = 0.0;
    mStartTrack = kAllTracks;
    setStart(0.0, totalTime);
}

void SelectionModel::click(double x, double y, int clickCount, bool shift, const ViewGeometry& geometry,
                           const SnapSettings& snaps)
{
    const int count = geometry.numTracks();
    const double h = geometry.bandHeight();
    const double t = applySnaps(geometry.timeAtViewX(x), geometry, snaps);
    if (!std::isfinite(t)) return;
    mLastDragTime = 0.0;
    if (!shift) {
        mStart = t;
        constrain(geometry.totalTime(), count);
        mSelectByWord = false;
        mInitialClick = t;
        // Example: with band height 100, y between 50 and 150 selects all tracks.
        if (count == 2 && h / 2.0 < y && y < 3.0 * h / 2.0) mStartTrack = kAllTracks;
        else mStartTrack = geometry.trackAtY(y);
    } else {
        double s1, s2;
        ordered(s1, s2);
        // The farther edge becomes the anchor, so the nearer one moves to t. Example: selection
        // 2..8, t 3 gives anchor 8 and end 3.
        mStart = std::fabs(s1 - t) < std::fabs(s2 - t) ? s2 : s1;
    }
    // Only a plain click clears word mode, so a Shift-click after a double-click keeps it.
    if (clickCount == 2) mSelectByWord = true;
    mEndTrack = geometry.trackAtY(y);
    if (clickCount >= 3) {
        // Triple-click ignores the snapped time and skips constrain and the word rules.
        mStart = 0.0;
        mEnd = geometry.totalTime();
        return;
    }
    mEnd = t;
    mLastDragTime = t;
    constrain(geometry.totalTime(), count);
    if (mSelectByWord) applyWordSelectionRules(snaps.markerTimes, geometry.totalTime());
}

void SelectionModel::drag(double x, double y, bool inside, int clickCount, const ViewGeometry& geometry,
                          const SnapSettings& snaps)
{
    if (clickCount < 3) {
        double t;
        if (inside) t = applySnaps(geometry.timeAtViewX(x), geometry, snaps);
        else t = mLastDragTime >= mInitialClick ? geometry.totalTime() : 0.0;
        if (!std::isfinite(t)) return;
        mLastDragTime = t;
        mEnd = t;
        constrain(geometry.totalTime(), geometry.numTracks());
        if (mSelectByWord) applyWordSelectionRules(snaps.markerTimes, geometry.totalTime());
    }
    // The track updates even during a triple-click drag.
    mEndTrack = geometry.trackAtY(y);
}

bool SelectionModel::autoscroll(double x, ViewGeometry& geometry)
{
    double d = 0.0;
    // d is how far the pointer is past the edge, negative on the left.
    if (x < 0.0) d = x;
    else if (x > geometry.width()) d = x - geometry.width();
    if (d == 0.0 || !std::isfinite(d)) return false;
    const bool scrolled = geometry.scrollByPixels(d);
    // After scrolling, x maps to a time in the new revealed range.
    mEnd = geometry.timeAtViewX(x);
    constrain(geometry.totalTime(), geometry.numTracks());
    geometry.constrainRevealed();
    return scrolled;
}

} // namespace aurovel
