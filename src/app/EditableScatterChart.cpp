/*
 * Adds editing to ScatterChart. The mouse and key handlers change the curve only through
 * mutableModel() (add, move, nudge, remove). Each accepted change goes through edited(), which
 * repaints, reports valueText() to accessibility and calls the edit handler. mSelected is the
 * keyboard's point, always read through the model's clampedIndex. mDragIndex is the point being
 * dragged (-1 for none), and mDragVertically says the drag changes only y. Points are drawn as
 * small squares over the base drawing, and the selected one is highlighted while the chart has
 * focus.
 */
#include "app/EditableScatterChart.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace aurovel {

EditableScatterChart::EditableScatterChart(QWidget* parent) : ScatterChart(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

int EditableScatterChart::selectedIndex() const
{
    // No points gives -1; a selection never set (-1) counts as the first point.
    if (dataPoints().empty()) return -1;
    return model().clampedIndex(mSelected < 0 ? 0 : mSelected);
}

void EditableScatterChart::setSelectedIndex(int index)
{
    // The index goes through clampedIndex, so keyPressEvent passes i - 1 and i + 1 without
    // checking the ends.
    mSelected = model().clampedIndex(index);
    update();
    // Screen readers hear the newly selected point.
    QAccessibleValueChangeEvent event(this, valueText());
    QAccessible::updateAccessibility(&event);
}

QString EditableScatterChart::valueText() const
{
    const int i = selectedIndex();
    if (i < 0) return QObject::tr("No points");
    return QObject::tr("Point %1 of %2: %3")
        .arg(i + 1)
        .arg(static_cast<int>(dataPoints().size()))
        .arg(describePoint(dataPoints()[static_cast<size_t>(i)]));
}

void EditableScatterChart::edited()
{
    update();
    QAccessibleValueChangeEvent event(this, valueText());
    QAccessible::updateAccessibility(&event);
    if (mEditHandler) mEditHandler();
}

void EditableScatterChart::removeAt(int index)
{
    // A removal the model refuses changes neither the selection nor the curve, and nothing is
    // reported.
    if (!mutableModel().removePoint(index)) return;
    // The selection moves to the point before the removed one: removing point 3 selects point 2.
    mSelected = model().clampedIndex(index - 1);
    edited();
}

void EditableScatterChart::drawDataPoints(QPainter& painter) const
{
    ScatterChart::drawDataPoints(painter);
    // Without focus no point is highlighted.
    const int selected = hasFocus() ? selectedIndex() : -1;
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto& points = dataPoints();
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF centre(horizontalPositionOfX(points[i].x), verticalPositionOfY(points[i].y));
        const bool isSelected = static_cast<int>(i) == selected;
        painter.setPen(QPen(isSelected ? palette().color(QPalette::Highlight) : QColor(Qt::black), 1.0));
        painter.setBrush(isSelected ? palette().highlight() : QBrush(Qt::white));
        // A 6 × 6 square centred on the point.
        painter.drawRect(QRectF(centre.x() - 3.0, centre.y() - 3.0, 6.0, 6.0));
    }
}

void EditableScatterChart::mousePressEvent(QMouseEvent* event)
{
    // Only the left button edits; other buttons go to ScatterChart.
    if (event->button() != Qt::LeftButton) {
        ScatterChart::mousePressEvent(event);
        return;
    }
    // The click also gives the chart focus, so the arrow keys then move the clicked point.
    setFocus(Qt::MouseFocusReason);
    const QPointF p = event->position();
    const float h = static_cast<float>(p.x());
    const float v = static_cast<float>(p.y());
    // Below 0 means no point is close to the click: a new point is added at the click, in data
    // coordinates, and is dragged freely from there.
    int i = model().findClosestPoint(h, v);
    if (i < 0) {
        i = mutableModel().addPoint({xOfHorizontalPosition(h), yOfVerticalPosition(v)});
        mDragVertically = false;
        mDragIndex = i;
        mSelected = i;
        edited();
        return;
    }
    mSelected = i;
    // Alt only removes points the model allows to be removed; on any other point an Alt-click
    // starts a normal drag.
    if (model().canRemovePoint(i) && (event->modifiers() & Qt::AltModifier)) {
        removeAt(i);
        return;
    }
    // Points the model does not move horizontally are always dragged vertically only; Shift forces
    // this for any point.
    mDragVertically = !model().movesHorizontally(i) || (event->modifiers() & Qt::ShiftModifier);
    mDragIndex = i;
    update();
}

