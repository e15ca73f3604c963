/*
 * Wraps a RubberBandStretcher behind TimeStretcher's own interface. create() checks the rate, the
 * channel count and both ratios, picks the engine options and builds the Engine that every other
 * method forwards to. The two ratio setters reuse the same range check and keep the old ratio,
 * without a message, when the new one falls outside it.
 */
#include "platform/rubberband/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace aurovel {

using RubberBand::RubberBandStretcher;

namespace {
// Ratios beyond these are refused: the engine's buffers grow with them.
constexpr double kSmallestRatio = 1.0 / 64.0;
constexpr double kLargestRatio = 64.0;

// Accepts 1/64 to 64 inclusive. NaN and infinities fail isfinite, and zero or negative values fall
// below the smallest ratio: 0.5 and 2.0 pass, 0.01 and 100 do not.
bool usableRatio(double r)
{
    return std::isfinite(r) && r >= kSmallestRatio && r <= kLargestRatio;
}
} // namespace

// Holds the library object, so the header can keep it behind a forward declaration.
struct TimeStretcher::Engine {
    RubberBandStretcher stretcher;
    Engine(size_t rate, size_t channels, RubberBandStretcher::Options options, double time, double pitch)
        : stretcher(rate, channels, options, time, pitch)
    {
    }
};

TimeStretcher::TimeStretcher(std::unique_ptr<Engine> engine) : mEngine(std::move(engine)) {}

TimeStretcher::~TimeStretcher() = default;

std::unique_ptr<TimeStretcher> TimeStretcher::create(double sampleRate, int channels, const Settings& settings,
                                                     std::string* error)
{
    // Written as a negated range so that a NaN rate, which fails both comparisons, is refused as
    // well.
    if (!(sampleRate >= 1000.0 && sampleRate <= 1.0e6)) {
        if (error) *error = "the sample rate cannot be stretched";
        return nullptr;
    }
    if (channels < 1 || channels > 64) {
        if (error) *error = std::to_string(channels) + " channels cannot be stretched";
        return nullptr;
    }
    if (!usableRatio(settings.timeRatio) || !usableRatio(settings.pitchScale)) {
        if (error) *error = "the stretch lies outside what the engine can do";
        return nullptr;
    }
    // The finer engine, running no threads of its own, in offline or real-time mode as the
    // settings ask.
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionThreadingNever |
        (settings.offline ? RubberBandStretcher::OptionProcessOffline : RubberBandStretcher::OptionProcessRealTime);
    if (settings.preserveFormants) options |= RubberBandStretcher::OptionFormantPreserved;
    // Stereo keeps its image when the channels are analysed together.
    if (channels > 1) options |= RubberBandStretcher::OptionChannelsTogether;
    // The engine takes a whole rate: 44100.4 becomes 44100, and 47999.6 becomes 48000.
    auto engine = std::make_unique<Engine>(static_cast<size_t>(std::lround(sampleRate)), static_cast<size_t>(channels),
                                           options, settings.timeRatio, settings.pitchScale);
    return std::unique_ptr<TimeStretcher>(new TimeStretcher(std::move(engine)));
}

void TimeStretcher::setExpectedInputDuration(size_t frames)
{
    mEngine->stretcher.setExpectedInputDuration(frames);
}

void TimeStretcher::setMaxProcessSize(size_t frames)
{
    mEngine->stretcher.setMaxProcessSize(frames);
}

void TimeStretcher::study(const float* const* channels, size_t frames, bool final)
{
    mEngine->stretcher.study(channels, frames, final);
}

void TimeStretcher::process(const float* const* channels, size_t frames, bool final)
{
    mEngine->stretcher.process(channels, frames, final);
}

int TimeStretcher::available() const
{
    return mEngine->stretcher.available();
}

size_t TimeStretcher::retrieve(float* const* channels, size_t frames)
{
    return mEngine->stretcher.retrieve(channels, frames);
}

size_t TimeStretcher::samplesRequired() const
{
    return mEngine->stretcher.getSamplesRequired();
}

double TimeStretcher::timeRatio() const
{
    return mEngine->stretcher.getTimeRatio();
}

double TimeStretcher::pitchScale() const
{
    return mEngine->stretcher.getPitchScale();
}

void TimeStretcher::setTimeRatio(double ratio)
{
    // A ratio outside 1/64 to 64, or not finite, is ignored and the current ratio stays in place.
    if (usableRatio(ratio)) mEngine->stretcher.setTimeRatio(ratio);
}

void TimeStretcher::setPitchScale(double scale)
{
    if (usableRatio(scale)) mEngine->stretcher.setPitchScale(scale);
}

} // namespace aurovel
