/*
 * Puts the labels of a ChartLegendModel on screen. Each setter hands its value to the model, then
 * calls updateGeometry (the widest label sets the width) and update. Painting asks labelCentre for
 * each label's height. With a followed chart, that height is the chart's vertical position for the
 * label's value times mValueScale, mapped into the legend's coordinates. Without one, the model
 * spreads the labels over the legend's own height. A geometry listener on the followed chart
 * repaints the legend, so the labels move when the chart does.
 */
#include "app/ChartLegend.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ScatterChart.h"

namespace aurovel {

ChartLegend::ChartLegend(QWidget* parent) : QWidget(parent)
{
    // Width comes from sizeHint (the widest label); height stretches with the chart beside it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ChartLegend::setMinimum(float value)
{
    mModel.setMinimum(value);
    // The label texts can change here, and the width in sizeHint depends on them.
    updateGeometry();
    update();
}

void ChartLegend::setMaximum(float value)
{
    mModel.setMaximum(value);
    updateGeometry();
    update();
}

void ChartLegend::setUnit(float value)
{
    mModel.setUnit(value);
    updateGeometry();
    update();
}

void ChartLegend::setFormat(const QString& format)
{
    mModel.setFormat(format.toStdString());
    updateGeometry();
    update();
}

QStringList ChartLegend::labels() const
{
    QStringList result;
    for (const std::string& label : mModel.labels()) result << QString::fromStdString(label);
    return result;
}

void ChartLegend::setChart(ScatterChart* chart, float valueScale)
{
    mChart = chart;
    // A NaN or infinite scale becomes 1, so label positions never become NaN.
    mValueScale = std::isfinite(valueScale) ? valueScale : 1.0f;
    if (chart) {
        // Both pointers are guarded: the listener can outlive the legend or the chart. Once
        // another chart is followed, the mChart == followed test makes a listener added for an
        // earlier chart do nothing.
        QPointer<ChartLegend> self(this);
        QPointer<ScatterChart> followed(chart);
        chart->addGeometryListener([self, followed] {
            if (self && self->mChart == followed) self->update();
        });
    }
    update();
}

float ChartLegend::labelCentre(size_t k) const
{
    const std::vector<float> values = mModel.values();
    // An index past the labels gives 0, the top edge.
    if (k >= values.size()) return 0.0f;
    if (mChart) {
        // The chart is asked at the label's value times the scale: with scale 0.01, the label 50
        // is placed where the chart draws y = 0.5.
        const float chartY = mChart->verticalPositionOfY(values[k] * mValueScale);
        // Going through global coordinates works wherever the chart sits relative to the legend.
        return static_cast<float>(mapFromGlobal(mChart->mapToGlobal(QPointF(0.0, chartY))).y());
    }
    const float height = static_cast<float>(this->height());
    // The model gives the label's bottom edge; half a label height up is its centre.
    return mModel.labelBottom(k, height) - ChartLegendModel::kLabelHeight / 2.0f;
}

QSize ChartLegend::sizeHint() const
{
    int widest = 0;
    for (const QString& label : labels()) widest = std::max(widest, fontMetrics().horizontalAdvance(label));
    return QSize(widest + 6, 120);
}

QSize ChartLegend::minimumSizeHint() const
{
    return QSize(sizeHint().width(), 40);
}

void ChartLegend::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = this->font();
    // One point smaller than the widget's font, but never below 7 points.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.0));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const QStringList texts = labels();
    const int lineHeight = QFontMetrics(font).height();
    for (qsizetype k = 0; k < texts.size(); ++k) {
        const float centre = labelCentre(static_cast<size_t>(k));
        // A box one line high, centred on the label's height; it ends 2 px short of the right
        // edge.
        const QRectF box(0, centre - lineHeight / 2.0, width() - 2, lineHeight);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, texts[k]);
    }
}

} // namespace aurovel
