/*
 * Draws a two-channel level meter, taking every piece of geometry (bars, hold marker, ruler, dirty
 * areas) from LevelMeter and only converting rectangles and painting here. The peak and hold
 * setters turn a linear scalar into decibels and store it in the channel's member. Before storing,
 * they ask LevelMeter which slice changed, so only that region is repainted. paintEvent draws the
 * right bar, then the left, each followed by its hold marker when LevelMeter shows it, and the
 * ruler last, all clipped to the event rectangle. The accessible description follows the two peak
 * levels, not the hold values.
 */
#include "app/LedBar.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace aurovel {

namespace {
// Field-by-field copies in both directions, so LevelMeter works without Qt types.
MeterRect meterRect(const QRectF& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}
QRectF qtRect(const MeterRect& r)
{
    return {r.x, r.y, r.w, r.h};
}
// Text for the accessible description; a non-finite level, such as the initial minus infinity,
// reads "silence" instead of going through holdLabel.
QString decibelText(float db)
{
    if (!std::isfinite(db)) return QStringLiteral("silence");
    return QString::fromStdString(LevelMeter::holdLabel(db)) + QStringLiteral(" dB");
}
} // namespace

// The description is set at once, so before any level arrives it reads "silence" for both
// channels, from the infinite defaults.
LedBar::LedBar(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Input levels"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateAccessibleValue();
}

// Three quarters of the widget font, floored at 6 points: a 10 pt font gives 7.5 pt, and a 7 pt
// font gives 6 rather than 5.25.
QFont LedBar::labelFont() const
{
    QFont f = font();
    f.setPointSizeF(std::max(6.0, f.pointSizeF() * 0.75));
    return f;
}

// Two bar rows, each at least 18 pixels or the label height plus 4, plus the ruler. With a
// 13-pixel label each row is 18 pixels and the height is 36 plus kRulerHeight.
QSize LedBar::sizeHint() const
{
    const int label = QFontMetrics(labelFont()).height();
    return {320, 2 * std::max(18, label + 4) + static_cast<int>(LevelMeter::kRulerHeight)};
}

// Only the width may shrink; the height matches sizeHint, as the vertical size policy is fixed.
QSize LedBar::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

// Recomputed from the current widget rect on each call, so it follows resizes without cached
// state.
QRectF LedBar::leftLevelsRect() const
{
    return qtRect(LevelMeter::leftLevelsRect(meterRect(QRectF(rect()))));
}

QRectF LedBar::rightLevelsRect() const
{
    return qtRect(LevelMeter::rightLevelsRect(meterRect(QRectF(rect()))));
}

void LedBar::setUseColor(bool useColor)
{
    if (mUseColor == useColor) return;
    mUseColor = useColor;
    update();
}

// Shared by both peak setters; `decibels` is the channel's member. An unchanged level returns
// early, so repeated meter feeds cause no repaint. barDirtyRect is asked while the old value is
// still stored, and a zero-width result schedules no update. The accessible text is refreshed only
// on a real change.
void LedBar::setPeak(float scalar, float& decibels, const QRectF& bar)
{
    const float db = LevelMeter::decibelsWithScalar(scalar);
    if (db == decibels) return;
    const MeterRect dirty = mMeter.barDirtyRect(meterRect(bar), decibels, db);
    decibels = db;
    if (dirty.w > 0.0) update(qtRect(dirty).toAlignedRect());
    updateAccessibleValue();
}

// The marker's old and new positions are both invalidated before the member changes, so the old
// marker and label get erased and the new ones drawn.
void LedBar::setHold(float scalar, float& decibels, const QRectF& bar)
{
    const float db = LevelMeter::decibelsWithScalar(scalar);
    if (db == decibels) return;
    const MeterRect b = meterRect(bar);
    update(qtRect(mMeter.holdDirtyRect(b, decibels)).toAlignedRect());
    update(qtRect(mMeter.holdDirtyRect(b, db)).toAlignedRect());
    decibels = db;
}

void LedBar::setLeftPeakScalar(float scalar) { setPeak(scalar, mLeftPeakDecibels, leftLevelsRect()); }
void LedBar::setRightPeakScalar(float scalar) { setPeak(scalar, mRightPeakDecibels, rightLevelsRect()); }
void LedBar::setLeftPeakHoldScalar(float scalar) { setHold(scalar, mLeftPeakHold, leftLevelsRect()); }
void LedBar::setRightPeakHoldScalar(float scalar) { setHold(scalar, mRightPeakHold, rightLevelsRect()); }

