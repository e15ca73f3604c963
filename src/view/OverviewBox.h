#pragma once
// The overview's box: the part of the sound the main view shows, as a time range
// of the overview. Clicking outside it centres it on the pointer, dragging moves
// it with the point that was grabbed, the wheel slides it; it keeps its width
// and stays within the overview's time range.
namespace aurovel {

class ViewGeometry;

class OverviewBox {
public:
    OverviewBox() = default;
    OverviewBox(double start, double end) : mStart(start), mEnd(end) {}

    double start() const { return mStart; }
    double end() const { return mEnd; }
    double duration() const { return mEnd - mStart; }
    bool contains(double t) const { return mStart <= t && t <= mEnd; }
    // Moves the box to start .. end, keeping the grab for drag().
    void setRange(double start, double end)
    {
        mStart = start;
        mEnd = end;
    }

    // Start limited to max - width at most, then min at least.
    void moveTo(double start, double minTime, double maxTime);
    // A press at overview column x. Outside the box it jumps, centred on the
    // time there. Remembers where the box was grabbed for drag().
    void press(double x, const ViewGeometry& overview);
    // The pointer moved to column x: the grabbed point follows it.
    void drag(double x, const ViewGeometry& overview);
    // A wheel step of d pixels moves the box by the time of -d pixels, within
    // 0 .. total time.
    void wheel(double d, const ViewGeometry& overview);

    // The box the overview draws for a main view: its revealed range without the
    // margins (m = the main view's margin in seconds).
    static OverviewBox forMainView(const ViewGeometry& mainView);
    // The overview's zoom: the whole sound across its width less 2 pixels.
    static double overviewZoom(double numFrames, double overviewWidth);

private:
    double mStart = 0.0;
    double mEnd = 0.0;
    double mGrabOffset = 0.0;   // pixels from the box's left edge to the press
};

} // namespace aurovel
