/*
 * Shows the whole sound as a strip, with a box over the span the main view shows. Left-drag and
 * the wheel move the box through OverviewBox, repaint, and post selectionDidChange so the window
 * scrolls the main view; the window answers through setBox.
 */
#include "app/OverviewView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "app/AppColors.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

OverviewView::OverviewView(SoundController* controller, QWidget* parent) : WaveformView(controller, parent)
{
    // No margin, so times map across the strip's full width.
    mGeometry.setMargin(0.0);
    setFocusPolicy(Qt::NoFocus);
}

void OverviewView::setBox(const OverviewBox& box)
{
    // The window answers a drag by framing the main view again: the box moves,
    // but the point the pointer holds stays grabbed.
    mBox.setRange(box.start(), box.end());
    update();
}

void OverviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    mPressed = true;
    mBox.press(event->position().x(), mGeometry);
    update();
    postSelectionDidChange();
}

void OverviewView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only after a left press; releasing any button ends the drag.
    if (!mPressed) return;
    mBox.drag(event->position().x(), mGeometry);
    update();
    postSelectionDidChange();
}

void OverviewView::mouseReleaseEvent(QMouseEvent*)
{
    mPressed = false;
}

void OverviewView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // One wheel notch of 120 gives 120 / 120 * 3.0 = 3.0. A horizontal delta is used whenever it
    // is non-zero, otherwise the vertical one.
    const double d = (delta.x() != 0 ? delta.x() : delta.y()) / 120.0 * 3.0;
    mBox.wheel(d, mGeometry);
    update();
    postSelectionDidChange();
    event->accept();
}

void OverviewView::keyPressEvent(QKeyEvent* event)
{
    // Goes straight to QWidget, bypassing the waveform view's own key handling.
    QWidget::keyPressEvent(event);
}

void OverviewView::drawSelection(QPainter& painter, const QRect&)
{
    QColor color = AppColors::color("color.viewBox");
    color.setAlphaF(isActive() ? 0.8f : 0.25f);
    // Clamping draws a box that runs past either end at the strip's edge; the 1-pixel inset keeps
    // the 2-pixel pen inside the strip.
    const double x1 = std::max(-2.0, mGeometry.viewXAtTime(mBox.start()));
    const double x2 = std::min(static_cast<double>(width()) - 1.0, mGeometry.viewXAtTime(mBox.end()));
    painter.setPen(QPen(color, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(x1 + 1.0, 1.0, std::max(0.0, x2 - x1 - 1.0), height() - 2.0));
}

} // namespace aurovel
