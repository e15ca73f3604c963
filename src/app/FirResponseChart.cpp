/*
 * Draws a cutoff effect's frequency response next to a dB legend. The constructor lays out the
 * legend and chart and starts a 100 ms timer whose ticks call refresh(). refresh() compares the
 * effect's current parameter snapshot and sample rate with the ones last drawn. Only when one of
 * them differs does it reset the x range and recompute the points from the coefficients designed
 * at that rate.
 */
#include "app/FirResponseChart.h"

#include <QHBoxLayout>
#include <cmath>

#include "dialogs/ResponseCurve.h"
#include "filters/CutoffFilter.h"

namespace aurovel {

namespace {
// Used when the filter reports no usable rate.
constexpr double kRateWithoutSource = 44100.0;
}

FirResponseChart::FirResponseChart(Filter& filter, QWidget* parent)
    : QWidget(parent), mFilter(filter), mChart(new ScatterChart(this)), mLegend(new ChartLegend(this))
{
    mChart->setMarginWidth(8.0f);
    mChart->setYAxis({-96.0f, 6.0f, 12.0f, 6.0f, false});
    mChart->setXLabels({{50.0f, QObject::tr("50 Hz")}, {100.0f, QObject::tr("100 Hz")}, {500.0f, QObject::tr("500 Hz")},
                        {1000.0f, QObject::tr("1 kHz")}, {5000.0f, QObject::tr("5 kHz")}, {10000.0f, QObject::tr("10 kHz")}});
    mChart->setPointDescriber([](const ChartPoint& p) {
        return QObject::tr("%1 Hz, %2 dB").arg(QString::number(p.x, 'f', 0), QString::number(p.y, 'f', 1));
    });
    mChart->setAccessibleName(QObject::tr("Frequency response"));
    mLegend->setChart(mChart);
    mLegend->setMinimum(-96.0f);
    mLegend->setMaximum(0.0f);
    mLegend->setUnit(12.0f);
    mLegend->setFormat(QStringLiteral("%3.0f dB"));
    mLegend->setAccessibleName(QObject::tr("Level scale"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(mLegend);
    layout->addWidget(mChart, 1);

    mWatch.setInterval(100);
    connect(&mWatch, &QTimer::timeout, this, [this] { refresh(); });
    mWatch.start();
    refresh();
}

double FirResponseChart::sampleRate() const
{
    const double rate = mFilter.sampleRate();
    // NaN, infinite, zero or negative rates fall back to 44100, so the axis always ends at a
    // positive Nyquist frequency, 22050 Hz in that case.
    return std::isfinite(rate) && rate > 0.0 ? rate : kRateWithoutSource;
}

void FirResponseChart::refresh()
{
    // When the effect is not a CutoffFilter, the chart gets an empty point list and no
    // coefficients are designed.
    const auto* cutoff = dynamic_cast<const CutoffFilter*>(&mFilter);
    const double rate = sampleRate();
    std::shared_ptr<const ParameterValues> values = mFilter.parameterValues();
    // The shared pointers are compared, not the settings inside them, so a new values object with
    // equal settings still redraws. mShownRate starts at 0 and sampleRate() never returns 0, so
    // the first call always draws.
    if (values == mShown && rate == mShownRate) return;
    mShown = values;
    mShownRate = rate;
    // The log axis runs from 20 Hz to Nyquist, for example 24000 Hz at a rate of 48000.
    mChart->setXAxis({20.0f, static_cast<float>(rate / 2.0), 0.0f, 0.0f, true});
    // At most ResponseCurve::kDefaultMaxPoints bins, so that even thousands of
    // taps redraw at once.
    mChart->setDataPoints(cutoff ? ResponseCurve::points(cutoff->designCoefficients(rate), rate)
                                 : std::vector<ChartPoint>());
}

} // namespace aurovel
