#pragma once
// A column of numbers beside a chart's vertical axis: minimum, minimum + unit,
// ... up to the maximum, each written with a printf-like format ("%3.0f dB"),
// right-aligned, the lowest at the bottom. Beside a chart (setChart) each label
// sits at its value's height on that chart; otherwise the labels spread over the
// legend's own height.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "dialogs/ChartLegendModel.h"

namespace aurovel {

class ScatterChart;

class ChartLegend : public QWidget {
public:
    explicit ChartLegend(QWidget* parent = nullptr);

    void setMinimum(float value);
    void setMaximum(float value);
    void setUnit(float value);
    void setFormat(const QString& format);
    const ChartLegendModel& model() const { return mModel; }
    QStringList labels() const;

    // Follows `chart`, whose y value is a label's value times `valueScale` (a
    // percent legend beside a 0 ... 1 chart has 0.01).
    void setChart(ScatterChart* chart, float valueScale = 1.0f);
    // The label's vertical centre in the legend's coordinates.
    float labelCentre(size_t k) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChartLegendModel mModel;
    QPointer<ScatterChart> mChart;
    float mValueScale = 1.0f;
};

} // namespace aurovel
