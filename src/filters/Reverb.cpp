/*
 * Describes the reverb effect and drives one ReverbUnit per track from its four parameters.
 * processingWillBegin builds the units from the current parameters at the sample rate. Each pulled
 * block then compares the parameters, narrowed to float, with mApplied and pushes any change to
 * every unit before the units process the tracks in place. setUpFactors does the same push on
 * demand.
 */
#include "filters/Reverb.h"

#include "filters/PresetLayout.h"

namespace aurovel {

const FilterDescription& Reverb::description()
{
    // Built once, on the first call. The preset layout is the standard layout kept in the "Reverb"
    // folder, or null if there is none.
    static const FilterDescription d{
        .className = "Reverb",
        .summary = "adds a reverberation tail from six damped comb filters",
        .windowDescription = "Reverb",
        .helpPage = "reference/filter_reverb.html",
        .presetFolder = "Reverb",
        .presetKey = "filter.reverb.preset",
        .parameters = {{.name = "roomSize",
                        .defaultsKey = "filter.reverb.roomSize",
                        .scriptKey = "RoomSize",
                        .minimum = 0.1,
                        .maximum = 100.0,
                        .builtIn = 10.0,
                        .scriptDefault = 10.0},
                       {.name = "decay",
                        .defaultsKey = "filter.reverb.decay",
                        .scriptKey = "Decay",
                        .unit = "s",
                        .minimum = 0.0,
                        .maximum = 60.0,
                        .builtIn = 2.0,
                        .scriptDefault = 2.0},
                       {.name = "color",
                        .defaultsKey = "filter.reverb.color",
                        .scriptKey = "Color",
                        .unit = "Hz",
                        .minimum = 0.0,
                        .maximum = 50000.0,
                        .builtIn = 12800.0,
                        .scriptDefault = 12800.0},
                       {.name = "level",
                        .defaultsKey = "filter.reverb.level",
                        .scriptKey = "Wet",
                        .unit = "dB",
                        .minimum = -120.0,
                        .maximum = 24.0,
                        .builtIn = -20.0,
                        .scriptDefault = -20.0}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Reverb"),
        .create = makeFilter<Reverb>,
    };
    return d;
}

Reverb::Reverb(const std::string& name) : Filter(description(), name) {}

Reverb::Settings Reverb::settingsFrom(const ParameterValues& values)
{
    Settings s{};
    // Copies at most four numbers, in the order of the parameter list above, so index i matches
    // the Parameter enum; any value that is missing stays 0.
    for (size_t i = 0; i < s.size() && i < values.size(); ++i) s[i] = static_cast<float>(values[i].number());
    return s;
}

void Reverb::apply(const Settings& s)
{
    // Room size goes first because it resizes the combs. Level must come before decay because
    // ReverbUnit::setDecay computes its target from the delay gain that setLevel sets.
    for (ReverbUnit& unit : mReverbUnits) {
        unit.setRoomSize(s[kRoomSize]);
        unit.setLevel(s[kLevel]);
        unit.setDecay(s[kDecay]);
        unit.setColor(s[kColor]);
    }
    // Recording what was applied lets each block skip apply() while nothing changes.
    mApplied = s;
}

void Reverb::setUpFactors()
{
    apply(settingsFrom(*parameterValues()));
}

void Reverb::processingWillBegin()
{
    const Settings s = settingsFrom(*parameterValues());
    const auto rate = static_cast<float>(sampleRate());
    // Discards the previous units together with any tail they held, then builds one fresh unit per
    // track at the current rate.
    mReverbUnits.clear();
    for (int32_t t = 0; t < numTracks(); ++t) mReverbUnits.emplace_back(s[kRoomSize], s[kDecay], s[kColor], s[kLevel], rate);
    mApplied = s;
    Filter::processingWillBegin();
}

TrackData* Reverb::requestDataWithNumFrames(int32_t numFrames)
{
    TrackData* data = Filter::requestDataWithNumFrames(numFrames);
    if (!data) return nullptr;
    // Settings changed since the last block (a preview) reach every unit at once.
    const Settings s = settingsFrom(*parameterValues());
    // Whole-array comparison: one changed parameter re-applies all four, including a comb resize
    // through setRoomSize.
    if (s != mApplied) apply(s);
    // The smaller of the two counts bounds the loop, so tracks without a unit pass through dry and
    // extra units stay idle.
    const size_t tracks = std::min(data->size(), mReverbUnits.size());
    for (size_t t = 0; t < tracks; ++t) mReverbUnits[t].processData((*data)[t]);
    return data;
}

} // namespace aurovel
