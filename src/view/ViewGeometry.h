#pragma once
// The time/pixel mapping of one waveform view: zoom (frames per pixel), scroll
// position, margins, track bands and grid lines. Pixel 0 is time 0; the scroll
// position is the pixel at the view's left edge. y grows downwards from the top
// of the view; track 0 is the top band. Every setter ignores non-finite input and
// the operations that move the view answer whether it moved, so that the caller
// redraws and tells the others.
#include <cstdint>
#include <vector>

namespace aurovel {

class ViewGeometry {
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 2097152.0;   // 2^21 frames per pixel
    static constexpr double kLineSize = 16.0;       // pixels of one scroll line

    // z limited to kMinZoom .. kMaxZoom; NaN gives kMinZoom.
    static double clampZoom(double z);

    // Plain state.
    double sampleRate() const { return mSampleRate; }
    void setSampleRate(double rate);   // must be > 0
    double zoom() const { return mZoom; }
    double margin() const { return mMargin; }
    void setMargin(double pixels);
    double originX() const { return mOriginX; }
    double width() const { return mWidth; }
    double height() const { return mHeight; }
    void setSize(double width, double height);
    int numTracks() const { return mNumTracks; }
    void setNumTracks(int count);   // at least 1
    double totalTime() const { return mTotalTime; }
    void setTotalTime(double seconds);   // at least 0

    // Mapping.
    double pixelsFromSeconds(double t) const { return t * mSampleRate / mZoom; }
    double secondsFromPixels(double x) const { return x * mZoom / mSampleRate; }
    double revealedStartTime() const { return secondsFromPixels(mOriginX); }
    double revealedEndTime() const { return secondsFromPixels(mOriginX + mWidth); }
    double minimumTime() const { return -secondsFromPixels(mMargin); }
    double maximumTime() const { return mTotalTime + secondsFromPixels(mMargin); }
    bool isTimeVisible(double t) const { return revealedStartTime() <= t && t <= revealedEndTime(); }
    // The time under a pixel column of the view (0 = left edge).
    double timeAtViewX(double x) const { return secondsFromPixels(mOriginX + x); }
    double viewXAtTime(double t) const { return pixelsFromSeconds(t) - mOriginX; }

    // Scrolling; each answers whether the scroll position changed.
    bool scrollToPixel(double x);   // rounded to a whole pixel
    // Moves by dx, kept within -margin .. end of the sound + margin - width
    // (the lower limit wins when the sound is narrower than the view).
    bool scrollByPixels(double dx);
    bool setRevealedStart(double t);
    // Keeps the revealed range within minimumTime .. maximumTime.
    bool constrainRevealed();
    // Shows t1 .. t2: sets the zoom to fit (at least 1, centred when shorter than
    // the view at one frame a pixel). Answers whether the zoom changed.
    bool setRevealedStart(double t1, double t2);
    // Stores the zoom (limited) keeping `anchor` at the same place on screen,
    // then constrains the revealed range. Answers whether the zoom changed.
    bool setZoom(double z, double anchor);
    // Stores the zoom (limited) without moving the scroll position.
    void setZoomOnly(double z) { mZoom = clampZoom(z); }
    // The time a zoom change keeps in place: the selection's midpoint when both
    // ends are visible, else the visible end, else the middle of the view.
    double zoomAnchor(double selectionStart, double selectionEnd) const;
    // Fits the whole sound between the margins; answers whether the zoom changed.
    bool fitInWindow();
    bool centerViewOnTime(double t);
    bool scrollHome();
    bool scrollEnd();
    double pageSize() const { return mWidth - kLineSize; }
    bool scrollPageUp() { return scrollByPixels(-pageSize()); }
    bool scrollPageDown() { return scrollByPixels(pageSize()); }
    bool scrollLineUp() { return scrollByPixels(-kLineSize); }
    bool scrollLineDown() { return scrollByPixels(kLineSize); }

    // Track bands.
    double bandHeight() const { return mHeight / mNumTracks; }
    double bandTop(int track) const { return track * bandHeight(); }
    double centreY(int track) const { return bandTop(track) + bandHeight() / 2.0; }
    // Where amplitude a (-1 .. 1, clamped) of a track is drawn.
    double amplitudeY(int track, double a) const;
    // The track under y, limited to 0 .. numTracks - 1.
    int trackAtY(double y) const;
    // Whether the ±0.5 guide lines are drawn (bands taller than 64 pixels).
    bool showsGuides() const { return bandHeight() > 64.0; }

    // Grid line times from the one at or before `from` to the one at or after
    // `to`, every `spacing` seconds from `offset`; empty when the lines would be
    // 2 pixels apart or closer, or the spacing is not a positive finite number.
    std::vector<double> gridTimes(double from, double to, double spacing, double offset) const;
    // The grid time nearest to t.
    static double nearestGridTime(double t, double spacing, double offset);

private:
    double mSampleRate = 44100.0;
    double mZoom = 1.0;
    double mMargin = 16.0;
    double mOriginX = 0.0;
    double mWidth = 0.0;
    double mHeight = 0.0;
    int mNumTracks = 2;
    double mTotalTime = 0.0;
};

} // namespace aurovel
