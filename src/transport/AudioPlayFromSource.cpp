/*
 * Drives each output cycle from a data source. setDevice passes the device's output rate to the
 * source. processOutputBuffer fills the cycle in chunks of at most kScratchFrames, placing tracks
 * 0 and 1 at the running frame offset. Playback finishes at once when the source lacks a second
 * track, or after more than kMaxEmptyCycles consecutive cycles without a frame.
 */
#include "transport/AudioPlayFromSource.h"

#include <algorithm>

#include "values/AudioBufferList.h"
#include "audio/AudioDevice.h"
#include "datasource/DataSource.h"

namespace aurovel {

AudioPlayFromSource::AudioPlayFromSource(std::shared_ptr<DataSource> source, std::shared_ptr<AudioDevice> device)
    : AudioPlayback(std::move(device)), mSource(std::move(source))
{
}

AudioPlayFromSource::~AudioPlayFromSource() = default;

void AudioPlayFromSource::setDevice(std::shared_ptr<AudioDevice> device)
{
    AudioPlayback::setDevice(device);
    if (device) {
        const double rate = device->nominalSampleRate(AudioDevice::kOutputSide);
        if (rate > 0.0) setSampleRate(rate);
    }
}

void AudioPlayFromSource::setSampleRate(double sampleRate)
{
    if (mSource && sampleRate > 0.0) mSource->setOutputSampleRate(sampleRate);
}

void AudioPlayFromSource::processOutputBuffer(AudioBufferList* output)
{
    if (shouldSkipCycle() || !output || output->mNumberBuffers == 0 || !mSource) return;
    const AudioBuffer& first = output->mBuffers[0];
    if (first.mNumberChannels == 0) return;
    // Assumes 4-byte samples interleaved over the first buffer's channels: 4096 bytes over 2
    // channels gives 512 frames.
    const uint32_t frames = first.mDataByteSize / first.mNumberChannels / 4;

    uint32_t done = 0;
    bool gotAny = false;
    do {
        const uint32_t want = std::min(frames - done, kScratchFrames);
        TrackData* data = mSource->requestDataWithNumFrames(static_cast<int32_t>(want));
        // A stereo output cannot be filled from fewer than two tracks, so the cycle ends playback
        // with code 1 straight away.
        if (!data || data->size() < 2) {
            finishFromCycle(1);
            return;
        }
        const std::vector<float>& left = (*data)[0];
        const std::vector<float>& right = (*data)[1];
        const uint32_t n = static_cast<uint32_t>(std::min({left.size(), right.size(), static_cast<size_t>(want)}));
        if (n == 0) break;
        gotAny = true;
        layDownLeftData(left.data(), right.data(), n, output, done);
        done += n;
        // A short read leaves the rest of this cycle's output as layDownLeftData left it.
        if (n < want) break;   // the source has nothing more this cycle
    } while (done < frames);

    if (gotAny) {
        mEmptyCount = 0;
    } else if (++mEmptyCount > kMaxEmptyCycles) {
        finishFromCycle(2);
    }
}

} // namespace aurovel
