/*
 * Holds copied tracks and markers at the sample rate they were copied at, and hands them out at
 * another rate. At the same rate the tracks are shared as they are; otherwise each track goes
 * through a sample-rate converter that pulls its input by calling readRawDataIntoBuffer, which
 * reads the track in mConvertSourceTrack from mConvertOffset onward. That pull state is set before
 * each track's conversion and cleared after it, so the callback reads data only while tracks()
 * runs.
 */
#include "document/ClipboardClip.h"

#include <algorithm>
#include <cmath>

#include "codec/AudioConverterWrapper.h"
#include "values/StreamDescription.h"
#include "document/MutableAudioClip.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

ClipboardClip::ClipboardClip(double sampleRate) : mSampleRate(sampleRate) {}

std::shared_ptr<ClipboardClip> ClipboardClip::clipWithSampleRate(double sampleRate)
{
    return std::make_shared<ClipboardClip>(sampleRate);
}

void ClipboardClip::addTrack(std::shared_ptr<AudioTrack> track)
{
    if (track) mTracks.push_back(std::move(track));
}

void ClipboardClip::addTrackWithClips(const std::optional<ClipList>& clips)
{
    auto track = AudioTrack::track();
    // A nullopt range still adds an empty track, so each call adds one track.
    if (clips) track->setClips(*clips);
    mTracks.push_back(std::move(track));
}

void ClipboardClip::addMarkers(MarkerList markers)
{
    mMarkers = std::move(markers);
}

MarkerList ClipboardClip::markersAtSampleRate(double rate) const
{
    MarkerList copies;
    // Example: a marker at 44100 copied at 44100 Hz and asked for at 48000 Hz lands at 48000;
    // fractions are truncated, values past the range are clamped, and values that are not finite
    // become 0.
    const double ratio = rate / mSampleRate;
    for (const auto& marker : mMarkers) {
        const double scaled = std::trunc(static_cast<double>(marker->position()) * ratio);
        const int64_t position = std::isfinite(scaled) ? static_cast<int64_t>(std::clamp(scaled, -9.0e18, 9.0e18)) : 0;
        copies.push_back(std::make_shared<AudioMarker>(marker->ident(), position, marker->name()));
    }
    return copies;
}

TrackList ClipboardClip::tracks(int32_t count, double rate, ProgressSheet* progress, std::string* error)
{
    count = std::clamp<int32_t>(count, 0, numTracks());
    // At the same rate the first count tracks are returned as the same objects, not converted.
    if (rate == mSampleRate) return TrackList(mTracks.begin(), mTracks.begin() + count);

    TrackList result;
    if (!(rate > 0) || !(mSampleRate > 0)) {
        if (error) *error = "the sample rates cannot be converted";
        return result;
    }
    const double ratio = rate / mSampleRate;
    const StreamDescription input = StreamDescription::descriptionWithSampleRate(mSampleRate);
    const StreamDescription output = StreamDescription::descriptionWithSampleRate(rate);
    std::vector<uint8_t> block;

    for (int32_t i = 0; i < count; ++i) {
        auto converter = AudioConverterWrapper::converterWithInputFormat(input, output);
        auto clip = MutableAudioClip::clipWithSampleRate(rate, error);
        if (!converter || !clip) {
            if (error && error->empty()) *error = "no sample-rate converter could be made";
            return result;
        }
        // The converter holds this object only while this call runs.
        converter->setSource(std::shared_ptr<AudioConverterSource>(std::shared_ptr<void>(), this));
        mConvertSourceTrack = mTracks[static_cast<size_t>(i)].get();
        mConvertOffset = 0;

        const double frames = std::ceil(static_cast<double>(mTracks[static_cast<size_t>(i)]->length()) * ratio);
        // The expected output in bytes, four per float sample: a 1000-frame track at ratio 2 gives
        // 8000.
        const int64_t total = static_cast<int64_t>(frames) * 4;
        bool cancelled = false;
        for (int64_t remaining = total; remaining > 0;) {
            if (progress) {
                // The fraction done across all tracks: track i of count adds (i + its own fraction
                // done) / count.
                progress->setProgressValue((static_cast<double>(total - remaining) / static_cast<double>(total) + i) / count);
                if (progress->isCancelled()) {
                    cancelled = true;
                    break;
                }
            }
            // Output is asked for in blocks of at most 16384 bytes; the size of block after the
            // call is what was delivered.
            const int64_t size = std::min<int64_t>(remaining, 16384);
            block.resize(static_cast<size_t>(size));
            converter->requestData(block);
            // A failed append stops everything and returns the tracks finished so far, after the
            // source is detached.
            if (!block.empty() && !clip->appendData(reinterpret_cast<const float*>(block.data()), block.size() / 4)) {
                if (error) *error = clip->errorMessage();
                converter->setSource(nullptr);
                mConvertSourceTrack = nullptr;
                return result;
            }
            if (block.empty()) break;   // the input has ended (or the converter failed)
            remaining -= static_cast<int64_t>(block.size());
        }
        converter->setSource(nullptr);
        mConvertSourceTrack = nullptr;
        clip->finalize();
        auto track = AudioTrack::track();
        track->addClip(clip);
        result.push_back(std::move(track));
        // A cancelled track is still finalized and kept before the loop stops, so the result can
        // be shorter than count.
        if (cancelled) break;
    }
    return result;
}

int32_t ClipboardClip::readRawDataIntoBuffer(const void*& data, uint32_t& ioSize)
{
    // ioSize comes in as the bytes wanted and goes out as the bytes given, so at the track's end
    // fewer or no samples come back. mConvertBuffer keeps the data alive until the next call.
    const int64_t frames = ioSize / 4;
    mConvertBuffer = mConvertSourceTrack ? mConvertSourceTrack->sampleDataAtOffset(mConvertOffset, frames)
                                         : std::vector<float>();
    data = mConvertBuffer.data();
    ioSize = static_cast<uint32_t>(mConvertBuffer.size() * 4);
    mConvertOffset += static_cast<int64_t>(mConvertBuffer.size());
    return 0;
}

std::optional<std::vector<float>> ClipboardClip::sampleDataAtOffset(int64_t offset, int64_t numFrames, int32_t track) const
{
    if (track < 0 || track >= numTracks()) return std::nullopt;
    return mTracks[static_cast<size_t>(track)]->sampleDataAtOffset(offset, numFrames);
}

int64_t ClipboardClip::length() const
{
    int64_t longest = 0;
    for (const auto& track : mTracks) longest = std::max(longest, track->length());
    return longest;
}

double ClipboardClip::duration() const
{
    // Frames over the sample rate: 88200 frames at 44100 Hz is 2.0 seconds.
    return static_cast<double>(length()) / mSampleRate;
}

AudioClipboard& AudioClipboard::clipboard()
{
    static AudioClipboard instance;
    return instance;
}

} // namespace aurovel
