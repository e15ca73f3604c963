/*
 * Sets up the graphic equaliser's curve editor. It uses a log frequency axis from 20 Hz to 25 kHz
 * with labelled points, a -60 to +24 dB level axis with a matching dB legend, and spoken point
 * descriptions. Given any other effect, it disables itself and skips refresh().
 */
#include "app/GraphicEqualizerCurve.h"

#include "filters/GraphicEqualizer.h"

namespace aurovel {

GraphicEqualizerCurve::GraphicEqualizerCurve(Filter& filter, QWidget* parent)
    : EffectCurveEditor(filter, GraphicEqualizer::kDataPoints, parent)
{
    chart()->setXAxis({20.0f, 25000.0f, 0.0f, 0.0f, true});
    chart()->setYAxis({-60.0f, 24.0f, 12.0f, 3.0f, false});
    chart()->setXLabels({{50.0f, QObject::tr("50 Hz")}, {100.0f, QObject::tr("100 Hz")}, {500.0f, QObject::tr("500 Hz")},
                         {1000.0f, QObject::tr("1 kHz")}, {5000.0f, QObject::tr("5 kHz")}, {10000.0f, QObject::tr("10 kHz")}});
    chart()->setPointDescriber([](const ChartPoint& p) {
        // For example, a point at 1000 Hz and -3.5 dB reads "1000 Hz, -3.5 dB"; the frequency is
        // rounded to whole hertz.
        return QObject::tr("%1 Hz, %2 dB").arg(QString::number(p.x, 'f', 0), QString::number(p.y, 'f', 1));
    });
    chart()->setAccessibleName(QObject::tr("Equaliser curve"));
    // The legend range repeats the y axis limits, so its 12 dB steps line up with the major grid.
    legend()->setMinimum(-60.0f);
    legend()->setMaximum(24.0f);
    legend()->setUnit(12.0f);
    legend()->setFormat(QStringLiteral("%3.0f dB"));
    legend()->setAccessibleName(QObject::tr("Level scale"));
    if (!dynamic_cast<GraphicEqualizer*>(&filter)) {
        setEnabled(false);
        return;
    }
    refresh();
}

void GraphicEqualizerCurve::resetCurve()
{
    // For any other effect type the reset does nothing.
    if (auto* eq = dynamic_cast<GraphicEqualizer*>(&filter())) eq->resetEnvelope();
}

} // namespace aurovel
