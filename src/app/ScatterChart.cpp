/*
 * A QWidget that paints a ChartModel: a white plot area with a border, the model's grid lines, the
 * points joined as one antialiased polyline clipped near the plot area, and optional x labels in a
 * strip below. Setters hand their values to the model and schedule a repaint. Those that move the
 * geometry also call the geometry listeners. Screen readers reach the chart through a QAccessible
 * factory that reports role Chart and uses valueText() as the value.
 */
#include "app/ScatterChart.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace aurovel {

namespace {

class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(ScatterChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        // The accessible value is valueText(), which subclasses may override.
        return static_cast<ScatterChart*>(widget())->valueText();
    }
};

// Returns null for anything that is not a ScatterChart, leaving those objects to Qt's other
// factories.
QAccessibleInterface* chartFactory(const QString& className, QObject* object)
{
    // The charts carry no meta-object of their own: they are asked for as QWidget.
    if (!object || className != QLatin1String("QWidget")) return nullptr;
    // dynamic_cast also accepts subclasses of ScatterChart.
    if (auto* chart = dynamic_cast<ScatterChart*>(object)) return new ChartAccessible(chart);
    return nullptr;
}

} // namespace

void installChartAccessibility()
{
    // A function-local flag, so installFactory runs for the first chart only.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(chartFactory);
}

ScatterChart::ScatterChart(QWidget* parent) : QWidget(parent)
{
    installChartAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent fills every pixel of the widget itself, so Qt does not need to erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Gives the model a view size before the first resize event arrives.
    updateViewSize();
}

void ScatterChart::geometryChanged() const
{
    for (const auto& listener : mGeometryListeners) listener();
}

void ScatterChart::setDataPoints(std::vector<ChartPoint> points)
{
    mModel.setPoints(std::move(points));
    update();
}

void ScatterChart::setXAxis(const ChartAxis& axis)
{
    mModel.setXAxis(axis);
    update();
    // An axis change moves the mapping and the grid, so the geometry listeners hear of it.
    geometryChanged();
}

void ScatterChart::setYAxis(const ChartAxis& axis)
{
    mModel.setYAxis(axis);
    update();
    geometryChanged();
}

void ScatterChart::setLineWidth(float width)
{
    // Zero, negative, NaN or infinite widths fall back to 1.
    mLineWidth = std::isfinite(width) && width > 0.0f ? width : 1.0f;
    update();
}

void ScatterChart::setMarginWidth(float margin)
{
    // Negative, NaN or infinite margins fall back to 6; zero is allowed.
    mModel.setMarginWidth(std::isfinite(margin) && margin >= 0.0f ? margin : 6.0f);
    update();
    geometryChanged();
}

void ScatterChart::setXLabels(std::vector<std::pair<float, QString>> labels)
{
    mXLabels = std::move(labels);
    // Labels change the strip height, so the plot size, the size hints and the listeners all
    // follow.
    updateViewSize();
    updateGeometry();
    update();
    geometryChanged();
}

int ScatterChart::labelStripHeight() const
{
    // One text line plus 2 pixels, so a 14-pixel font gives 16. Without labels there is no strip.
    return mXLabels.empty() ? 0 : fontMetrics().height() + 2;
}

void ScatterChart::updateViewSize()
{
    // The model's view leaves out the label strip: a 216-pixel-high widget with a 16-pixel strip
    // gives a 200-pixel view.
    mModel.setViewSize(static_cast<float>(width()), static_cast<float>(height() - labelStripHeight()));
}

void ScatterChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateViewSize();
    geometryChanged();
}

QSize ScatterChart::sizeHint() const
{
    // The hints grow by the strip, so the plot itself keeps 200 pixels of height, or at least 90.
    return QSize(360, 200 + labelStripHeight());
}

QSize ScatterChart::minimumSizeHint() const
{
    return QSize(160, 90 + labelStripHeight());
}

