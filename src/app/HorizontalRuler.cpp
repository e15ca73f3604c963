/*
 * Paints a fixed-height time ruler for a waveform view. It draws a vertical gradient, a line at
 * each marker, a bottom rule, then major ticks with subdivisions and labels. RulerScale computes
 * these from the view's geometry resized to the ruler. Markers and ticks are drawn only where they
 * meet the dirty rectangle, while label positions are laid out over all ticks and the full width.
 */
#include "app/HorizontalRuler.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <vector>

#include "app/AppColors.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
#include "values/AudioMarker.h"
#include "view/RulerScale.h"

namespace aurovel {

HorizontalRuler::HorizontalRuler(WaveformView* view, QWidget* parent) : QWidget(parent), mView(view)
{
    setFixedHeight(22);
    // Opaque, because every paint fills the whole dirty rectangle with the gradient first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HorizontalRuler::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect r = event->rect();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(250, 250, 250));
    gradient.setColorAt(1, QColor(214, 214, 214));
    painter.fillRect(r, gradient);

    // The ruler sits over the view with the same left edge, so x means the same time.
    ViewGeometry g = mView->geometry();
    // Keeps the view's zoom and origin but takes the ruler's own size, so the scale is computed
    // for this strip.
    g.setSize(width(), height());
    const double h = height();

    const auto markers = mView->controller()->document().markers();
    if (markers) {
        painter.setPen(QPen(AppColors::color("color.marker"), 1.0));
        for (const auto& marker : *markers) {
            // Dividing the sample position by the zoom gives pixels from the start of the sound,
            // and subtracting the origin makes x relative to the left edge. For example, position
            // 44100 at zoom 100 with origin 300 gives x 141.
            const double x = static_cast<double>(marker->position()) / g.zoom() - g.originX();
            // One pixel of slack on each side catches lines on the edge of the dirty area. The
            // +0.5 centres each 1-pixel line on a pixel column.
            if (x >= r.left() - 1 && x <= r.right() + 2) painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
        }
    }
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawLine(QPointF(r.left(), h - 0.5), QPointF(r.right() + 1, h - 0.5));

    const RulerScale scale = RulerScale::forView(mView->rulerUnits(), g);
    QFont labelFont = font();
    // Labels use 80 % of the widget's font size but never go below 6 points.
    labelFont.setPointSizeF(std::max(6.0, labelFont.pointSizeF() * 0.8));
    painter.setFont(labelFont);
    painter.setPen(QPen(Qt::black, 0.33));
    const QFontMetricsF metrics(labelFont);
    std::vector<double> tickX, labelWidth;
    for (const RulerTick& tick : scale.ticks) {
        tickX.push_back(tick.left - g.originX());
        labelWidth.push_back(metrics.horizontalAdvance(QString::fromStdString(tick.label)));
    }
    // Positions are computed from every tick and the whole width. A NaN entry means that label is
    // not drawn.
    const std::vector<double> labelX = RulerScale::labelPositions(tickX, labelWidth, width());
    for (size_t t = 0; t < scale.ticks.size(); ++t) {
        const double left = tickX[t];
        // A tick is skipped when the span from its left edge to one scale width further misses the
        // dirty rectangle.
        if (left > r.right() + 1 || left + scale.width < r.left() - 1) continue;
        painter.drawLine(QPointF(left, 0), QPointF(left, h));
        for (int i = 1; i < scale.divisions; ++i) {
            const double x = left + i * scale.width / scale.divisions;
            // Subdivisions rise from the bottom: half-ticks reach half the height, the others a
            // quarter.
            const double reach = RulerScale::isHalfTick(i, scale.divisions) ? h / 2 : h / 4;
            painter.drawLine(QPointF(x, h), QPointF(x, h - reach));
        }
    }
    for (size_t t = 0; t < scale.ticks.size(); ++t) {
        if (std::isnan(labelX[t])) continue;
        painter.drawText(QPointF(labelX[t], h - 8), QString::fromStdString(scale.ticks[t].label));
    }
}

} // namespace aurovel
