#pragma once
// The amplitude ruler beside a waveform view: the track names and the dB labels
// of the ±0.5 guide lines.
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace aurovel {

class VerticalRuler : public QWidget {
public:
    explicit VerticalRuler(QWidget* parent = nullptr);
    void setNumTracks(int count);
    // Speaker positions of the tracks (a WAVE channel mask; 0: none known).
    void setChannelMask(uint32_t mask);
    // The names drawn on the tracks' bands, from the top.
    std::vector<std::string> trackNames() const;
    void setAmplification(double amplification);
    // How much of each band, from its top, the waveform takes (1 all of it, 0.5
    // the upper half beside a spectrogram, 0 none): the guide labels follow it.
    void setWaveformPart(double part);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mNumTracks = 2;
    uint32_t mChannelMask = 0;
    double mAmplification = 1.0;
    double mWaveformPart = 1.0;
};

} // namespace aurovel
