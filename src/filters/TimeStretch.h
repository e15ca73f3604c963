#pragma once
// The base of the effects built on the Rubber Band library (its R3 engine): a
// time ratio (output length / input length) and a pitch scale, both from the
// effect's parameters. A run works offline over the whole selection: a study
// pass, then a processing pass, with the output cut or padded to exactly
// numFrames() frames, which replace the selection; the selection then covers the
// new audio (as with PitchAndTempo). A preview runs the same engine in its
// real-time mode, which follows changes of the settings as it plays.
#include <memory>

#include "filters/Filter.h"

namespace aurovel {

class TimeStretch : public Filter {
public:
    // The frames a run hands to the engine at once.
    static constexpr int32_t kBlockLength = 4096;

    TimeStretch(const FilterDescription& description, const std::string& name);
    ~TimeStretch() override;

    // From the current parameters; both finite and positive.
    virtual double timeRatio() const = 0;
    virtual double pitchScale() const = 0;
    // Whether the spectral envelope (formants) is kept when the pitch moves.
    virtual bool preservesFormants() const { return false; }

    // round(selection frames x timeRatio()).
    int64_t numFrames() const override;

    void processingWillBegin() override;
    // The preview's blocks: always numFrames frames per track, silence once the
    // selection is used up.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
    Outcome performWithController(FilterController& controller, std::string* error = nullptr) override;

private:
    struct Live;
    std::unique_ptr<Live> mLive;   // the preview's real-time engine
    TrackData mAnswer;
};

} // namespace aurovel
