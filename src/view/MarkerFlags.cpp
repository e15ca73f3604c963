/*
 * Hit-tests marker flags and turns a drag distance back into a frame position.
 */
#include "view/MarkerFlags.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

MarkerHit MarkerFlags::hit(const std::vector<MarkerFlag>& flags, double x, double y, int clickCount, bool locked)
{
    if (locked) return {};
    // Walking from the last flag down makes the topmost flag win, and each flag's line is tested
    // before its label.
    for (int i = static_cast<int>(flags.size()) - 1; i >= 0; --i) {
        const MarkerFlag& flag = flags[static_cast<size_t>(i)];
        if (std::fabs(x - flag.left) <= kGrabPixels) return {MarkerGesture::Drag, i};
        const bool inLabel = x >= flag.left && x < flag.left + flag.width && y >= 0.0 && y < flag.height;
        if (inLabel) return {clickCount < 2 ? MarkerGesture::Drag : MarkerGesture::Rename, i};
    }
    return {};
}

int64_t MarkerFlags::draggedPosition(int64_t startPosition, double dx, double zoom, int64_t numFrames)
{
    const double x = static_cast<double>(startPosition) / zoom + dx;
    // Truncates toward zero: start 1000, zoom 10 and dx 3.7 give column 103.7 and frame 1037.
    const double frame = std::trunc(x * zoom);
    if (!(frame > 0.0)) return 0;   // also NaN
    if (frame >= static_cast<double>(numFrames)) return std::max<int64_t>(0, numFrames);
    return static_cast<int64_t>(frame);
}

} // namespace aurovel
