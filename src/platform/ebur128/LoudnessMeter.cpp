/*
 * Measures loudness by handing per-channel float blocks to a libebur128 state held behind the
 * opaque State pointer. The constructor checks the channel count and rate; when it refuses, it
 * leaves mState null and puts the reason in mError. For each block, addTracks interleaves the
 * channels into the reusable mInterleaved buffer and passes it to the library. result() reads
 * integrated loudness, range and the largest per-channel true peak. With a null state, addTracks
 * returns false and result() returns the Loudness defaults.
 */
#include "platform/ebur128/LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>

namespace aurovel {

// Holding the library pointer here keeps ebur128.h out of the header.
struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
};

LoudnessMeter::LoudnessMeter(int32_t channels, double sampleRate) : mChannels(channels)
{
    // The meter's filters are designed for audio rates; it refuses others itself,
    // but a NaN or huge rate must not reach the conversion to an integer.
    if (channels < 1 || channels > 64) {
        mError = "the loudness of " + std::to_string(channels) + " channels cannot be measured";
        return;
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(sampleRate >= 1000.0 && sampleRate <= 2822400.0)) {
        mError = "the loudness cannot be measured at this sample rate";
        return;
    }
    // The rate is rounded to an integer, so 44100.4 becomes 44100.
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(sampleRate)),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (!meter) {
        mError = "the loudness meter could not be made";
        return;
    }
    mState = new State{meter};
}

LoudnessMeter::~LoudnessMeter()
{
    if (mState) {
        ebur128_destroy(&mState->meter);
        delete mState;
    }
}

bool LoudnessMeter::addTracks(const std::vector<std::vector<float>>& tracks, size_t numFrames)
{
    if (!mState) return false;
    if (numFrames == 0) return true;
    const auto channels = static_cast<size_t>(mChannels);
    // Every sample is zeroed first, so a missing or short track stays silent. With 2 channels, 3
    // frames and tracks[1] holding 1 sample, slot 1 is filled and slots 3 and 5 stay 0.
    mInterleaved.assign(numFrames * channels, 0.0f);
    for (size_t c = 0; c < channels && c < tracks.size(); ++c) {
        const std::vector<float>& track = tracks[c];
        const size_t n = std::min(numFrames, track.size());
        // out starts at the channel's offset c, and frame i lands at i * channels + c.
        float* out = mInterleaved.data() + c;
        for (size_t i = 0; i < n; ++i) {
            const float s = track[i];
            out[i * channels] = std::isfinite(s) ? s : 0.0f;
        }
    }
    if (ebur128_add_frames_float(mState->meter, mInterleaved.data(), numFrames) != EBUR128_SUCCESS) {
        mError = "the loudness meter refused the audio";
        return false;
    }
    return true;
}

Loudness LoudnessMeter::result() const
{
    Loudness r;
    if (!mState) return r;
    double value = 0.0;
    // A field keeps its default when the library fails or reports a non-finite value, as it does
    // for silence.
    if (ebur128_loudness_global(mState->meter, &value) == EBUR128_SUCCESS && std::isfinite(value)) r.integrated = value;
    if (ebur128_loudness_range(mState->meter, &value) == EBUR128_SUCCESS && std::isfinite(value)) r.range = value;
    double peak = 0.0;
    for (int32_t c = 0; c < mChannels; ++c) {
        if (ebur128_true_peak(mState->meter, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS && std::isfinite(value)) {
            peak = std::max(peak, value);
        }
    }
    // The peak is a linear amplitude, which 20·log10 turns into dBTP: 0.5 gives about −6.02. A
    // peak of 0 leaves minus infinity.
    if (peak > 0.0) r.truePeak = 20.0 * std::log10(peak);
    return r;
}

} // namespace aurovel
