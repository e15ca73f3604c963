#pragma once
// The graphic equaliser's curve editor: frequency from 20 Hz to 25 kHz on a
// logarithmic axis, level from -60 to +24 dB (grid every 12 dB, minor every 3),
// a legend in dB and frequency labels under the chart. Edits go to the effect's
// "DataPoints" parameter as a whole new curve. Given another effect, the chart
// stays empty and inert.
#include "app/EffectCurveEditor.h"

namespace aurovel {

class GraphicEqualizerCurve : public EffectCurveEditor {
public:
    explicit GraphicEqualizerCurve(Filter& filter, QWidget* parent = nullptr);

public:
    void resetCurve() override;
};

} // namespace aurovel
