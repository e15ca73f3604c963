#pragma once
// Removes a constant offset from the signal with a slow running estimate of each
// track's mean, or adds a fixed offset chosen by the user.
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class DCOffset : public Filter {
public:
    enum Parameter {
        kAutoRemove,      // "filter.dcOffset.autoRemove"
        kOffset,          // "filter.dcOffset.offset": fraction of full scale
        kOffsetPercent,   // script "By": the offset in percent of full scale
    };

    static const FilterDescription& description();
    explicit DCOffset(const std::string& name = {});

    bool autoRemove() const { return parameterValue(kAutoRemove).boolean(); }
    float dcOffset() const { return static_cast<float>(parameterValue(kOffset).number()); }
    // The dialog's slider (fraction) and percent field; false, nothing changed,
    // outside -1 ... 1 (-100 ... 100 %).
    bool setDcOffset(double fraction, std::string* error = nullptr);
    bool setDcOffsetPercent(double percent, std::string* error = nullptr);
    void setRemoveOffset();   // remove automatically
    void setApplyOffset();    // add the fixed offset

    // "By" present: add By / 100 of full scale. "By" absent: remove automatically
    // (offset 0). Other keys are left alone.
    bool setParameters(const ParameterDictionary& arguments, std::string* error = nullptr) override;

    // The base, then every track's estimate to 0 and the estimate's coefficient to
    // 40 / sample rate.
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    float factor() const { return mFactor; }

private:
    float mFactor = 0.0f;
    std::vector<float> mOffsets;   // running estimate of each track's offset, negated
};

} // namespace aurovel
