/*
 * Checks ViewGeometry, which maps between seconds, frames and view pixels for a given rate, size,
 * track count, length and zoom in frames a pixel. It keeps the scroll origin within the sound plus
 * a 16-pixel margin at each end. The file also checks OverviewBox, which slides a fixed-length box
 * over an overview drawn with the same geometry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/OverviewBox.h"
#include "view/ViewGeometry.h"

using namespace aurovel;

namespace {

// A view 800 x 200 pixels over `seconds` of sound at 44100 Hz.
ViewGeometry view(double seconds, double zoom = 100.0, int tracks = 2)
{
    ViewGeometry g;
    g.setSampleRate(44100);
    g.setSize(800, 200);
    g.setNumTracks(tracks);
    g.setTotalTime(seconds);
    g.setZoomOnly(zoom);
    return g;
}

} // namespace

TEST(ViewGeometry, MappingAndLimits)
{
    ViewGeometry g = view(10.0);
    EXPECT_DOUBLE_EQ(g.pixelsFromSeconds(1.0), 441.0);
    EXPECT_DOUBLE_EQ(g.secondsFromPixels(441.0), 1.0);
    EXPECT_TRUE(g.scrollToPixel(441.4));
    // At zoom 100 one second is 441 pixels. The origin snaps to a whole pixel, so 441.4 gives 441
    // and a later 441.2 is no move.
    EXPECT_EQ(g.originX(), 441.0);
    EXPECT_DOUBLE_EQ(g.revealedStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(g.revealedEndTime(), 1241.0 / 441.0);
    EXPECT_DOUBLE_EQ(g.minimumTime(), -16.0 / 441.0);
    EXPECT_DOUBLE_EQ(g.maximumTime(), 10.0 + 16.0 / 441.0);
    EXPECT_FALSE(g.scrollToPixel(441.2));   // same pixel: not a move
    EXPECT_FALSE(g.scrollToPixel(std::numeric_limits<double>::quiet_NaN()));

    const struct {
        double in, out;
    } zooms[] = {{0.5, 1}, {1, 1}, {3.5, 3.5}, {1e9, 2097152}, {-4, 1}, {std::numeric_limits<double>::quiet_NaN(), 1},
                 {std::numeric_limits<double>::infinity(), 2097152}};
    // Zoom is held within 1 .. 2097152, fractions in that range are kept, and NaN goes to 1.
    for (const auto& z : zooms) EXPECT_EQ(ViewGeometry::clampZoom(z.in), z.out) << z.in;
}

TEST(ViewGeometry, ScrollingStaysWithinTheSoundAndItsMargins)
{
    ViewGeometry g = view(10.0);   // 4410 pixels of sound
    g.scrollByPixels(1e9);
    // The largest origin puts the sound's end plus its margin at the right edge: 4410 + 16 - 800 =
    // 3626.
    EXPECT_EQ(g.originX(), 4410 + 16 - 800);
    g.scrollByPixels(-1e9);
    EXPECT_EQ(g.originX(), -16);
    g.scrollPageDown();
    // A page is the view width less one 16-pixel line.
    EXPECT_EQ(g.originX(), -16 + 784);
    g.scrollLineUp();
    EXPECT_EQ(g.originX(), -16 + 784 - 16);

    ViewGeometry shortSound = view(0.5);   // narrower than the view
    for (double dx : {-50.0, 50.0, 5000.0}) {
        shortSound.scrollByPixels(dx);
        EXPECT_EQ(shortSound.originX(), -16) << dx;
    }
    g.scrollEnd();
    EXPECT_NEAR(g.revealedEndTime(), g.maximumTime(), 1.0 / 441);
    g.scrollHome();
    EXPECT_EQ(g.originX(), -16);
    g.centerViewOnTime(5.0);
    EXPECT_NEAR(g.viewXAtTime(5.0), 400, 0.5);
}

TEST(ViewGeometry, ZoomKeepsTheAnchorInPlace)
{
    ViewGeometry g = view(100.0);
    g.scrollToPixel(10000);
    // Selection 23.0 .. 24.0 is visible (revealed 22.68 .. 24.49): its midpoint stays.
    const double anchor = g.zoomAnchor(23.0, 24.0);
    EXPECT_DOUBLE_EQ(anchor, 23.5);
    const double before = g.viewXAtTime(anchor);
    EXPECT_TRUE(g.setZoom(25, anchor));
    EXPECT_EQ(g.zoom(), 25);
    // Both ends are visible, so their midpoint is the anchor, and after setZoom it stays within
    // half a pixel of its old place.
    EXPECT_NEAR(g.viewXAtTime(anchor), before, 0.5);
    // Only one end visible, none visible.
    EXPECT_DOUBLE_EQ(g.zoomAnchor(g.revealedStartTime() + 0.01, 99.0), g.revealedStartTime() + 0.01);
    EXPECT_DOUBLE_EQ(g.zoomAnchor(0.0, g.revealedEndTime() - 0.01), g.revealedEndTime() - 0.01);
    EXPECT_DOUBLE_EQ(g.zoomAnchor(0.0, 0.0), (g.revealedStartTime() + g.revealedEndTime()) / 2);
    // Limits, and a zoom-out that would show past the end is pulled back.
    g.setZoom(1e12, 50.0);
    EXPECT_EQ(g.zoom(), ViewGeometry::kMaxZoom);
    // At the top zoom all 100 s fit in the view, so the origin falls back to -16.
    EXPECT_EQ(g.originX(), -16);
    g.setZoom(0.01, 50.0);
    EXPECT_EQ(g.zoom(), 1.0);
}

TEST(ViewGeometry, RevealingARange)
{
    ViewGeometry g = view(100.0);
    // Shorter than the view at one frame a pixel: zoom 1, centred.
    g.setRevealedStart(10.0, 10.001);
    EXPECT_EQ(g.zoom(), 1.0);
    EXPECT_NEAR(g.viewXAtTime(10.0005), 400, 1.0);
    EXPECT_TRUE(g.setRevealedStart(10.0, 20.0));
    // Ten seconds over 800 pixels is 441000 / 800 = 551.25 frames a pixel.
    EXPECT_DOUBLE_EQ(g.zoom(), 10.0 * 44100 / 800);
    EXPECT_NEAR(g.revealedStartTime(), 10.0, g.secondsFromPixels(0.5));
    EXPECT_TRUE(g.fitInWindow());
    // Fitting uses the width less both margins, 768 pixels, and starts at the left margin.
    EXPECT_DOUBLE_EQ(g.zoom(), 100.0 * 44100 / 768);
    EXPECT_EQ(g.originX(), -16);
    ViewGeometry empty = view(0.0);
    empty.fitInWindow();
    EXPECT_EQ(empty.zoom(), 1.0);
}

TEST(ViewGeometry, TrackBandsAndGuides)
{
    ViewGeometry g = view(1.0, 1.0, 2);
    EXPECT_EQ(g.bandHeight(), 100);
    const struct {
        double y;
        int track;
    } rows[] = {{-40, 0}, {0, 0}, {99.9, 0}, {100, 1}, {199, 1}, {500, 1}};
    for (const auto& r : rows) EXPECT_EQ(g.trackAtY(r.y), r.track) << r.y;
    EXPECT_DOUBLE_EQ(g.centreY(1), 150);
    EXPECT_DOUBLE_EQ(g.amplitudeY(0, 1.0), 50 - 49);
    // Amplitudes reach 49 of the 50 half-band pixels and are clamped, so -7 lands where -1 does,
    // and NaN draws on the centre line.
    EXPECT_DOUBLE_EQ(g.amplitudeY(0, -7.0), 50 + 49);
    EXPECT_DOUBLE_EQ(g.amplitudeY(1, std::nan("")), 150);
    g.setSize(800, 128);
    EXPECT_FALSE(g.showsGuides());
    g.setSize(800, 130);
    EXPECT_TRUE(g.showsGuides());
}

TEST(ViewGeometry, GridLines)
{
    ViewGeometry g = view(10.0, 441.0);   // 100 pixels a second
    const auto times = g.gridTimes(0.25, 1.3, 0.5, 0.1);
    EXPECT_EQ(times, (std::vector<double>{0.1, 0.6, 1.1}));
    EXPECT_TRUE(g.gridTimes(0, 1, 0.02, 0).empty());   // 2 pixels apart
    EXPECT_FALSE(g.gridTimes(0, 1, 0.021, 0).empty());
    EXPECT_TRUE(g.gridTimes(0, 1, 0.0, 0).empty());
    EXPECT_TRUE(g.gridTimes(0, 1, std::nan(""), 0).empty());
    EXPECT_DOUBLE_EQ(ViewGeometry::nearestGridTime(0.74, 0.5, 0.1), 0.6);
}

TEST(OverviewBox, JumpsDragsAndWheelsWithinTheSound)
{
    ViewGeometry overview = view(10.0, 441.0);   // 100 pixels a second, no margin
    overview.setMargin(0);
    OverviewBox box(1.0, 2.0);
    box.press(500, overview);   // outside: centred on 5 s
    // At 100 pixels a second, x = 500 is 5 s, which is outside the box 1 .. 2, so the box is
    // centred there.
    EXPECT_DOUBLE_EQ(box.start(), 4.5);
    EXPECT_DOUBLE_EQ(box.end(), 5.5);
    box.drag(530, overview);   // grabbed point follows
    EXPECT_DOUBLE_EQ(box.start(), 4.8);
    box.press(490, overview);   // inside: no jump
    EXPECT_DOUBLE_EQ(box.start(), 4.8);
    box.drag(10000, overview);
    EXPECT_DOUBLE_EQ(box.end(), 10.0);
    box.press(5, overview);   // near the start: limited to 0
    // Centring on 0.05 s would start before 0, so the start is held at 0 and the length is kept.
    EXPECT_DOUBLE_EQ(box.start(), 0.0);
    box.wheel(50, overview);   // left stops at 0
    EXPECT_DOUBLE_EQ(box.start(), 0.0);
    box.wheel(-100000, overview);
    EXPECT_DOUBLE_EQ(box.end(), 10.0);
    EXPECT_DOUBLE_EQ(box.duration(), 1.0);
    // The frames are spread over the width less 2 pixels: 441000 / 800 = 551.25. No usable width,
    // or too few frames, gives 1.
    EXPECT_DOUBLE_EQ(OverviewBox::overviewZoom(441000, 802), 551.25);
    EXPECT_EQ(OverviewBox::overviewZoom(441000, 2), 1.0);
    EXPECT_EQ(OverviewBox::overviewZoom(10, 802), 1.0);
}