QString ScatterChart::describePoint(const ChartPoint& point) const
{
    // Without a describer, both coordinates are shown with 4 significant digits: (1000.25, -12)
    // reads "1000, -12".
    if (mDescriber) return mDescriber(point);
    return QStringLiteral("%1, %2").arg(QString::number(point.x, 'g', 4), QString::number(point.y, 'g', 4));
}

QString ScatterChart::valueText() const
{
    const auto& points = dataPoints();
    // Three forms: no points, a single point described in full, or the count with the first and
    // last points.
    if (points.empty()) return QObject::tr("No points");
    if (points.size() == 1) return QObject::tr("1 point: %1").arg(describePoint(points.front()));
    return QObject::tr("%1 points from %2 to %3")
        .arg(static_cast<qulonglong>(points.size()))
        .arg(describePoint(points.front()), describePoint(points.back()));
}

void ScatterChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int plotBottom = height() - labelStripHeight();
    // The whole widget, label strip included, gets the window colour first, because it is opaque.
    painter.fillRect(rect(), palette().window());
    const QRectF area(0, 0, width(), plotBottom);
    painter.fillRect(area, Qt::white);
    painter.setPen(QPen(Qt::black, 0.75));
    // Inset by half the 0.75 pen width, so the border line falls inside the plot area.
    painter.drawRect(area.adjusted(0.375, 0.375, -0.375, -0.375));

    drawGrid(painter);
    painter.save();
    const float m = mModel.marginWidth();
    // The plot area, and room for a line's width or a point's mark around it.
    const float room = std::max(mLineWidth, 4.0f);
    // room is the larger of the line width and 4. With the default width of 2, drawing may spill 4
    // pixels past the plot area on each side.
    painter.setClipRect(QRectF(m, m, mModel.plotWidth(), mModel.plotHeight()).adjusted(-room, -room, room, room));
    painter.setRenderHint(QPainter::Antialiasing);
    drawDataPoints(painter);
    // restore() drops the clip and the antialiasing before the labels are drawn.
    painter.restore();

    if (!mXLabels.empty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics = fontMetrics();
        for (const auto& [x, text] : mXLabels) {
            const float centre = mModel.horizontalPositionOfX(x);
            const int w = metrics.horizontalAdvance(text);
            // Each label is centred on its x value and may run past the widget's edges. A centre
            // of 100 and a text 30 wide give a box starting at 85.
            const QRect box(static_cast<int>(std::lround(centre - w / 2.0f)), plotBottom + 1, w, metrics.height());
            painter.drawText(box, Qt::AlignCenter, text);
        }
    }
}

void ScatterChart::drawGrid(QPainter& painter) const
{
    const float w = mModel.viewWidth();
    const float h = mModel.viewHeight();
    for (const ChartGridLine& line : mModel.verticalGridLines()) {
        painter.setPen(QPen(Qt::black, line.width));
        // Vertical lines keep 1 pixel from the view's top and bottom edges, as horizontal lines do
        // from its sides.
        painter.drawLine(QPointF(line.position, h - 1.0f), QPointF(line.position, 1.0f));
    }
    for (const ChartGridLine& line : mModel.horizontalGridLines()) {
        painter.setPen(QPen(Qt::black, line.width));
        painter.drawLine(QPointF(1.0f, line.position), QPointF(w - 1.0f, line.position));
    }
}

void ScatterChart::drawDataPoints(QPainter& painter) const
{
    const auto& points = dataPoints();
    if (points.empty()) return;
    // Positions are not clamped to the plot area (the clip hides what lies
    // outside), only kept within what the painter can draw.
    auto position = [&](const ChartPoint& p) {
        return QPointF(std::clamp(horizontalPositionOfX(p.x), -1.0e5f, 1.0e5f),
                       std::clamp(verticalPositionOfY(p.y), -1.0e5f, 1.0e5f));
    };
    QPainterPath path;
    path.moveTo(position(points.front()));
    // All points go into one path in the given order, so points out of x order draw lines back and
    // forth.
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(position(points[i]));
    // Round caps and joins soften the ends and corners of the polyline.
    painter.setPen(QPen(Qt::black, mLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace aurovel
