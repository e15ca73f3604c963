#pragma once
// A chart whose curve the user edits. Mouse: a click on an empty spot adds a
// point there and drags it; a point is dragged freely between its neighbours
// (vertically only with Shift, and always for the first and last point);
// double-click or Alt-click removes a point (never the first or last).
// Keyboard: the arrow keys move the selected point (Shift: ten steps), Page Up /
// Page Down select the previous / next point, Home / End the first / last,
// Insert adds a point after the selected one, Delete or Backspace removes it.
//
// pointsEdited() is emitted after every change (during a drag at each move, and
// once more when the drag ends); the curve is then dataPoints(), a new list:
// whoever keeps the curve takes it as a whole.
#include "app/ScatterChart.h"

namespace aurovel {

class EditableScatterChart : public ScatterChart {
public:
    explicit EditableScatterChart(QWidget* parent = nullptr);

    // The point the keyboard moves (-1 without points); kept within the points.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    bool isDragging() const { return mDragIndex >= 0; }
    // Ends a drag without a last pointsEdited() (the curve was replaced under it).
    void cancelDrag() { mDragIndex = -1; }

    QString valueText() const override;

    // Called after every edit.
    void setEditHandler(std::function<void()> handler) { mEditHandler = std::move(handler); }

protected:
    void drawDataPoints(QPainter& painter) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void edited();
    void removeAt(int index);

    std::function<void()> mEditHandler;
    int mSelected = -1;
    int mDragIndex = -1;
    bool mDragVertically = false;
};

} // namespace aurovel
