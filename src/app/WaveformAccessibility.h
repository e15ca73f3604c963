#pragma once
// What screen readers (and tests driving the window through the accessibility
// tree) learn of a waveform view: a chart whose value is the selection.
namespace aurovel {

// Installs the factory once; later calls do nothing.
void installWaveformAccessibility();

} // namespace aurovel
