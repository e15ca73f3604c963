#pragma once
// The three-band equaliser: low (80 Hz), mid (2500 Hz) and high (12000 Hz)
// levels and a gain added to all three; the curve between the three frequencies
// follows half cosines in decibels, flat below 80 Hz and above 12000 Hz.
#include "filters/FilterFFT.h"

namespace aurovel {

class Eq3Band : public FilterFFT {
public:
    // "filter.eq3band.low", ".mid", ".high", ".gain" (dB); no script keys.
    enum Parameter { kLow, kMid, kHigh, kGain };

    static const FilterDescription& description();
    explicit Eq3Band(const std::string& name = {});

    void processingWillBegin() override;

protected:
    void setUpFactors() override;
};

} // namespace aurovel
