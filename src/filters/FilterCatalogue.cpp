/*
 * Keeps the list of every effect's description and answers lookups on it. The list is built once,
 * on the first call to descriptions(), and its order is the menu order. descriptionForClassName()
 * scans that list. createFilter() finds a description that way and then calls its `create`
 * function, so an effect becomes creatable by class name only once its description is in the
 * table.
 */
#include "filters/FilterCatalogue.h"

#include "filters/AddNoise.h"
#include "filters/AmplifyVolume.h"
#include "filters/ChangePitch.h"
#include "filters/ChangeTempo.h"
#include "filters/LoudnessNormalize.h"
#include "filters/Backwards.h"
#include "filters/Chorus.h"
#include "filters/ClickRemoval.h"
#include "filters/Compressor.h"
#include "filters/DCOffset.h"
#include "filters/DelayEcho.h"
#include "filters/Eq10Band.h"
#include "filters/Eq3Band.h"
#include "filters/Expander.h"
#include "filters/FadeIn.h"
#include "filters/FadeOut.h"
#include "filters/FadeSpecial.h"
#include "filters/Flanger.h"
#include "filters/GraphicEqualizer.h"
#include "filters/HighPassFilter.h"
#include "filters/Interpolate.h"
#include "filters/Invert.h"
#include "filters/LowPassFilter.h"
#include "filters/NoiseGate.h"
#include "filters/NoiseReduction.h"
#include "filters/Normalize.h"
#include "filters/PitchAndTempo.h"
#include "filters/Reverb.h"
#include "filters/SwapChannels.h"

namespace aurovel {

const std::vector<const FilterDescription*>& FilterCatalogue::descriptions()
{
    // Only the address of each description is kept, so every description() must return a reference
    // to an object that outlives all callers of the catalogue. The function-local static is
    // initialised on the first call only.
    static const std::vector<const FilterDescription*> table{
        &AmplifyVolume::description(),
        &AddNoise::description(),
        &Invert::description(),
        &Backwards::description(),
        &SwapChannels::description(),
        &FadeIn::description(),
        &FadeOut::description(),
        &Interpolate::description(),
        &Normalize::description(),
        &DCOffset::description(),
        &FadeSpecial::description(),
        &Compressor::description(),
        &Expander::description(),
        &NoiseGate::description(),
        &NoiseReduction::description(),
        &ClickRemoval::description(),
        &LowPassFilter::description(),
        &HighPassFilter::description(),
        &Eq3Band::description(),
        &Eq10Band::description(),
        &GraphicEqualizer::description(),
        &DelayEcho::description(),
        &Flanger::description(),
        &Chorus::description(),
        &Reverb::description(),
        &PitchAndTempo::description(),
        // Loudness and time stretching.
        &LoudnessNormalize::description(),
        &ChangeTempo::description(),
        &ChangePitch::description(),
    };
    return table;
}

const FilterDescription* FilterCatalogue::descriptionForClassName(const std::string& className)
{
    // This is a linear scan in menu order, so if two descriptions shared a class name the earlier
    // one would always be returned.
    for (const FilterDescription* d : descriptions()) {
        if (d->className == className) return d;
    }
    return nullptr;
}

FilterPointer FilterCatalogue::createFilter(const std::string& className, const std::string& name)
{
    const FilterDescription* d = descriptionForClassName(className);
    // Returns null both for an unknown class and for a description whose `create` was never set.
    // `name` is passed through to the effect's constructor unchanged.
    return d && d->create ? d->create(name) : nullptr;
}

} // namespace aurovel
