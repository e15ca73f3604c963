/*
 * Synthesises noise, periodic tones and FM tones into one growing temporary clip at a fixed sample
 * rate. Each add call checks its level and frequencies, logging any refusal, converts the level
 * from decibels to a linear amplitude and hands a Voice to generate. generate computes samples
 * block by block from the frame index within that call and appends them to the clip, reporting
 * progress and stopping on cancel. Successive calls append one after another, each starting its
 * phase at frame 0.
 */
#include "filters/ToneGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "document/MutableAudioClip.h"
#include "foundation/Log.h"
#include "filters/ParameterValue.h"
#include "foundation/ProgressSheet.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Two random() values, each in 0..2^31-1, sum to at most 2^32-2; scaled by 2^-31 and shifted by -1
// they give a triangular value in [-1, 1).
constexpr double kRandomScale = 1.0 / 2147483648.0;   // 2^-31
} // namespace

// One call's sound, with frequencies in Hz.
struct ToneGenerator::Voice {
    Kind kind = Kind::Tone;
    double amplitude = 0.0;   // linear
    double frequency = 0.0;   // tone; FM carrier
    int32_t shape = kSine;
    double modulation = 0.0;
    double deviation = 0.0;
    double index = 0.0;       // d / (2 pi fm); unused when `limit`
    bool limit = false;       // FM without usable modulation: a sine at fc - d
};

// An unsupported rate or a failed clip creation only logs and leaves mClip null; every later
// generate then fails.
ToneGenerator::ToneGenerator(ProgressSheet* progress, double sampleRate) : mProgress(progress), mSampleRate(sampleRate)
{
    if (!isSupportedSampleRate(sampleRate)) {
        Log::format("ToneGenerator: refused the sample rate %g Hz", sampleRate);
        return;
    }
    std::string error;
    mClip = MutableAudioClip::clipWithSampleRate(sampleRate, &error);
    if (!mClip) Log::write("ToneGenerator: no temporary sample file: " + error);
}

ToneGenerator::~ToneGenerator() = default;

namespace {
// NaN fails both comparisons and is refused. The message shows each number as ParameterValue
// describes it.
bool checkRange(const std::string& name, double value, double minimum, double maximum, std::string* error)
{
    if (value >= minimum && value <= maximum) return true;
    if (error) {
        *error = name + " must lie between " + ParameterValue(minimum).description() + " and " +
                 ParameterValue(maximum).description() + ", not " + ParameterValue(value).description();
    }
    return false;
}
} // namespace

bool ToneGenerator::checkLevelArgument(const std::string& name, double decibels, std::string* error)
{
    return checkRange(name, decibels, kMinArgumentDecibels, 0.0, error);
}

// The upper bound is the Nyquist frequency, e.g. 22050 Hz at 44100 Hz.
bool ToneGenerator::checkFrequencyArgument(const std::string& name, double hertz, double sampleRate, std::string* error)
{
    return checkRange(name, hertz, 0.0, sampleRate / 2.0, error);
}

bool ToneGenerator::checkLevel(double decibels, const char* what) const
{
    // Only the top is bounded, so very low finite levels pass and give tiny amplitudes; infinities
    // and NaN are refused.
    if (std::isfinite(decibels) && decibels <= kMaxDecibels) return true;
    Log::format("ToneGenerator: refused the %s level of %g dB", what, decibels);
    return false;
}

bool ToneGenerator::checkFrequency(double hertz, const char* what) const
{
    if (std::isfinite(hertz) && hertz >= 0.0 && hertz <= kMaxFrequency) return true;
    Log::format("ToneGenerator: refused the %s frequency of %g Hz", what, hertz);
    return false;
}

bool ToneGenerator::addNoise(int64_t length, double amplitude)
{
    if (!checkLevel(amplitude, "noise")) return false;
    Voice voice;
    voice.kind = Kind::Noise;
    // Decibels to linear: 0 dB gives 1 and -6 dB about 0.501.
    voice.amplitude = std::pow(10.0, amplitude / 20.0);
    return generate(length, voice);
}

bool ToneGenerator::addTone(int64_t length, double amplitude, double frequency, int32_t waveShape)
{
    if (!checkLevel(amplitude, "tone") || !checkFrequency(frequency, "tone")) return false;
    Voice voice;
    voice.kind = Kind::Tone;
    voice.amplitude = std::pow(10.0, amplitude / 20.0);
    voice.frequency = frequency;
    voice.shape = waveShape;
    return generate(length, voice);
}

