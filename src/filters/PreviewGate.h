#pragma once
// The door through which a preview chain reaches its effect. The preview's
// worker thread pulls the effect only through the gate, under the gate's lock,
// and takes a copy of the answer, so nothing it holds afterwards belongs to the
// effect. close() waits for a pull in progress to finish; from then on the gate
// answers nothing and never touches the effect again, so the effect may be reset,
// run or destroyed while the chain still exists.
#include <cstdint>
#include <mutex>

#include "datasource/FilterProcessor.h"

namespace aurovel {

class PreviewGate : public FilterProcessor {
public:
    explicit PreviewGate(FilterProcessor* effect);
    ~PreviewGate() override;
    PreviewGate(const PreviewGate&) = delete;
    PreviewGate& operator=(const PreviewGate&) = delete;

    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    // Waits until no pull is inside the effect, then shuts the gate for good.
    void close();
    bool isOpen() const;

private:
    mutable std::mutex mMutex;
    FilterProcessor* mEffect;   // null once closed
    TrackData mCopy;            // the last answer, owned by the gate
};

} // namespace aurovel
