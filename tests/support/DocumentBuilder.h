#pragma once
// Documents with known samples for the tests of every room.
#include <cstdint>
#include <memory>
#include <vector>

#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"

namespace aurovel::test {

using Samples = std::vector<float>;

// Caches::Off stops the document's background cache renderer before it gets the clips.
enum class Caches { On, Off };

// A document whose track t holds clips[t]; no undo history.
inline std::shared_ptr<SoundDocument> documentWithClips(const ClipList& clips, double rate = 44100.0,
                                                        Caches caches = Caches::On)
{
    auto document = std::make_shared<SoundDocument>();
    if (caches == Caches::Off) document->stopCaches();
    auto list = std::make_shared<TrackList>();
    for (const auto& clip : clips) {
        auto track = AudioTrack::track();
        track->addClip(clip);
        list->push_back(track);
    }
    document->setTracks(list);
    if (rate != document->sampleRate()) document->setSampleRate(rate);
    document->undoManager().removeAllActions();
    return document;
}

// A document whose track t holds tracks[t]; no undo history.
inline std::shared_ptr<SoundDocument> documentWithTracks(const std::vector<Samples>& tracks, double rate = 44100.0,
                                                         Caches caches = Caches::On)
{
    ClipList clips;
    for (const Samples& samples : tracks) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        clip->appendData(samples);
        clips.push_back(clip);
    }
    return documentWithClips(clips, rate, caches);
}

inline Samples trackSamples(const SoundDocument& document, int32_t track)
{
    const int64_t frames = document.numFrames();
    return document.sampleDataAtOffset(0, static_cast<int32_t>(frames), track).value_or(Samples());
}

} // namespace aurovel::test
