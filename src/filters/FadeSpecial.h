#pragma once
// Multiplies the selection by a drawn gain envelope: points (x, y) with x the
// position in the selection from 0 (its first frame) to 1 (its end) and y the
// gain from 0 to 1. Between points the gain is interpolated linearly; before the
// first point and after the last the nearest point's gain holds. No points at
// all give silence.
//
// The envelope is one parameter, the flattened list x0, y0, x1, y1, ...; a new
// envelope replaces the old one as a whole, so a preview never plays half of
// each.
#include <memory>
#include <utility>
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class FadeSpecial : public Filter {
public:
    enum Parameter { kDataPoints };   // "filter.fadeSpecial.dataPoints", script "DataPoints"

    using Point = std::pair<float, float>;   // (x, y)
    using Envelope = std::vector<Point>;

    static const FilterDescription& description();
    explicit FadeSpecial(const std::string& name = {});

    // The flattened points, as held.
    std::vector<double> dataPoints() const;
    // Checks and takes a flattened envelope (the chart's, a script's); false,
    // nothing changed, for an odd count or a value outside 0 ... 1.
    bool setDataPoints(const std::vector<double>& points, std::string* error = nullptr);
    // (0, 1) and (1, 1): no change.
    static const std::vector<double>& factoryDefaultDataPoints();
    void resetEnvelope();

    // The gain of the current envelope at `position` (0 to 1).
    float levelAtPosition(float position) const;
    // A flattened list as points in order of x (a stable sort, so points that
    // share an x keep their order); an unpaired last number is dropped.
    static Envelope envelopeFromDataPoints(const std::vector<double>& points);
    // The gain of `envelope` at `position`: after every point whose x is at most
    // the position, towards the first point whose x is greater.
    static float levelAtPosition(const Envelope& envelope, float position);

    // The position goes back to the start of the selection.
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    int64_t mark() const { return mMark; }

private:
    int64_t mMark = 0;   // frames of the run delivered so far
    int64_t mMax = 1;    // the selection's frame count
    // The envelope of the values last processed, rebuilt when they change.
    std::shared_ptr<const ParameterValues> mEnvelopeValues;
    Envelope mEnvelope;
    std::vector<float> mGains;   // of the frames of one block
};

} // namespace aurovel
