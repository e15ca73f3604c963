#pragma once
// The amplitude ruler beside a waveform view: the track names and the dB labels
// of the ±0.5 guide lines.
#include <QWidget>

namespace aurovel {

class VerticalRuler : public QWidget {
public:
    explicit VerticalRuler(QWidget* parent = nullptr);
    void setNumTracks(int count);
    void setAmplification(double amplification);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mNumTracks = 2;
    double mAmplification = 1.0;
};

} // namespace aurovel
