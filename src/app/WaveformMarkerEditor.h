#pragma once
// Marker editing in a waveform view: dragging a marker by its line or label
// and renaming it in place after a double-click on its label. Which flag a
// press hits and where a drag lands come from MarkerFlags; the undo steps from
// the window's DocumentCommands.
#include <cstdint>
#include <memory>
#include <vector>

#include "view/MarkerFlags.h"

class QLineEdit;
class QMouseEvent;

namespace aurovel {

class AudioMarker;
class WaveformView;

class WaveformMarkerEditor {
public:
    explicit WaveformMarkerEditor(WaveformView* view);
    WaveformMarkerEditor(const WaveformMarkerEditor&) = delete;
    WaveformMarkerEditor& operator=(const WaveformMarkerEditor&) = delete;

    // A left press without Shift: true when it grabbed a marker or opened the
    // name editor (the selection then leaves the press alone).
    bool mousePress(QMouseEvent* event);
    // True while a marker is being dragged.
    bool mouseMove(QMouseEvent* event);
    // True when it ended a drag. A marker that did not move hands the release
    // to the selection as a plain click.
    bool mouseRelease(QMouseEvent* event);

    // The open name editor (or none); commitName() takes its text as the name.
    QLineEdit* nameField() const { return mNameField; }
    void commitName();
    // Closes the name editor and keeps the old name (Escape).
    void cancelName();

    // The labels of the document's markers, in its marker order.
    std::vector<MarkerFlag> flags() const;

private:
    void openNameField(const std::shared_ptr<AudioMarker>& marker, const MarkerFlag& flag);
    void closeNameField(bool commit);

    WaveformView* mView;
    std::shared_ptr<AudioMarker> mDragged;
    int64_t mDragStart = 0;
    size_t mDraggedIndex = 0;
    double mPressX = 0.0;
    std::shared_ptr<AudioMarker> mEdited;
    QLineEdit* mNameField = nullptr;
};

} // namespace aurovel
