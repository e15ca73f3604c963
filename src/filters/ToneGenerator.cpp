#include "filters/ToneGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "document/MutableAudioClip.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

namespace {
constexpr int64_t kBlockFrames = 1024;
constexpr double kTwoPi = 6.283185307179586476925286766559;

double factor(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}
} // namespace

ToneGenerator::ToneGenerator(ProgressSheet* progress, double sampleRate)
    : mProgress(progress), mSampleRate(std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0)
{
    std::string error;
    mClip = MutableAudioClip::clipWithSampleRate(mSampleRate, &error);
    if (!mClip) Log::format("ToneGenerator: no clip: %s", error.c_str());
}

template <typename Sample>
bool ToneGenerator::generate(int64_t length, Sample sample)
{
    if (!mClip) return false;
    std::vector<float> block;
    for (int64_t done = 0; done < length;) {
        const int64_t n = std::min(kBlockFrames, length - done);
        block.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) block[static_cast<size_t>(i)] = sample(static_cast<double>(done + i));
        if (!mClip->appendData(block)) return false;
        done += n;
        if (mProgress) {
            mProgress->setProgressValue(static_cast<double>(done) / static_cast<double>(length));
            if (mProgress->isCancelled()) break;
        }
    }
    return true;
}

bool ToneGenerator::addNoise(int64_t length, double amplitude)
{
    const double a = factor(amplitude);
    return generate(length, [a](double) {
        const float r1 = static_cast<float>(::random());
        const float r2 = static_cast<float>(::random());
        return static_cast<float>(a * (static_cast<double>(r1 + r2) * (1.0 / 2147483648.0) - 1.0));
    });
}

bool ToneGenerator::addTone(int64_t length, double amplitude, double frequency, int32_t waveShape)
{
    const double a = factor(amplitude);
    const double r = mSampleRate;
    return generate(length, [=](double k) {
        const double t = (k * frequency) / r;
        double v = 0.0;
        switch (waveShape) {
        case 0: v = static_cast<float>(std::sin(kTwoPi * t)); break;
        case 1: v = t - std::floor(t) <= 0.5 ? 1.0 : -1.0; break;
        case 2: {
            const double u = (t - 0.25) - std::floor(t - 0.25);
            v = static_cast<float>(2.0 * std::fabs(2.0 * u - 1.0) - 1.0);
            break;
        }
        default: v = 0.0; break;
        }
        return static_cast<float>(v * a);
    });
}

bool ToneGenerator::addFM(int64_t length, double amplitude, double carrier, double modulation, double deviation)
{
    const double a = factor(amplitude);
    const double r = mSampleRate;
    return generate(length, [=](double k) {
        const double s = k / r;
        double phase;
        if (modulation == 0.0) {
            // The limit of the formula as the modulation frequency goes to 0.
            phase = (carrier - deviation) * s;
        } else {
            const double m = std::sin(kTwoPi * modulation * s);
            phase = carrier * s - (deviation / (kTwoPi * modulation)) * m;
        }
        return static_cast<float>(a * std::sin(kTwoPi * phase));
    });
}

} // namespace aurovel
