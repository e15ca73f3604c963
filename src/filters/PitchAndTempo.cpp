/*
 * Resamples the source through a SampleRateConverter, so pitch and length change by one
 * percentage, and reports the resulting length. processingWillBegin() builds the converter for the
 * current percent. Each block request rebuilds it when the percent has moved, and fills out or
 * replaces the converter's output so every track gets exactly the number of frames asked for. Both
 * dialog controls end in setParameterValue() on the single percent parameter.
 */
#include "filters/PitchAndTempo.h"

#include <algorithm>
#include <cmath>

#include "datasource/DocumentSource.h"
#include "datasource/SampleRateConverter.h"

namespace aurovel {

const FilterDescription& PitchAndTempo::description()
{
    static const FilterDescription d{
        .className = "PitchAndTempo",
        .summary = "changes pitch and duration together, like a tape played at another speed",
        .windowDescription = "PitchAndTempo",
        .helpPage = "reference/filter_pitch.html",
        .parameters = {{.name = "percent",
                        .defaultsKey = "filter.pitch.percent",
                        .scriptKey = "By",
                        .unit = "%",
                        .minimum = kMinimumPercent,
                        .maximum = 1000.0,
                        .builtIn = 100.0,
                        .scriptDefault = 100.0}},
        .create = makeFilter<PitchAndTempo>,
    };
    return d;
}

PitchAndTempo::PitchAndTempo(const std::string& name) : Filter(description(), name) {}

bool PitchAndTempo::setPitchPercent(double percent, std::string* error)
{
    // NaN compares false here and reaches setParameterValue() unchanged; only values under 1 are
    // raised.
    if (percent < kMinimumPercent) percent = kMinimumPercent;
    return setParameterValue(kPercent, ParameterValue(percent), error);
}

bool PitchAndTempo::setNewDuration(double seconds)
{
    if (!source() || !std::isfinite(seconds) || seconds <= 0.0) return false;
    // A 10 s selection asked to last 4 s gives 100 x 10 / 4 = 250 %. Asked to last 2000 s, it
    // gives 0.5 %, which setPitchPercent() raises to 1 %.
    const double percent = 100.0 * source()->duration() / seconds;
    if (!std::isfinite(percent)) return false;
    const double maximum = description().parameters[kPercent].maximum;
    // Above the range the percent is capped, not refused: 10 s squeezed into 0.001 s gives
    // 1,000,000 %, which is set as 1000 %.
    return setPitchPercent(std::min(percent, maximum));
}

int64_t PitchAndTempo::numFrames() const
{
    const int64_t frames = Filter::numFrames();
    const double p = std::max(pitchPercent(), kMinimumPercent);
    // 44100 frames at 150 % give 29400. 3 frames at 200 % give 1.5, which rounds to 2.
    const double n = std::round(static_cast<double>(frames) / (p / 100.0));
    if (!(n > 0.0)) return 0;
    // The cap lies below the int64_t maximum, so the cast stays defined when a low percent
    // stretches a long selection.
    return n >= 9.0e18 ? static_cast<int64_t>(9.0e18) : static_cast<int64_t>(n);
}

void PitchAndTempo::setConverter(std::shared_ptr<SampleRateConverter> converter)
{
    mConverter = std::move(converter);
}

void PitchAndTempo::resetConverter()
{
    const double p = std::max(pitchPercent(), kMinimumPercent);
    const double rate = sampleRate();
    // Recorded even when no converter can be made, so requestDataWithNumFrames() does not try
    // again on every block while the percent is unchanged.
    mConverterPercent = p;
    if (!source() || !(rate > 0.0)) {
        mConverter.reset();
        return;
    }
    // At r = 44100 and p = 200 the converter targets 22050, half as many frames, which sound an
    // octave higher when played at 44100.
    auto converter = std::make_shared<SampleRateConverter>(rate, rate / (p / 100.0), numTracks());
    converter->setSource(source());
    mConverter = std::move(converter);
}

void PitchAndTempo::processingWillBegin()
{
    Filter::processingWillBegin();
    resetConverter();
}

TrackData* PitchAndTempo::requestDataWithNumFrames(int32_t numFrames)
{
    if (numFrames <= 0) return nullptr;
    // A pitch changed since the last block (a preview) gets a new converter, which
    // goes on reading the source where the old one left it.
    if (pitchPercent() != mConverterPercent) resetConverter();
    const auto n = static_cast<size_t>(numFrames);
    const auto tracks = static_cast<size_t>(std::max(numTracks(), 0));

    TrackData* answer = mConverter ? mConverter->requestDataWithNumFrames(numFrames) : nullptr;
    if (!answer || answer->empty()) {
        // The silence buffers belong to the filter and are refilled each time the converter has
        // nothing to give.
        mSilence.resize(tracks);
        for (auto& buffer : mSilence) buffer.assign(n, 0.0f);
        return &mSilence;
    }
    for (auto& buffer : *answer) {
        if (buffer.size() < n) buffer.resize(n, 0.0f);
    }
    return answer;
}

} // namespace aurovel
