#pragma once
// A loudness meter after EBU R 128 (ITU-R BS.1770) over libebur128, the only code
// that knows the library: integrated loudness (LUFS), loudness range (LU) and
// true peak (dBTP, the largest of the channels' peaks on a four-times oversampled
// signal). Channels are weighted as left, right, centre, LFE (left out), left
// surround, right surround, in that order.
//
// Silence (or audio shorter than one 400 ms block) has no integrated loudness: it
// reads minus infinity, and so does the true peak of silence.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace aurovel {

struct Loudness {
    double integrated = -std::numeric_limits<double>::infinity();   // LUFS
    double range = 0.0;                                              // LU
    double truePeak = -std::numeric_limits<double>::infinity();     // dBTP
};

class LoudnessMeter {
public:
    // Null-safe: an unusable rate or channel count makes a meter that refuses
    // every block (valid() is false, error() says why).
    LoudnessMeter(int32_t channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    bool valid() const { return mState != nullptr; }
    const std::string& error() const { return mError; }
    // One block, one vector per channel (shorter vectors are padded with silence;
    // NaN and infinite samples count as silence). False when the meter refuses.
    bool addTracks(const std::vector<std::vector<float>>& tracks, size_t numFrames);
    Loudness result() const;

private:
    struct State;
    State* mState = nullptr;
    int32_t mChannels = 0;
    std::vector<float> mInterleaved;
    std::string mError;
};

} // namespace aurovel