void LedBar::updateAccessibleValue()
{
    setAccessibleDescription(tr("Left %1, right %2").arg(decibelText(mLeftPeakDecibels), decibelText(mRightPeakDecibels)));
}

void LedBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Keeps the narrow updates requested by setPeak and setHold from repainting anything outside
    // their slice.
    painter.setClipRect(event->rect());
    const QRectF left = leftLevelsRect();
    const QRectF right = rightLevelsRect();
    drawBar(painter, right, mRightPeakDecibels);
    if (mMeter.showsHold(mRightPeakHold)) drawPeakHold(painter, right, mRightPeakHold);
    drawBar(painter, left, mLeftPeakDecibels);
    if (mMeter.showsHold(mLeftPeakHold)) drawPeakHold(painter, left, mLeftPeakHold);
    drawRuler(painter, qtRect(LevelMeter::rulerRect(meterRect(QRectF(rect())))));
}

void LedBar::drawBar(QPainter& painter, const QRectF& rect, float decibels)
{
    // A collapsed rect, as in a very small widget, draws nothing, not even the outline.
    if (rect.height() <= 0.0 || rect.width() <= 0.0) return;
    if (mUseColor) {
        // The colours of a fully lit bar: green, yellow towards -12 dB, red at the top.
        QLinearGradient levels(rect.topLeft(), rect.topRight());
        levels.setColorAt(0.0, QColor(0, 170, 40));
        levels.setColorAt(0.7, QColor(120, 210, 0));
        levels.setColorAt(0.8, QColor(240, 220, 0));
        levels.setColorAt(0.92, QColor(250, 140, 0));
        levels.setColorAt(1.0, QColor(230, 20, 20));
        // The width is rounded up so the gradient also covers a fractional last pixel column.
        painter.fillRect(QRectF(rect.x(), rect.y(), std::ceil(rect.width()), rect.height()), levels);
    } else {
        painter.fillRect(rect, QColor(128, 128, 128));
    }
    // The lit length in pixels; on a 200-pixel bar with p = 150, the veil covers the last 50
    // pixels.
    const double p = mMeter.litWidth(rect.width(), decibels);
    // The unlit part is veiled; the lit part gets a rounded shading.
    painter.fillRect(QRectF(rect.x() + p, rect.y(), rect.width() - p, rect.height()), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.875f));
    // Shading needs at least one whole lit pixel, and its width is floored so it never spills over
    // the veiled part.
    if (p >= 1.0) {
        QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
        shade.setColorAt(0.0, QColor(255, 255, 255, 90));
        shade.setColorAt(0.45, QColor(255, 255, 255, 0));
        shade.setColorAt(1.0, QColor(0, 0, 0, 70));
        painter.fillRect(QRectF(rect.x(), rect.y(), std::floor(p), rect.height()), shade);
    }
    painter.setPen(QPen(Qt::black, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
}

// A hairline at holdX spans the bar, and the label goes where holdLabelX puts it, given the
// label's measured width.
void LedBar::drawPeakHold(QPainter& painter, const QRectF& rect, float decibels)
{
    const double x = mMeter.holdX(meterRect(rect), decibels);
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
    const QString label = QString::fromStdString(LevelMeter::holdLabel(decibels));
    painter.setFont(labelFont());
    const QFontMetricsF metrics(painter.font());
    const double labelX = mMeter.holdLabelX(meterRect(rect), decibels, metrics.horizontalAdvance(label));
    // One extra pixel keeps a fractional advance from clipping the last glyph.
    painter.drawText(QRectF(labelX, rect.y(), metrics.horizontalAdvance(label) + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

// Each tick from LevelMeter gets a line inset 2 pixels at top and bottom, with its label beside
// it.
void LedBar::drawRuler(QPainter& painter, const QRectF& rect)
{
    painter.setFont(labelFont());
    const QColor ink = palette().color(QPalette::WindowText);
    const QFontMetricsF metrics(painter.font());
    for (const RulerTick& tick : mMeter.rulerTicks(meterRect(rect))) {
        painter.setPen(QPen(ink, 0.5));
        painter.drawLine(QPointF(tick.x, rect.y() + 2), QPointF(tick.x, rect.y() + rect.height() - 2));
        const QString label = QString::fromStdString(tick.label);
        const double width = metrics.horizontalAdvance(label);
        // The 0 dB label at the right end sits left of its tick so that it is not cut off.
        const double x = tick.x + 2 + width > rect.right() ? tick.x - 2 - width : tick.x + 2;
        painter.drawText(QRectF(x, rect.y(), width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

} // namespace aurovel
