#include "values/MixerComponent.h"

#include <algorithm>

namespace aurovel {

// A pan outside -1 ... +1 counts as fully left or right, so a stray value can lower
// a side to silence but never turn its polarity round.

double MixerComponent::leftVolume() const
{
    return mPan > 0.0 ? mVolume * (1.0 - std::min(mPan, 1.0)) : mVolume;
}

double MixerComponent::rightVolume() const
{
    return mPan < 0.0 ? mVolume * (1.0 + std::max(mPan, -1.0)) : mVolume;
}

} // namespace aurovel
