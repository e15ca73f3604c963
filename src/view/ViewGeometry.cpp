/*
 * Keeps one view's zoom, scroll origin and sizes, mapping between seconds, pixels and track bands.
 * Every scroll goes through scrollToPixel, which rounds and reports a change. Zoom changes store
 * mZoom first, since the mappings read it, then recompute the origin, and constrainRevealed pulls
 * the range back inside the margins.
 */
#include "view/ViewGeometry.h"

#include <algorithm>
#include <cmath>

namespace aurovel {

double ViewGeometry::clampZoom(double z)
{
    // std::clamp would return NaN unchanged, since every comparison with it is false.
    if (std::isnan(z)) return kMinZoom;
    return std::clamp(z, kMinZoom, kMaxZoom);
}

void ViewGeometry::setSampleRate(double rate)
{
    if (std::isfinite(rate) && rate > 0.0) mSampleRate = rate;
}

void ViewGeometry::setMargin(double pixels)
{
    if (std::isfinite(pixels) && pixels >= 0.0) mMargin = pixels;
}

void ViewGeometry::setSize(double width, double height)
{
    if (std::isfinite(width)) mWidth = std::max(0.0, width);
    if (std::isfinite(height)) mHeight = std::max(0.0, height);
}

void ViewGeometry::setNumTracks(int count)
{
    // Zero or a negative count becomes 1, so bandHeight never divides by zero.
    mNumTracks = std::max(1, count);
}

void ViewGeometry::setTotalTime(double seconds)
{
    if (std::isfinite(seconds)) mTotalTime = std::max(0.0, seconds);
}

bool ViewGeometry::scrollToPixel(double x)
{
    if (!std::isfinite(x)) return false;
    // Rounding comes before the comparison, so a move of less than half a pixel reports no change.
    x = std::round(x);
    if (x == mOriginX) return false;
    mOriginX = x;
    return true;
}

bool ViewGeometry::scrollByPixels(double dx)
{
    if (!std::isfinite(dx)) return false;
    double target = mOriginX + dx;
    // Example: 10 s at 44100 Hz and zoom 100 is 4410 pixels; with margin 16 and width 800 the
    // origin stops at 3626.
    target = std::min(target, pixelsFromSeconds(mTotalTime) + mMargin - mWidth);
    target = std::max(target, -mMargin);
    return scrollToPixel(target);
}

bool ViewGeometry::setRevealedStart(double t)
{
    if (!std::isfinite(t)) return false;
    return scrollToPixel(pixelsFromSeconds(t));
}

bool ViewGeometry::constrainRevealed()
{
    double t1 = revealedStartTime();
    const double t2 = revealedEndTime();
    // Keeps the span and moves the start back; the lower limit, applied after, wins when the span
    // exceeds the whole range.
    if (t2 > maximumTime()) t1 = maximumTime() - (t2 - t1);
    if (t1 < minimumTime()) t1 = minimumTime();
    return setRevealedStart(t1);
}

bool ViewGeometry::setRevealedStart(double t1, double t2)
{
    if (!std::isfinite(t1) || !std::isfinite(t2) || mWidth <= 0.0) return false;
    double z = (t2 - t1) * mSampleRate / mWidth;
    // A reversed range also lands here. From 0 to 0.01 s in 882 pixels gives 0.5, so z becomes 1
    // and the start -0.005 s, centring the range in a 0.02 s view.
    if (!(z >= 1.0)) {
        z = 1.0;
        t1 = t1 + (t2 - t1) / 2.0 - (mWidth / 2.0) / mSampleRate;
    }
    z = clampZoom(z);
    const bool changed = z != mZoom;
    mZoom = z;
    setRevealedStart(t1);
    return changed;
}

double ViewGeometry::zoomAnchor(double s, double e) const
{
    const bool startVisible = isTimeVisible(s);
    const bool endVisible = isTimeVisible(e);
    if (startVisible && endVisible) return (s + e) / 2.0;
    if (startVisible) return s;
    if (endVisible) return e;
    return (revealedStartTime() + revealedEndTime()) / 2.0;
}

bool ViewGeometry::setZoom(double z, double anchor)
{
    if (std::isnan(z) || !std::isfinite(anchor)) return false;
    z = clampZoom(z);
    // Measured with the old zoom, then turned back into seconds with the new one, so the anchor
    // keeps its column.
    const double offset = pixelsFromSeconds(anchor) - mOriginX;
    const bool changed = z != mZoom;
    mZoom = z;
    setRevealedStart(anchor - secondsFromPixels(offset));
    constrainRevealed();
    return changed;
}

bool ViewGeometry::fitInWindow()
{
    const double usable = mWidth - 2.0 * mMargin;
    // 60 s at 44100 Hz in 968 usable pixels gives about 2733.
    double z = usable > 0.0 ? mTotalTime * mSampleRate / usable : kMinZoom;
    z = clampZoom(z);
    scrollToPixel(-mMargin);
    const bool changed = z != mZoom;
    mZoom = z;
    scrollToPixel(-mMargin);
    return changed;
}

bool ViewGeometry::centerViewOnTime(double t)
{
    if (!std::isfinite(t)) return false;
    const double before = mOriginX;
    scrollToPixel(pixelsFromSeconds(t) - mWidth / 2.0);
    constrainRevealed();
    return mOriginX != before;
}

bool ViewGeometry::scrollHome()
{
    return scrollToPixel(-mMargin);
}

bool ViewGeometry::scrollEnd()
{
    const double before = mOriginX;
    // Constraining then pulls the view back until maximumTime meets the right edge.
    setRevealedStart(mTotalTime);
    constrainRevealed();
    return mOriginX != before;
}

double ViewGeometry::amplitudeY(int track, double a) const
{
    if (std::isnan(a)) a = 0.0;
    a = std::clamp(a, -1.0, 1.0);
    // A 100-pixel band puts amplitude 1 at 49 pixels above the centre.
    return centreY(track) - a * (bandHeight() / 2.0 - 1.0);
}

int ViewGeometry::trackAtY(double y) const
{
    const double h = bandHeight();
    if (!(h > 0.0) || std::isnan(y)) return 0;
    const double band = std::floor(y / h);
    return static_cast<int>(std::clamp(band, 0.0, static_cast<double>(mNumTracks - 1)));
}

double ViewGeometry::nearestGridTime(double t, double spacing, double offset)
{
    if (!(spacing > 0.0) || !std::isfinite(spacing) || !std::isfinite(offset)) return t;
    // Spacing 0.5, offset 0.1 and t 1.3 give round(2.4) = 2, so 1.1.
    return std::round((t - offset) / spacing) * spacing + offset;
}

std::vector<double> ViewGeometry::gridTimes(double from, double to, double spacing, double offset) const
{
    std::vector<double> times;
    if (!std::isfinite(spacing) || !std::isfinite(offset) || !(spacing > 0.0)) return times;
    if (!(pixelsFromSeconds(spacing) > 2.0) || !std::isfinite(from) || !std::isfinite(to)) return times;
    // From 1.3 to 2.6 every 0.5 s from 0: first 2, last 6, giving 1.0, 1.5, 2.0 and 2.5.
    const double first = std::floor((from - offset) / spacing);
    const double last = std::ceil((to - offset) / spacing);
    // Lines are more than 2 pixels apart, so a view never holds more than this.
    const double count = std::min(last - first, 100000.0);
    for (double k = 0; k < count; ++k) times.push_back((first + k) * spacing + offset);
    return times;
}

} // namespace aurovel