void EditableScatterChart::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a drag or without the left button held are ignored.
    if (mDragIndex < 0 || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF p = event->position();
    const ChartPoint q{xOfHorizontalPosition(static_cast<float>(p.x())), yOfVerticalPosition(static_cast<float>(p.y()))};
    // When the model reports no change, nothing is repainted or reported. repaint paints at once
    // rather than queueing the update.
    if (mutableModel().movePoint(mDragIndex, q, mDragVertically)) {
        repaint();
        edited();
    }
}

void EditableScatterChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || mDragIndex < 0) return;
    // The end of a drag reports one more edit even if the last move changed nothing.
    mDragIndex = -1;
    edited();
}

void EditableScatterChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPointF p = event->position();
    const int i = model().findClosestPoint(static_cast<float>(p.x()), static_cast<float>(p.y()));
    // A double-click on a removable point removes it; anywhere else it acts as a press, so it can
    // add a point on an empty spot.
    if (model().canRemovePoint(i)) {
        mDragIndex = -1;
        removeAt(i);
        return;
    }
    mousePressEvent(event);
}

void EditableScatterChart::keyPressEvent(QKeyEvent* event)
{
    const int i = selectedIndex();
    // Shift makes one key press ten model steps.
    const int steps = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    auto nudge = [&](int dx, int dy) {
        // Steps are counted by the model's nudgePoint; nothing moves without a selection or when
        // the model refuses.
        if (i >= 0 && mutableModel().nudgePoint(i, dx * steps, dy * steps)) edited();
    };
    switch (event->key()) {
    case Qt::Key_Left: nudge(-1, 0); break;
    case Qt::Key_Right: nudge(1, 0); break;
    case Qt::Key_Up: nudge(0, 1); break;
    case Qt::Key_Down: nudge(0, -1); break;
    case Qt::Key_PageUp: setSelectedIndex(i - 1); break;
    case Qt::Key_PageDown: setSelectedIndex(i + 1); break;
    case Qt::Key_Home: setSelectedIndex(0); break;
    case Qt::Key_End: setSelectedIndex(static_cast<int>(dataPoints().size()) - 1); break;
    case Qt::Key_Delete:
    // With no points, i is -1, and the removal is left to the model to refuse.
    case Qt::Key_Backspace: removeAt(i); break;
    case Qt::Key_Insert: {
        const auto& points = dataPoints();
        if (points.size() < 2 || i < 0) break;
        // a is the start of the gap that gets the new point: the selected point, or the one before
        // it when the last point is selected. With 5 points and point 4 selected, a = 3.
        const int a = std::min(i, static_cast<int>(points.size()) - 2);
        const ChartPoint& p0 = points[static_cast<size_t>(a)];
        const ChartPoint& p1 = points[static_cast<size_t>(a + 1)];
        // Halfway on the screen, so also halfway on a logarithmic axis.
        const float h = (horizontalPositionOfX(p0.x) + horizontalPositionOfX(p1.x)) / 2.0f;
        const float v = (verticalPositionOfY(p0.y) + verticalPositionOfY(p1.y)) / 2.0f;
        // The new point becomes the selected one.
        mSelected = mutableModel().addPoint({xOfHorizontalPosition(h), yOfVerticalPosition(v)});
        edited();
        break;
    }
    // Keys not handled here go to ScatterChart and are not accepted here.
    default: ScatterChart::keyPressEvent(event); return;
    }
    event->accept();
}

void EditableScatterChart::focusInEvent(QFocusEvent* event)
{
    ScatterChart::focusInEvent(event);
    // Repaints so that the selected point's highlight appears or disappears with focus.
    update();
}

void EditableScatterChart::focusOutEvent(QFocusEvent* event)
{
    ScatterChart::focusOutEvent(event);
    update();
}

} // namespace aurovel
