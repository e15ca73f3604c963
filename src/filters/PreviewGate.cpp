/*
 * Implements the gate around one mutex: pulls, close() and isOpen() all take it, so close() cannot
 * return while a pull is inside the effect.
 */
#include "filters/PreviewGate.h"

namespace aurovel {

PreviewGate::PreviewGate(FilterProcessor* effect) : mEffect(effect) {}

PreviewGate::~PreviewGate() = default;

TrackData* PreviewGate::requestDataWithNumFrames(int32_t numFrames)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mEffect) return nullptr;
    const TrackData* answer = mEffect->requestDataWithNumFrames(numFrames);
    if (!answer) return nullptr;
    // Copies every track's samples into the gate's own buffer, so the caller never holds the
    // effect's storage; the copy stays valid until the next pull.
    mCopy.resize(answer->size());
    for (size_t t = 0; t < answer->size(); ++t) mCopy[t].assign((*answer)[t].begin(), (*answer)[t].end());
    return &mCopy;
}

void PreviewGate::close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEffect = nullptr;
}

bool PreviewGate::isOpen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEffect != nullptr;
}

} // namespace aurovel
