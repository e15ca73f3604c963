#include <gtest/gtest.h>

#include "view/MarkerFlags.h"

using namespace aurovel;

TEST(MarkerFlags, PressesGrabTheTopmostFlagNearItsLineOrInItsLabel)
{
    // Two flags in marker order; the second overlaps the first's label.
    const std::vector<MarkerFlag> flags = {{100.0, 40.0, 16.0}, {120.0, 30.0, 16.0}};
    const struct {
        double x, y;
        int clicks;
        bool locked;
        MarkerGesture gesture;
        int index;
    } cases[] = {
        {101.0, 200.0, 1, false, MarkerGesture::Drag, 0},     // on the line, far below the label
        {98.0, 50.0, 1, false, MarkerGesture::Drag, 0},       // 2 pixels left of the line
        {97.0, 5.0, 1, false, MarkerGesture::None, -1},       // 3 pixels: missed
        {110.0, 5.0, 1, false, MarkerGesture::Drag, 0},       // in the label
        {110.0, 5.0, 2, false, MarkerGesture::Rename, 0},     // double-click in the label
        {110.0, 30.0, 2, false, MarkerGesture::None, -1},     // below the label, away from the line
        {130.0, 5.0, 1, false, MarkerGesture::Drag, 1},       // where labels overlap, the later one
        {145.0, 5.0, 3, false, MarkerGesture::Rename, 1},
        {121.0, 100.0, 1, false, MarkerGesture::Drag, 1},
        {101.0, 5.0, 1, true, MarkerGesture::None, -1},       // locked
        {110.0, 5.0, 2, true, MarkerGesture::None, -1},
    };
    for (const auto& c : cases) {
        const MarkerHit hit = MarkerFlags::hit(flags, c.x, c.y, c.clicks, c.locked);
        EXPECT_EQ(hit.gesture, c.gesture) << c.x << ", " << c.y << " x" << c.clicks;
        EXPECT_EQ(hit.index, c.index) << c.x << ", " << c.y << " x" << c.clicks;
    }
    EXPECT_EQ(MarkerFlags::hit({}, 0.0, 0.0, 1, false).gesture, MarkerGesture::None);
}

TEST(MarkerFlags, ADraggedMarkerLandsOnAWholeFrameInsideTheSound)
{
    const struct {
        int64_t start;
        double dx, zoom;
        int64_t frames, expected;
    } cases[] = {
        {1000, 10.0, 10.0, 5000, 1100},
        {1000, -3.25, 10.0, 5000, 967},        // 967.5 frames: truncated
        {1005, 0.0, 10.0, 5000, 1005},         // not moved
        {1000, -200.0, 10.0, 5000, 0},         // left of the start stops at frame 0
        {1000, 1000.0, 10.0, 5000, 5000},      // past the end stops at the end
        {1, 0.25, 1.0, 10, 1},
        {0, 7.0, 2097152.0, INT64_MAX / 2, 14680064},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkerFlags::draggedPosition(c.start, c.dx, c.zoom, c.frames), c.expected)
            << c.start << " + " << c.dx << " px at " << c.zoom;
}
