/*
 * Keeps the overview's box at a fixed width while presses, drags and wheel steps move it, and
 * moveTo() clamps each move.
 */
#include "view/OverviewBox.h"

#include <algorithm>
#include <cmath>

#include "view/ViewGeometry.h"

namespace aurovel {

void OverviewBox::moveTo(double start, double minTime, double maxTime)
{
    if (!std::isfinite(start)) return;
    const double w = duration();
    start = std::min(start, maxTime - w);
    // The minimum is applied last, so a box wider than the range starts at minTime. Example: with
    // a range of 0 to 10 and width 4, a start of 8 becomes 6.
    start = std::max(start, minTime);
    mStart = start;
    mEnd = start + w;
}

void OverviewBox::press(double x, const ViewGeometry& overview)
{
    const double t = overview.timeAtViewX(x);
    if (!contains(t)) moveTo(t - duration() / 2.0, overview.minimumTime(), overview.maximumTime());
    // Measured after any jump, so a later drag keeps the pointer over the same point of the box.
    mGrabOffset = x - overview.viewXAtTime(mStart);
}

void OverviewBox::drag(double x, const ViewGeometry& overview)
{
    moveTo(overview.timeAtViewX(x - mGrabOffset), overview.minimumTime(), overview.maximumTime());
}

void OverviewBox::wheel(double d, const ViewGeometry& overview)
{
    moveTo(mStart + overview.secondsFromPixels(-d), 0.0, overview.totalTime());
}

OverviewBox OverviewBox::forMainView(const ViewGeometry& mainView)
{
    const double m = mainView.secondsFromPixels(mainView.margin());
    return OverviewBox(mainView.revealedStartTime() + m, mainView.revealedEndTime() - m);
}

double OverviewBox::overviewZoom(double numFrames, double overviewWidth)
{
    if (!(overviewWidth > 2.0) || !std::isfinite(numFrames)) return 1.0;
    return ViewGeometry::clampZoom(std::max(1.0, numFrames / (overviewWidth - 2.0)));
}

} // namespace aurovel
