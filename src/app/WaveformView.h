#pragma once
// Draws the tracks of one document side by side in time: a band per track with
// its waveform from the peak caches, the grid, the markers, the selection and
// the playing position. Owns the time/pixel mapping (ViewGeometry) and keeps its
// rulers in step. Reads audio only through its controller. Posts
// "selectionDidChange", "zoomDidChange", "scrolled" and, when resized,
// "frameDidChange" with itself as object.
#include <QWidget>
#include <memory>

#include "values/SoundSelection.h"
#include "view/ViewGeometry.h"

class QTimer;

namespace aurovel {

class HorizontalRuler;
class SoundController;
class VerticalRuler;
class WaveformCue;
class WaveformMarkerEditor;
class WaveformSelection;
struct SnapSettings;

class WaveformView : public QWidget {
public:
    WaveformView(SoundController* controller, QWidget* parent = nullptr);
    ~WaveformView() override;

    void setRulers(HorizontalRuler* horizontal, VerticalRuler* vertical);
    SoundController* controller() const { return mController; }
    const ViewGeometry& geometry() const { return mGeometry; }
    WaveformSelection& selection() { return *mSelection; }
    WaveformMarkerEditor& markerEditor() { return *mMarkerEditor; }

    // Takes the sample rate, track count and total time from the controller.
    void syncWithDocument();
    void setNumTracks(int count);
    void setSampleRate(double rate);
    void setMargin(double pixels) { mGeometry.setMargin(pixels); }
    double zoom() const { return mGeometry.zoom(); }
    double amplification() const { return mAmplification; }
    void setAmplification(double amplification);
    int rulerUnits() const { return mRulerUnits; }
    void setRulerUnits(int units);
    void setCue(WaveformCue* cue) { mCue = cue; }

    // Zoom keeping the selection (or the middle of the view) in place.
    void setZoom(double zoom);
    // Scrolling; each posts "scrolled" when the view moved.
    void scrollToPixel(double x);
    void scrollByPixels(double dx);
    void setRevealedStart(double t);
    void setRevealedStart(double t1, double t2);   // posts "zoomDidChange" when the zoom changed
    void constrainRevealed();
    void fitInWindow();
    void centerViewOnTime(double t);
    void scrollHome();
    void scrollEnd();

    // Selection.
    void selectionStart(double& start, double& end) const;
    void setSelectionStart(double start, double end);
    SoundSelection soundSelection() const;
    void setSoundSelection(const SoundSelection& selection);
    bool isSelectionEmpty() const;
    void selectAll();
    SnapSettings snapSettings() const;
    void postSelectionDidChange();
    // Whether this view's window is the active one (the selection draws
    // differently in an inactive window).
    bool isActive() const;

    // The scroll position was changed through geometry(): redraw and tell the window.
    void didScroll() { afterScroll(true); }
    // Redraws the view and the time ruler.
    void invalidateRulerAndView();
    // Draws the area `dirty` (view coordinates) of the view.
    void draw(QPainter& painter, const QRect& dirty);
    // Whether the last drawing had to use incomplete peaks.
    bool lastDrawIncomplete() const { return mLastDrawIncomplete; }
    // Whether the view follows the display mode setting (waveform, spectrogram or
    // both); when not, it always draws waveforms.
    void setSpectrogramAllowed(bool allowed);
    bool spectrogramAllowed() const { return mSpectrogramAllowed; }
    // What this view draws now: 0 waveform, 1 spectrogram, 2 both.
    int displayMode() const;
    // Columns of spectrogram the last drawing had to leave blank (not ready yet).
    int lastPendingSpectrogramColumns() const { return mPendingSpectrogramColumns; }
    bool redrawPending() const { return mRedrawPending; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    virtual void drawSelection(QPainter& painter, const QRect& dirty);
    void afterScroll(bool moved);
    void startRedrawTimer();

    SoundController* mController;
    HorizontalRuler* mHorizontalRuler = nullptr;
    VerticalRuler* mVerticalRuler = nullptr;
    ViewGeometry mGeometry;
    double mAmplification = 1.0;
    int mRulerUnits = 1;
    std::unique_ptr<WaveformSelection> mSelection;
    std::unique_ptr<WaveformMarkerEditor> mMarkerEditor;
    WaveformCue* mCue = nullptr;
    bool mRedrawPending = false;
    bool mLastDrawIncomplete = false;
    bool mIsModifyingSelectionForFirstTime = true;
    QTimer* mRedrawTimer;
    int mHandPressX = -1;

private:
    // The rows of a track's band that show its waveform and its spectrogram.
    struct BandArea {
        double top;
        double height;
    };
    BandArea waveformArea(int track) const;
    BandArea spectrogramArea(int track) const;
    void drawWaveformAsRects(QPainter& painter, const QRect& dirty, bool& incomplete);
    void drawWaveformAsLines(QPainter& painter, const QRect& dirty, bool& incomplete);
    void drawSpectrogram(QPainter& painter, const QRect& dirty, bool& incomplete);
    void drawFrequencyRuler(QPainter& painter, const QRect& dirty);
    bool mSpectrogramAllowed = true;
    int mPendingSpectrogramColumns = 0;
    void drawMarkers(QPainter& painter, const QRect& dirty);
    void moveCursorTo(double t);
    void extendSelection(int key);
};

} // namespace aurovel
