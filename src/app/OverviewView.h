#pragma once
// The whole sound in one strip under the main view, with a box framing the part
// the main view shows. Clicking, dragging and wheeling the box post
// "selectionDidChange" (object: the overview) so the window scrolls the main view.
#include "app/WaveformView.h"
#include "view/OverviewBox.h"

namespace aurovel {

class OverviewView : public WaveformView {
public:
    OverviewView(SoundController* controller, QWidget* parent = nullptr);

    const OverviewBox& box() const { return mBox; }
    void setBox(const OverviewBox& box);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawSelection(QPainter& painter, const QRect& dirty) override;

private:
    OverviewBox mBox;
    bool mPressed = false;
};

} // namespace aurovel
