#pragma once
// The selection of one waveform view on screen: the range (or the blinking
// cursor) drawn over the waveform, mouse presses and drags turned into
// selections, and automatic scrolling while dragging past the view's edges.
// The arithmetic lives in SelectionModel.
#include <QRect>

#include "view/SelectionModel.h"

class QMouseEvent;
class QPainter;
class QTimer;

namespace aurovel {

class WaveformView;

class WaveformSelection {
public:
    explicit WaveformSelection(WaveformView* view);
    ~WaveformSelection();
    WaveformSelection(const WaveformSelection&) = delete;
    WaveformSelection& operator=(const WaveformSelection&) = delete;

    SelectionModel& model() { return mModel; }
    const SelectionModel& model() const { return mModel; }

    // Mouse press, drag and release in view coordinates.
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    bool isDragging() const { return mDragging; }

    void draw(QPainter& painter, const QRect& dirty, bool active) const;
    // The area the selection covers, at least 4 pixels wide around a cursor.
    QRect selectionRect() const;
    void invalidate() const;

    bool isCursorOn() const { return mCursorOn; }
    void startCursorBlinking();
    void stopCursorBlinking();
    void stopTimer();   // the window closes: no more blinking

private:
    void blink();
    void autoscrollTick();

    WaveformView* mView;
    SelectionModel mModel;
    bool mCursorOn = true;
    bool mIsClosing = false;
    bool mDragging = false;
    bool mOutside = false;
    int mClickCount = 1;
    QPoint mLastPointer;
    QTimer* mBlinkTimer;
    QTimer* mAutoscrollTimer;
};

} // namespace aurovel
