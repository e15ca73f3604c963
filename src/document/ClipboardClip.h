#pragma once
// Copied audio: one track per copied channel (clips sharing the copied sources),
// the markers of the copied range (positions from its start) and the rate. Pasting
// into a document of another rate converts each track once into a temporary file.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codec/AudioConverterSource.h"
#include "document/AudioClip.h"
#include "document/AudioTrack.h"
#include "values/AudioMarker.h"

namespace aurovel {

class ProgressSheet;
using MarkerList = std::vector<std::shared_ptr<AudioMarker>>;

class ClipboardClip : public AudioConverterSource {
public:
    explicit ClipboardClip(double sampleRate);
    static std::shared_ptr<ClipboardClip> clipWithSampleRate(double sampleRate);

    void addTrack(std::shared_ptr<AudioTrack> track);
    void addTrackWithClips(const std::optional<ClipList>& clips);
    void addMarkers(MarkerList markers);
    // Copies of the markers with positions scaled to `rate` (toward zero).
    MarkerList markersAtSampleRate(double rate) const;
    const MarkerList& markers() const { return mMarkers; }

    // The first `count` tracks at `rate`: the stored tracks themselves at the same
    // rate, else new tracks converted into temporary files. Fewer tracks come back
    // when the user cancels or a conversion fails (`error` then says why).
    TrackList tracks(int32_t count, double rate, ProgressSheet* progress, std::string* error = nullptr);

    std::optional<std::vector<float>> sampleDataAtOffset(int64_t offset, int64_t numFrames, int32_t track) const;
    int32_t numTracks() const { return static_cast<int32_t>(mTracks.size()); }
    double sampleRate() const { return mSampleRate; }
    int64_t length() const;
    double duration() const;

    // The converter's input: the next frames of the track being converted.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override;

private:
    TrackList mTracks;
    MarkerList mMarkers;
    double mSampleRate;
    const AudioTrack* mConvertSourceTrack = nullptr;
    int64_t mConvertOffset = 0;
    std::vector<float> mConvertBuffer;
};

// The application's one clipboard.
class AudioClipboard {
public:
    static AudioClipboard& clipboard();
    void setContents(std::shared_ptr<ClipboardClip> contents) { mContents = std::move(contents); }
    const std::shared_ptr<ClipboardClip>& contents() const { return mContents; }
    bool hasContent() const { return mContents != nullptr; }

private:
    std::shared_ptr<ClipboardClip> mContents;
};

} // namespace aurovel
