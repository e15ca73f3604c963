#pragma once
// Loudness after EBU R 128 (ITU-R BS.1770): the integrated loudness of a range
// in LUFS, its loudness range in LU and its true peak in dBTP (the largest peak
// of any channel, found on a four-times oversampled signal). The range is read
// in blocks from its start; channels are weighted as left, right, centre, LFE
// (left out), left surround, right surround, in that order.
//
// A range that is silent (or too short for one 400 ms block) has no integrated
// loudness: it reads minus infinity, and so does the true peak of silence.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace aurovel {

class DocumentSource;
class ProgressSheet;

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

class LoudnessMeasurement {
public:
    enum class Outcome { Measured, Cancelled, Failed };
    static constexpr int32_t kBlockLength = 16384;

    // Measures the source's selection from its start. `progress` (may be null)
    // gets the fraction done scaled into [progressFrom, progressFrom + progressSpan],
    // so a two-pass effect can show one bar; a cancel from it answers Cancelled.
    static Outcome measure(DocumentSource& source, Loudness& result, ProgressSheet* progress = nullptr,
                           std::string* error = nullptr, double progressFrom = 0.0, double progressSpan = 1.0);

    // Text for a value: "-23.0"-style with one decimal, or "-inf".
    static std::string format(double value, int decimals = 1);
};

} // namespace aurovel
