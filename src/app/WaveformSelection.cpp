/*
 * Turns mouse input on one view into selection changes and paints the result. Presses and drags
 * hand the pointer, click count, Shift and the view's geometry and snap settings to
 * SelectionModel. Every change is wrapped in two invalidate calls, so both the old and the new
 * area repaint. Two timers parented to the view drive the rest: a 500 ms blink toggles the cursor
 * while the selection is empty, and a 100 ms tick keeps autoscrolling while a drag stays outside
 * the view. stopTimer sets mIsClosing, after which the blink start, stop and toggle calls do
 * nothing.
 */
#include "app/WaveformSelection.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/WaveformView.h"

namespace aurovel {

WaveformSelection::WaveformSelection(WaveformView* view)
    : mView(view), mBlinkTimer(new QTimer(view)), mAutoscrollTimer(new QTimer(view))
{
    mBlinkTimer->setInterval(500);
    QObject::connect(mBlinkTimer, &QTimer::timeout, view, [this] { blink(); });
    mAutoscrollTimer->setInterval(100);
    QObject::connect(mAutoscrollTimer, &QTimer::timeout, view, [this] { autoscrollTick(); });
}

WaveformSelection::~WaveformSelection() = default;

void WaveformSelection::mousePress(QMouseEvent* event)
{
    // Double-clicks count 2. A single press within 400 ms of the last double-click counts 3.
    // lastDouble is static, so every WaveformSelection shares it.
    mClickCount = 1;
    if (event->type() == QEvent::MouseButtonDblClick) mClickCount = 2;
    // A third press soon after a double-click.
    static qint64 lastDouble = 0;
    const qint64 now = event->timestamp();
    if (mClickCount == 2) lastDouble = static_cast<qint64>(now);
    else if (lastDouble != 0 && now - lastDouble < 400) mClickCount = 3;

    // While pressing, the cursor is shown steadily: blinking stops and the cursor is switched on.
    stopCursorBlinking();
    mCursorOn = true;
    invalidate();
    const QPointF p = event->position();
    mModel.click(p.x(), p.y(), mClickCount, event->modifiers() & Qt::ShiftModifier, mView->geometry(),
                 mView->snapSettings());
    invalidate();
    mDragging = true;
    mOutside = false;
    mLastPointer = p.toPoint();
    mView->postSelectionDidChange();
}

void WaveformSelection::mouseMove(QMouseEvent* event)
{
    if (!mDragging) return;
    const QPointF p = event->position();
    mLastPointer = p.toPoint();
    // The model is told whether the pointer is still inside the view's rectangle.
    const bool inside = mView->rect().contains(p.toPoint());
    invalidate();
    mModel.drag(p.x(), p.y(), inside, mClickCount, mView->geometry(), mView->snapSettings());
    invalidate();
    mOutside = !inside;
    if (mOutside) {
        // One tick right away so scrolling starts without waiting; the timer keeps scrolling when
        // the pointer is held still outside and no move events arrive.
        autoscrollTick();
        if (!mAutoscrollTimer->isActive()) mAutoscrollTimer->start();
    } else {
        mAutoscrollTimer->stop();
    }
    mView->postSelectionDidChange();
}

void WaveformSelection::mouseRelease(QMouseEvent*)
{
    if (!mDragging) return;
    mDragging = false;
    mAutoscrollTimer->stop();
    invalidate();
    // An empty selection after release is a cursor, which resumes blinking starting from off.
    if (mModel.isEmpty()) {
        mCursorOn = false;
        startCursorBlinking();
    }
    mView->postSelectionDidChange();
}

void WaveformSelection::autoscrollTick()
{
    if (!mDragging || !mOutside) {
        mAutoscrollTimer->stop();
        return;
    }
    ViewGeometry& geometry = const_cast<ViewGeometry&>(mView->geometry());
    const double before = geometry.originX();
    mModel.autoscroll(mLastPointer.x(), geometry);
    // didScroll runs only when autoscroll actually moved the origin.
    if (geometry.originX() != before) mView->didScroll();
    invalidate();
}

QRect WaveformSelection::selectionRect() const
{
    const ViewGeometry& g = mView->geometry();
    double s, e;
    mModel.ordered(s, e);
    // floor and ceil widen the range to whole pixels; a range that reaches the end of the sound
    // gets one more pixel, as draw() adds one too.
    double x1 = std::floor(g.viewXAtTime(s));
    double x2 = std::ceil(g.viewXAtTime(e));
    if (e >= g.totalTime()) x2 += 1.0;
    // Keep within what Qt's integer rectangles hold.
    x1 = std::clamp(x1, -10.0, static_cast<double>(mView->width()) + 10.0);
    x2 = std::clamp(x2, -10.0, static_cast<double>(mView->width()) + 10.0);
    // A cursor or very thin range becomes 5 pixels wide: x1 = x2 = 100 gives 98..103, returned as
    // x 97 with width 8.
    if (x2 - x1 < 2.0) {
        x1 -= 2.0;
        x2 = x1 + 5.0;
    }
    // One more pixel on each side for the frame's pen, which reaches past x2.
    return QRect(static_cast<int>(x1) - 1, 0, static_cast<int>(x2 - x1) + 3, mView->height());
}

void WaveformSelection::invalidate() const
{
    mView->update(selectionRect());
}

void WaveformSelection::draw(QPainter& painter, const QRect& dirty, bool active) const
{
    const ViewGeometry& g = mView->geometry();
    const double h = g.bandHeight();
    double y = 0.0, height = mView->height();
    // A negative startTrack means all tracks at full height; otherwise only the rows between the
    // two tracks are covered, e.g. tracks 2 and 0 with bands 100 high give y 0 and height 300.
    if (mModel.startTrack() >= 0) {
        const int a = std::min(mModel.startTrack(), mModel.endTrack());
        const int b = std::max(mModel.startTrack(), mModel.endTrack());
        y = a * h;
        height = (b - a + 1) * h;
    }
    double s, e;
    mModel.ordered(s, e);
    // Ends far off-screen are clamped to 2 pixels past each edge.
    const double x1 = std::max(-2.0, g.viewXAtTime(s));
    double x2 = std::min(mView->width() + 2.0, g.viewXAtTime(e));
    if (e >= g.totalTime() && s != e) x2 += 1.0;
    // A cursor is a 1-pixel line: faint grey when inactive, and black when active only while
    // mCursorOn, which is how the blink hides it.
    if (s == e) {
        if (!active) {
            painter.fillRect(QRectF(std::floor(x1), y, 1.0, height), QColor(0, 0, 0, 64));
        } else if (mCursorOn) {
            painter.fillRect(QRectF(std::floor(x1), y, 1.0, height), Qt::black);
        }
        return;
    }
    const QRectF area(x1, y, std::max(0.0, x2 - x1), height);
    if (active) {
        QColor fill = mView->palette().color(QPalette::Active, QPalette::Highlight);
        QColor frame = fill;
        // Half-transparent highlight fill under a frame in the opaque highlight colour.
        fill.setAlphaF(0.5);
        painter.fillRect(area, fill);
        painter.setPen(QPen(frame, 0.5));
        painter.drawRect(area);
    } else {
        painter.fillRect(area, QColor(0, 0, 0, 64));
    }
}

void WaveformSelection::startCursorBlinking()
{
    if (mIsClosing) return;
    // Restarted from zero, and only when the selection is empty.
    mBlinkTimer->stop();
    if (mModel.isEmpty()) {
        mBlinkTimer->start();
        invalidate();
    }
}

void WaveformSelection::stopCursorBlinking()
{
    if (mIsClosing) return;
    mBlinkTimer->stop();
    invalidate();
}

void WaveformSelection::blink()
{
    // A range is never blinked.
    if (mIsClosing || !mModel.isEmpty()) return;
    mCursorOn = !mCursorOn;
    invalidate();
}

void WaveformSelection::stopTimer()
{
    mIsClosing = true;
    mBlinkTimer->stop();
    mAutoscrollTimer->stop();
}

} // namespace aurovel
