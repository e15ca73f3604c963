#pragma once
// The time ruler above a waveform view: ticks and labels in the ruler units for
// the part of the sound the view shows, and the marker positions.
#include <QWidget>

namespace aurovel {

class WaveformView;

class HorizontalRuler : public QWidget {
public:
    HorizontalRuler(WaveformView* view, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WaveformView* mView;
};

} // namespace aurovel
