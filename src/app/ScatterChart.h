#pragma once
// A chart of (x, y) points drawn as a polyline over a grid, each axis linear or
// logarithmic; read-only (the filter response, the spectrum). The numbers (the
// mapping, the grid) come from ChartModel; this view draws them. Optional labels
// under the plot area name values of the x axis ("1 kHz").
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "dialogs/ChartModel.h"

namespace aurovel {

class ScatterChart : public QWidget {
public:
    // Describes one point for screen readers ("1000 Hz, -12.0 dB").
    using PointDescriber = std::function<QString(const ChartPoint&)>;

    explicit ScatterChart(QWidget* parent = nullptr);

    const ChartModel& model() const { return mModel; }

    // Setters do not copy what they are not given; they schedule a redraw.
    void setDataPoints(std::vector<ChartPoint> points);
    const std::vector<ChartPoint>& dataPoints() const { return mModel.points(); }
    void setXAxis(const ChartAxis& axis);
    void setYAxis(const ChartAxis& axis);
    void setLineWidth(float width);
    float lineWidth() const { return mLineWidth; }
    void setMarginWidth(float margin);
    float marginWidth() const { return mModel.marginWidth(); }
    // Labels drawn centred under the plot area at their x values.
    void setXLabels(std::vector<std::pair<float, QString>> labels);
    void setPointDescriber(PointDescriber describer) { mDescriber = std::move(describer); }

    // View coordinates of the widget (origin top left).
    float horizontalPositionOfX(float x) const { return mModel.horizontalPositionOfX(x); }
    float verticalPositionOfY(float y) const { return mModel.verticalPositionOfY(y); }
    float xOfHorizontalPosition(float h) const { return mModel.xOfHorizontalPosition(h); }
    float yOfVerticalPosition(float v) const { return mModel.yOfVerticalPosition(v); }

    // What the chart shows, for screen readers.
    virtual QString valueText() const;
    QString describePoint(const ChartPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Called when the chart's size or axes change (a legend beside it follows).
    void addGeometryListener(std::function<void()> listener) { mGeometryListeners.push_back(std::move(listener)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void drawGrid(QPainter& painter) const;
    virtual void drawDataPoints(QPainter& painter) const;
    ChartModel& mutableModel() { return mModel; }

private:
    int labelStripHeight() const;
    void updateViewSize();

    ChartModel mModel;
    float mLineWidth = 2.0f;
    std::vector<std::pair<float, QString>> mXLabels;
    PointDescriber mDescriber;
    std::vector<std::function<void()>> mGeometryListeners;
    void geometryChanged() const;
};

// Makes charts known to screen readers (role Chart, value valueText()). Called
// by every chart's constructor; later calls do nothing.
void installChartAccessibility();

} // namespace aurovel
