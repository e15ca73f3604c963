#pragma once
// The charts the effect dialogs show below their settings: the low- and
// high-pass filters' response, the graphic equaliser's and the special fade's
// editable curves.
namespace aurovel {

// Registers them with EffectDialog; later calls do nothing.
void installEffectCharts();

} // namespace aurovel
