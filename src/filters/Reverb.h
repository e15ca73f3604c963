#pragma once
// Adds a reverberation tail under the dry signal: one ReverbUnit per track, built
// from the room size, decay time, colour (damping corner) and wet level.
#include <array>
#include <vector>

#include "filters/Filter.h"
#include "filters/ReverbUnit.h"

namespace aurovel {

class Reverb : public Filter {
public:
    enum Parameter {
        kRoomSize,   // "filter.reverb.roomSize", script "RoomSize"
        kDecay,      // "filter.reverb.decay", script "Decay" (s)
        kColor,      // "filter.reverb.color", script "Color" (Hz)
        kLevel,      // "filter.reverb.level", script "Wet" (dB)
    };

    static const FilterDescription& description();
    explicit Reverb(const std::string& name = {});

    const std::vector<ReverbUnit>& reverbUnits() const { return mReverbUnits; }

    // Brings every unit to the current settings: room size, level, decay, colour.
    void setUpFactors();
    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

private:
    using Settings = std::array<float, 4>;   // in Parameter order, single precision
    static Settings settingsFrom(const ParameterValues& values);
    void apply(const Settings& settings);

    std::vector<ReverbUnit> mReverbUnits;
    Settings mApplied{};   // the settings the units were last brought to
};

} // namespace aurovel
