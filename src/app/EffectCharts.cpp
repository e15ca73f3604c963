/*
 * Hooks charts into effect dialogs by the effect's class name. installEffectCharts registers an
 * instance of addChart for each of four class names. The dialog later calls that maker to fill its
 * extra area. Every chart is refreshed on parametersChanged. The curve charts also make the dialog
 * reshow its settings when they change the effect.
 */
#include "app/EffectCharts.h"

#include <QVBoxLayout>
#include <type_traits>

#include "app/EffectDialog.h"
#include "app/FadeSpecialCurve.h"
#include "app/FirResponseChart.h"
#include "app/GraphicEqualizerCurve.h"

namespace aurovel {

namespace {

// A chart that follows the dialog's settings and, when it edits the effect,
// has the dialog's controls follow it.
template <class Chart>
void addChart(EffectDialog& dialog, QVBoxLayout* area)
{
    // The chart works on the dialog's own filter and is parented to the dialog.
    auto* chart = new Chart(dialog.filter(), &dialog);
    chart->setMinimumHeight(220);
    // Stretch factor 1 gives the chart the dialog's extra height.
    area->addWidget(chart, 1);
    QObject::connect(&dialog, &EffectDialog::parametersChanged, chart, [chart] { chart->refresh(); });
    // The response chart has no curve to edit, so only the other charts get a handler.
    if constexpr (!std::is_same_v<Chart, FirResponseChart>)
        chart->setCurveChangedHandler([&dialog] { dialog.settingsChanged(); });
}

} // namespace

void installEffectCharts()
{
    // The static flag makes every call after the first return at once.
    static bool installed = false;
    if (installed) return;
    installed = true;
    EffectDialog::registerExtraControls("LowPassFilter", addChart<FirResponseChart>);
    EffectDialog::registerExtraControls("HighPassFilter", addChart<FirResponseChart>);
    EffectDialog::registerExtraControls("GraphicEqualizer", addChart<GraphicEqualizerCurve>);
    EffectDialog::registerExtraControls("FadeSpecial", addChart<FadeSpecialCurve>);
}

} // namespace aurovel
