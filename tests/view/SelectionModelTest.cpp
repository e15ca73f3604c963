/*
 * Exercises SelectionModel, which turns clicks and drags in a waveform view into a time range and
 * a run of tracks. ViewGeometry supplies the pixel-to-time and height-to-track mapping, and
 * SnapSettings supplies the markers and grid. Each case builds a fresh model and calls click
 * first, then drag or autoscroll. It reads the result back through soundSelection, ordered, end or
 * the track accessors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "view/SelectionModel.h"
#include "view/ViewGeometry.h"

using namespace aurovel;

namespace {

// 10 s at 44100 Hz, 441 frames a pixel (100 pixels a second), 800 x 200, scrolled to 0.
ViewGeometry stereoView(int tracks = 2)
{
    ViewGeometry g;
    g.setSampleRate(44100);
    g.setSize(800, 200);
    g.setNumTracks(tracks);
    g.setTotalTime(10.0);
    // At 44100 Hz, 441 frames a pixel is 100 pixels a second, so an x of 300 reads as 3 s.
    g.setZoomOnly(441);
    g.scrollToPixel(0);
    return g;
}

} // namespace

TEST(SelectionModel, ClickHeightChoosesTheTracks)
{
    const ViewGeometry g = stereoView();
    const struct {
        double y;
        int first, count;
    } rows[] = {{10, 0, 1}, {49, 0, 1}, {51, 0, 2}, {100, 0, 2}, {149, 0, 2}, {151, 1, 1}, {199, 1, 1}};
    for (const auto& r : rows) {
        SelectionModel s;
        s.click(100, r.y, 1, false, g, {});
        const SoundSelection sel = s.soundSelection(2);
        EXPECT_EQ(sel.firstTrack, r.first) << r.y;
        EXPECT_EQ(sel.numTracks, r.count) << r.y;
        EXPECT_DOUBLE_EQ(sel.startTime, 1.0);
        // A single click only places a cursor at 1 s, so the selection stays empty.
        EXPECT_TRUE(s.isEmpty());
    }
    // Dragging from track 0 into track 1 selects both.
    SelectionModel s;
    s.click(100, 10, 1, false, g, {});
    s.drag(300, 190, true, 1, g, {});
    const SoundSelection sel = s.soundSelection(2);
    EXPECT_EQ(sel.firstTrack, 0);
    EXPECT_EQ(sel.numTracks, 2);
    EXPECT_DOUBLE_EQ(sel.endTime, 3.0);
}

TEST(SelectionModel, SnapsToMarkersBeforeTheGrid)
{
    const ViewGeometry g = stereoView();
    SnapSettings snaps;
    snaps.snapToMarkers = true;
    snaps.snapToGrid = true;
    snaps.gridSpacing = 1.0;
    snaps.markerTimes = {2.05, 4.5};
    const struct {
        double t, snapped;
    } rows[] = {
        {2.12, 2.05},   // 7 pixels from the marker (and 12 from a grid line): the marker wins
        {2.14, 2.0},    // 9 pixels from the marker, 14 from the grid line
        {3.17, 3.17},   // 17 pixels from the grid: no snap
        {4.45, 4.5},
        {5.15, 5.0},
    };
    // One hundredth of a second is one pixel. Markers snap at 7 pixels but not 9, and the grid
    // snaps at 14 and 15 pixels but not 17. In the first row a grid line is also in reach, yet the
    // marker is taken first.
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(SelectionModel::applySnaps(r.t, g, snaps), r.snapped) << r.t;
    snaps.snapToMarkers = false;
    EXPECT_DOUBLE_EQ(SelectionModel::applySnaps(2.12, g, snaps), 2.0);
    snaps.snapToGrid = false;
    EXPECT_DOUBLE_EQ(SelectionModel::applySnaps(2.12, g, snaps), 2.12);
}

TEST(SelectionModel, DoubleAndTripleClicks)
{
    const ViewGeometry g = stereoView();
    SnapSettings snaps;
    snaps.markerTimes = {6.0, 2.0, 4.0};   // document order need not be sorted
    SelectionModel s;
    s.click(300, 10, 2, false, g, snaps);   // 3 s, between the markers at 2 and 4
    double a, b;
    s.ordered(a, b);
    EXPECT_DOUBLE_EQ(a, 2.0);
    EXPECT_DOUBLE_EQ(b, 4.0);
    s.drag(500, 10, true, 2, g, snaps);   // extends region by region
    s.ordered(a, b);
    EXPECT_DOUBLE_EQ(a, 2.0);
    EXPECT_DOUBLE_EQ(b, 6.0);
    // Going back to 1 s takes the region 0 .. 2, which is bounded by the sound's start, and keeps
    // the region first clicked, which gives 0 .. 4.
    s.drag(100, 10, true, 2, g, snaps);   // backwards past the click
    s.ordered(a, b);
    EXPECT_DOUBLE_EQ(a, 0.0);
    EXPECT_DOUBLE_EQ(b, 4.0);

    SelectionModel none;
    none.click(300, 10, 2, false, g, {});
    none.ordered(a, b);
    EXPECT_DOUBLE_EQ(a, 0.0);
    EXPECT_DOUBLE_EQ(b, 10.0);

    SelectionModel triple;
    // A triple click takes the whole sound, but only on the track under the pointer, and y = 190
    // lies in track 1.
    triple.click(300, 190, 3, false, g, {});
    const SoundSelection sel = triple.soundSelection(2);
    EXPECT_DOUBLE_EQ(sel.startTime, 0.0);
    EXPECT_DOUBLE_EQ(sel.endTime, 10.0);
    EXPECT_EQ(sel.firstTrack, 1);
    EXPECT_EQ(sel.numTracks, 1);
}

TEST(SelectionModel, ShiftClickMovesTheNearerEdge)
{
    const ViewGeometry g = stereoView();
    SelectionModel s;
    s.click(200, 100, 1, false, g, {});
    s.drag(600, 100, true, 1, g, {});   // 2 .. 6, midpoint 4
    // The click at 3 s is before the midpoint 4, so the start moves. The later click at 7 s is
    // past the new midpoint 4.5, so the end moves.
    s.click(300, 100, 1, true, g, {});
    double a, b;
    s.ordered(a, b);
    EXPECT_DOUBLE_EQ(a, 3.0);
    EXPECT_DOUBLE_EQ(b, 6.0);
    s.click(700, 100, 1, true, g, {});
    s.ordered(a, b);
    EXPECT_DOUBLE_EQ(a, 3.0);
    EXPECT_DOUBLE_EQ(b, 7.0);
}

TEST(SelectionModel, DraggingOutsideRunsToTheEnds)
{
    ViewGeometry g = stereoView();
    SelectionModel s;
    s.click(300, 100, 1, false, g, {});
    s.drag(350, 100, true, 1, g, {});
    // When the pointer leaves the view vertically, the moving edge runs to the sound's end in the
    // direction the drag was heading. Here it is forward after 3 to 3.5 s, and back to 0 after 3
    // to 2.5 s.
    s.drag(350, -30, false, 1, g, {});   // above the view, going forward
    EXPECT_DOUBLE_EQ(s.end(), 10.0);
    SelectionModel back;
    back.click(300, 100, 1, false, g, {});
    back.drag(250, 100, true, 1, g, {});
    back.drag(250, 300, false, 1, g, {});
    EXPECT_DOUBLE_EQ(back.end(), 0.0);
    // Past the right edge the view scrolls and the moving edge follows.
    g.setTotalTime(100.0);
    // The length is raised to 100 s first so that there is room to scroll. An x of 850 is 50
    // pixels past the view, so the origin moves 50 pixels and the edge takes the time now under x
    // = 850, which is pixel 900 or 9 s.
    EXPECT_TRUE(s.autoscroll(850, g));
    EXPECT_EQ(g.originX(), 50);
    EXPECT_DOUBLE_EQ(s.end(), 9.0);
    EXPECT_FALSE(s.autoscroll(400, g));
}

TEST(SelectionModel, TrackIndexesStayWithinTheTracks)
{
    SelectionModel s;
    s.setTracks(3, 5);
    // The document lost tracks: only what exists is handed out.
    SoundSelection sel = s.soundSelection(2);
    EXPECT_EQ(sel.firstTrack, 1);
    EXPECT_EQ(sel.numTracks, 1);
    sel = s.soundSelection(0);
    EXPECT_EQ(sel.firstTrack, 0);
    EXPECT_EQ(sel.numTracks, 0);
    s.constrain(10.0, 2);
    EXPECT_EQ(s.startTrack(), 1);
    EXPECT_EQ(s.endTrack(), 1);

    const struct {
        int first, count, tracks, wantFirst, wantCount;
    } rows[] = {{-5, 2, 2, 0, 2}, {1, 1000, 4, 1, 3}, {7, 1, 4, 3, 1}, {0, 0, 2, 0, 1}, {2, 2147483647, 4, 2, 2}};
    // A negative first track becomes 0, and a first track past the end becomes the last one. A
    // count of 0 becomes 1, and counts are cut to the tracks that remain, so 2147483647 from track
    // 2 of 4 gives 2.
    for (const auto& r : rows) {
        SelectionModel m;
        ASSERT_TRUE(m.setSoundSelection({1.0, 2.0, r.first, r.count}, r.tracks));
        const SoundSelection out = m.soundSelection(r.tracks);
        EXPECT_EQ(out.firstTrack, r.wantFirst) << r.first << "+" << r.count;
        EXPECT_EQ(out.numTracks, r.wantCount) << r.first << "+" << r.count;
    }
    SelectionModel m;
    EXPECT_FALSE(m.setSoundSelection({std::nan(""), 2.0, 0, 1}, 2));
    m.selectAll(5.0);
    EXPECT_EQ(m.soundSelection(3).numTracks, 3);
    EXPECT_DOUBLE_EQ(m.end(), 5.0);
}
