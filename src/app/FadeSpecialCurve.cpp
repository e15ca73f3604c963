/*
 * Sets up the special fade's envelope editor as a unit square with quarter and eighth grid steps,
 * a percent legend and spoken point descriptions. When given any other effect it disables itself
 * and never loads data.
 */
#include "app/FadeSpecialCurve.h"

#include "filters/FadeSpecial.h"

namespace aurovel {

FadeSpecialCurve::FadeSpecialCurve(Filter& filter, QWidget* parent)
    : EffectCurveEditor(filter, FadeSpecial::kDataPoints, parent)
{
    chart()->setXAxis({0.0f, 1.0f, 0.25f, 0.125f, false});
    chart()->setYAxis({0.0f, 1.0f, 0.25f, 0.125f, false});
    // Points are fractions, so x 0.5 and y 0.25 read as "at 50.0 % of the selection, gain 25.0 %".
    chart()->setPointDescriber([](const ChartPoint& p) {
        return QObject::tr("at %1 % of the selection, gain %2 %")
            .arg(QString::number(p.x * 100.0f, 'f', 1), QString::number(p.y * 100.0f, 'f', 1));
    });
    chart()->setAccessibleName(QObject::tr("Fade envelope"));
    legend()->setChart(chart(), 0.01f);
    legend()->setMinimum(0.0f);
    legend()->setMaximum(100.0f);
    legend()->setUnit(25.0f);
    legend()->setFormat(QStringLiteral("%3.0f %%"));
    legend()->setAccessibleName(QObject::tr("Gain scale"));
    // The axes and legend are configured first, so a disabled editor still shows its frame;
    // refresh() runs only for a FadeSpecial.
    if (!dynamic_cast<FadeSpecial*>(&filter)) {
        setEnabled(false);
        return;
    }
    refresh();
}

void FadeSpecialCurve::resetCurve()
{
    // For any other effect type the reset does nothing.
    if (auto* fade = dynamic_cast<FadeSpecial*>(&filter())) fade->resetEnvelope();
}

} // namespace aurovel
