#include "analysis/LoudnessMeasurement.h"

#include <ebur128.h>

#include <algorithm>
#include <cstdio>

#include "datasource/DocumentSource.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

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
    if (!(sampleRate >= 1000.0 && sampleRate <= 2822400.0)) {
        mError = "the loudness cannot be measured at this sample rate";
        return;
    }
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
    mInterleaved.assign(numFrames * channels, 0.0f);
    for (size_t c = 0; c < channels && c < tracks.size(); ++c) {
        const std::vector<float>& track = tracks[c];
        const size_t n = std::min(numFrames, track.size());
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
    if (ebur128_loudness_global(mState->meter, &value) == EBUR128_SUCCESS && std::isfinite(value)) r.integrated = value;
    if (ebur128_loudness_range(mState->meter, &value) == EBUR128_SUCCESS && std::isfinite(value)) r.range = value;
    double peak = 0.0;
    for (int32_t c = 0; c < mChannels; ++c) {
        if (ebur128_true_peak(mState->meter, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS && std::isfinite(value)) {
            peak = std::max(peak, value);
        }
    }
    if (peak > 0.0) r.truePeak = 20.0 * std::log10(peak);
    return r;
}

LoudnessMeasurement::Outcome LoudnessMeasurement::measure(DocumentSource& source, Loudness& result,
                                                          ProgressSheet* progress, std::string* error,
                                                          double progressFrom, double progressSpan)
{
    result = Loudness{};
    LoudnessMeter meter(source.numTracks(), source.sampleRate());
    if (!meter.valid()) {
        if (error) *error = meter.error();
        return Outcome::Failed;
    }
    source.setMark(source.start());
    const int64_t total = source.selectionNumFrames();
    int64_t done = 0;
    for (int64_t remain = total; remain > 0;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, kBlockLength));
        if (const TrackData* block = source.requestDataWithNumFrames(n)) {
            if (!meter.addTracks(*block, static_cast<size_t>(n))) {
                if (error) *error = meter.error();
                return Outcome::Failed;
            }
        }
        remain -= n;
        done += n;
        if (progress) {
            progress->setProgressValue(progressFrom + progressSpan * static_cast<double>(done) / static_cast<double>(total));
            if (progress->isCancelled()) return Outcome::Cancelled;
        }
    }
    result = meter.result();
    return Outcome::Measured;
}

std::string LoudnessMeasurement::format(double value, int decimals)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), value);
    return text;
}

} // namespace aurovel
