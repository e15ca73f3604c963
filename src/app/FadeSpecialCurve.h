#pragma once
// The special fade's envelope editor: the position in the selection from 0 to 1
// across, the gain from 0 to 1 (shown as 0 to 100 %) up, grid every quarter and
// eighth, a legend in percent. Edits go to the effect's "DataPoints" parameter
// as a whole new envelope. Given another effect, the chart stays empty and inert.
#include "app/EffectCurveEditor.h"

namespace aurovel {

class FadeSpecialCurve : public EffectCurveEditor {
public:
    explicit FadeSpecialCurve(Filter& filter, QWidget* parent = nullptr);

public:
    void resetCurve() override;
};

} // namespace aurovel