bool ToneGenerator::addFM(int64_t length, double amplitude, double carrier, double modulation, double deviation)
{
    if (!checkLevel(amplitude, "FM") || !checkFrequency(carrier, "carrier") ||
        !checkFrequency(modulation, "modulation") || !checkFrequency(deviation, "deviation")) {
        return false;
    }
    Voice voice;
    voice.kind = Kind::FM;
    voice.amplitude = std::pow(10.0, amplitude / 20.0);
    voice.frequency = carrier;
    voice.modulation = modulation;
    voice.deviation = deviation;
    // As fm goes to 0, (d / (2 pi fm)) sin(2 pi fm s) goes to d s.
    voice.index = modulation > 0.0 ? deviation / (kTwoPi * modulation) : 0.0;
    // The limit applies when fm is 0 or the index overflows to infinity (a tiny fm). In that case
    // the phase runs at fc - d, the value the sine term tends to.
    voice.limit = !(modulation > 0.0) || !std::isfinite(voice.index);
    return generate(length, voice);
}

bool ToneGenerator::generate(int64_t length, const Voice& voice)
{
    // A missing clip or an excessive length fails; a length of zero or less appends nothing and
    // still succeeds.
    if (!mClip) {
        Log::write("ToneGenerator: no clip to append to");
        return false;
    }
    if (length > kMaxLength) {
        Log::format("ToneGenerator: refused a length of %lld frames", static_cast<long long>(length));
        return false;
    }
    if (length <= 0) return true;

    const double a = voice.amplitude;
    const double r = mSampleRate;
    // The buffer is sized once, no larger than the length, and reused for every block.
    std::vector<float> block(static_cast<size_t>(std::min<int64_t>(length, kBlockLength)));
    int64_t done = 0;
    while (done < length) {
        const auto n = static_cast<size_t>(std::min<int64_t>(length - done, kBlockLength));
        for (size_t i = 0; i < n; ++i) {
            // Counting from this call's first frame keeps the phase continuous across block
            // boundaries.
            const double k = static_cast<double>(done + static_cast<int64_t>(i));
            float sample = 0.0f;
            switch (voice.kind) {
            case Kind::Noise: {
                const float r1 = static_cast<float>(random());
                const float r2 = static_cast<float>(random());
                const float sum = r1 + r2;
                // For example, random values of 2^30 and 2^30 sum to 2^31, which gives 1 - 1 = 0
                // times the amplitude.
                sample = static_cast<float>(a * ((static_cast<double>(sum) * kRandomScale) - 1.0));
                break;
            }
            case Kind::Tone: {
                // Cycles elapsed; for example, 440 Hz at 44100 Hz reaches t ≈ 0.998 at frame 100.
                const double t = (k * voice.frequency) / r;
                float v = 0.0f;
                if (voice.shape == kSine) {
                    v = static_cast<float>(std::sin(kTwoPi * t));
                } else if (voice.shape == kSquare) {
                    // +1 for the first half of each cycle (fractional part up to 0.5), -1 for the
                    // rest.
                    v = (t - std::floor(t)) <= 0.5 ? 1.0f : -1.0f;
                } else if (voice.shape == kTriangle) {
                    // The quarter-cycle shift makes the triangle start like a sine: t = 0 gives u
                    // = 0.75 and v = 0, and t = 0.25 gives u = 0 and v = 1. Unknown shapes leave v
                    // at 0, so they produce silence.
                    const double u = (t - 0.25) - std::floor(t - 0.25);
                    v = static_cast<float>(2.0 * std::fabs(2.0 * u - 1.0) - 1.0);
                }
                sample = static_cast<float>(static_cast<double>(v) * a);
                break;
            }
            case Kind::FM: {
                // The phase below is in cycles, with s in seconds.
                const double s = k / r;
                double phase = 0.0;
                if (voice.limit) {
                    phase = (voice.frequency - voice.deviation) * s;
                } else {
                    const double m = std::sin(kTwoPi * voice.modulation * s);
                    phase = voice.frequency * s - voice.index * m;
                }
                sample = static_cast<float>(a * std::sin(kTwoPi * phase));
                break;
            }
            }
            block[i] = sample;
        }
        // On failure, the blocks already appended stay in the clip.
        if (!mClip->appendData(block.data(), n)) {
            Log::write("ToneGenerator: cannot write the temporary sample file: " + mClip->errorMessage());
            return false;
        }
        done += static_cast<int64_t>(n);
        // Progress is the fraction of this call's length. A cancel returns false after the current
        // block has been written.
        if (mProgress) {
            mProgress->setProgressValue(static_cast<double>(done) / static_cast<double>(length));
            if (mProgress->isCancelled()) return false;
        }
    }
    return true;
}

} // namespace aurovel
