#pragma once
// The labels of a chart's value scale: minimum, minimum + unit, ... up to the
// maximum (accumulated in single precision), each made from a printf-like
// format with one number ("%3.0f dB", "%3.0f %%"), and where each one sits.
#include <string>
#include <vector>

namespace aurovel {

class ChartLegendModel {
public:
    // More labels than this are not drawn (a tiny unit draws none).
    static constexpr size_t kMaximumLabels = 1000;
    // Height of one label's box, in logical pixels.
    static constexpr float kLabelHeight = 12.0f;

    void setMinimum(float value) { mMinimum = value; }
    void setMaximum(float value) { mMaximum = value; }
    void setUnit(float value) { mUnit = value; }
    void setFormat(std::string format) { mFormat = std::move(format); }
    float minimum() const { return mMinimum; }
    float maximum() const { return mMaximum; }
    float unit() const { return mUnit; }
    const std::string& format() const { return mFormat; }

    // The label values, lowest first; none when the unit is not above 0 or the
    // bounds are not finite.
    std::vector<float> values() const;
    std::vector<std::string> labels() const;
    // `value` through the format. The format may hold one number conversion
    // (%f, %e, %g with flags, width and precision) and "%%"; anything else after
    // a '%' is printed as it stands, so no format can read past its one number.
    static std::string formatValue(const std::string& format, float value);
    // Where the bottom of label k sits in a view `height` high (y grows
    // downwards): the lowest label at the bottom, each next one higher by
    // (height - kLabelHeight) / (maximum - minimum) x unit.
    float labelBottom(size_t k, float height) const;

private:
    float mMinimum = 0.0f;
    float mMaximum = 0.0f;
    float mUnit = 0.0f;
    std::string mFormat = "%f";
};

} // namespace aurovel
