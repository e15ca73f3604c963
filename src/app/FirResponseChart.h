#pragma once
// The frequency response of a low-pass or high-pass effect, drawn from the taps
// its current settings design: level in dB over a logarithmic frequency axis up
// to half the sample rate (the selection's, else 44100 Hz), with a dB legend and
// frequency labels; with many taps a selection of the bins (ResponseCurve). It follows the effect's settings: refresh() redraws at once
// after a change, and a light timer notices changes made elsewhere. The effect
// must outlive the chart. Given another effect, the chart stays empty.
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/ChartLegend.h"
#include "app/ScatterChart.h"
#include "filters/ParameterValue.h"

namespace aurovel {

class Filter;

class FirResponseChart : public QWidget {
public:
    explicit FirResponseChart(Filter& filter, QWidget* parent = nullptr);

    ScatterChart* chart() const { return mChart; }
    ChartLegend* legend() const { return mLegend; }
    // The rate the response is drawn at.
    double sampleRate() const;

public:
    // Recomputes the curve when the effect's settings changed since last drawn.
    void refresh();

private:
    Filter& mFilter;
    ScatterChart* mChart;
    ChartLegend* mLegend;
    QTimer mWatch;
    std::shared_ptr<const ParameterValues> mShown;
    double mShownRate = 0.0;
};

} // namespace aurovel
