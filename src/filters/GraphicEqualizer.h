#pragma once
// The graphic equaliser: a curve of points (frequency Hz, level dB) edited on a
// chart. Between neighbouring points the level follows half a cosine in
// decibels; below the first point and above the last it stays flat. Points
// beyond half the sample rate only shape the part of the curve below it.
#include <vector>

#include "filters/FilterFFT.h"

namespace aurovel {

class GraphicEqualizer : public FilterFFT {
public:
    // "filter.graphicEqualizer.dataPoints", script "DataPoints": x0, y0, x1, y1, ...
    // A script that leaves it out gets an empty curve, which changes nothing.
    enum Parameter { kDataPoints };

    static const FilterDescription& description();
    explicit GraphicEqualizer(const std::string& name = {});

    // (20 Hz, 0 dB) and (25000 Hz, 0 dB): flat.
    static std::vector<double> factoryDefaultDataPoints();
    std::vector<double> dataPoints() const { return (*parameterValues())[kDataPoints].list(); }
    bool setDataPoints(const std::vector<double>& points, std::string* error = nullptr);
    void resetEnvelope();

    // Builds the factors from the curve (at least two points) for fftSize() and
    // sampleRate(); the points are taken in order of frequency.
    void setUpFrequencyFactors();

    void processingWillBegin() override;

protected:
    void setUpFactors() override { setUpFrequencyFactors(); }
};

} // namespace aurovel
