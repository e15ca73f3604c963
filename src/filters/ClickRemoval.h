#pragma once
// Finds clicks (short impulsive runs) and rebuilds only them from the audio
// around them; every other sample passes bit for bit.
//
// Detection, per track: the second difference d[i] = x[i-1] - 2 x[i] + x[i+1]
// is compared with its local level, the mean of |d| over two windows either side
// of i that leave out MaxWidth around it. Samples where |d| stands "Threshold"
// dB above that level are marked; marks closer than MaxWidth to each other form
// one run. A run no longer than MaxWidth (plus the one sample the difference
// spreads to each side) is a click; longer runs are the music's own attacks and
// are left alone.
//
// Repair: an autoregressive model (order kOrder) is fitted to the audio on both
// sides of the click, and the click's samples are replaced by the values that
// make the model's prediction error over the gap smallest (least squares,
// solved with a banded Cholesky factorisation). That continues tones through the
// gap instead of drawing a straight line.
//
// A run reads context before and after the selection, so the output is aligned
// with the input and exactly as long. Tracks are treated independently.
#include <cstdint>
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class ClickRemoval : public Filter {
public:
    enum Parameter {
        kThreshold,   // "Threshold", dB above the local level
        kMaxWidth,    // "MaxWidth", ms
    };

    static constexpr int32_t kOrder = 32;

    static const FilterDescription& description();
    explicit ClickRemoval(const std::string& name = {});

    // The clicks found and rebuilt since processingWillBegin(), over all tracks.
    int64_t clicksRepaired() const { return mRepaired; }

    // Replaces samples [first, last] of `x` (last included) by the least-squares
    // autoregressive interpolation from `context` samples on either side (fewer
    // where `x` is shorter). Straight-line interpolation when the context is
    // silent or the model cannot be fitted. Exposed for tests.
    static void interpolate(std::vector<float>& x, int64_t first, int64_t last, int64_t context);

    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

private:
    // Takes the current settings, in frames.
    void setUpSettings();
    void readUpTo(int64_t position);
    void detectUpTo(int64_t target);
    void detectInTrack(std::vector<float>& x, int64_t from, int64_t to);
    void trim();

    // Settings of the run, in frames.
    std::shared_ptr<const ParameterValues> mSettings;
    float mRatio = 10.0f;
    int64_t mWidth = 88;
    int64_t mLevelWindow = 256;
    int64_t mContext = 352;
    int64_t mMargin = 0;   // frames kept either side of the detection point

    std::vector<std::vector<float>> mBuffers;   // per track, frames from mBufferStart
    int64_t mBufferStart = 0;
    int64_t mBufferEnd = 0;      // first frame not yet read
    int64_t mReadLimit = 0;      // frames are read up to here
    int64_t mLeadingSilence = 0;
    int64_t mSelectionEnd = 0;
    int64_t mDocumentEnd = 0;
    int64_t mDetected = 0;       // frames before this are final
    int64_t mEmitted = 0;        // next frame to deliver
    int64_t mRepaired = 0;
    bool mReady = false;
    std::vector<int64_t> mResume;   // per track: where its next detection starts
    std::vector<double> mPrefix;
    TrackData mAnswer;
};

} // namespace aurovel
