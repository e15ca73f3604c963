#pragma once
// Grabbing and moving the marker flags of a waveform view: which flag a press
// hits and what it starts there, and where a dragged marker lands.
#include <cstdint>
#include <vector>

namespace aurovel {

// A marker's label in view coordinates: it starts at the marker's line x =
// `left`, is `width` wide and `height` high, and hangs from the view's top.
struct MarkerFlag {
    double left = 0.0;
    double width = 0.0;
    double height = 0.0;
};

enum class MarkerGesture { None, Drag, Rename };

struct MarkerHit {
    MarkerGesture gesture = MarkerGesture::None;
    int index = -1;   // into the flags given
};

namespace MarkerFlags {

// Presses this close to a marker's line grab it, at any height.
constexpr double kGrabPixels = 2.0;
// Width of the in-place name editor.
constexpr double kNameFieldWidth = 300.0;

// A press at (x, y) with `clickCount`, the flags in the document's marker order
// (later ones lie on top). Near a line: drag. Inside a label: drag, or rename
// on a double-click. Locked markers take no presses.
MarkerHit hit(const std::vector<MarkerFlag>& flags, double x, double y, int clickCount, bool locked);

// Where a marker that was at `startPosition` lands after the pointer moved `dx`
// pixels at `zoom` frames per pixel: a whole frame within 0 .. numFrames.
int64_t draggedPosition(int64_t startPosition, double dx, double zoom, int64_t numFrames);

} // namespace MarkerFlags
} // namespace aurovel
