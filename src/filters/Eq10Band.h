#pragma once
// The ten-band equaliser: octave-spaced bands centred at 20 x 2^i Hz (20 Hz to
// 10240 Hz) and a master gain added to every band; half cosines in decibels
// between neighbouring centres, flat below the first and above the last.
#include "filters/FilterFFT.h"

namespace aurovel {

class Eq10Band : public FilterFFT {
public:
    // "filter.eq10band.levels" (dB): element 0 the master gain, elements 1 ... 10
    // the bands in order; missing elements count as 0 dB. No script keys.
    enum Parameter { kLevels };
    static constexpr int kBands = 10;

    static const FilterDescription& description();
    explicit Eq10Band(const std::string& name = {});

    // Band 1 ... 10.
    float level(int band) const;
    float masterGain() const;
    // The dialog's controls: band = tag, less 100 above 100, clamped to 1 ... 10.
    bool setLevel(int tag, double decibels, std::string* error = nullptr);
    bool setMasterGain(double decibels, std::string* error = nullptr);
    // Every band and the master gain to 0 dB.
    void resetSliders();

    void processingWillBegin() override;

protected:
    void setUpFactors() override;

private:
    bool setElement(size_t index, double decibels, std::string* error);
};

} // namespace aurovel
