// SoundDocument: mixdown to stereo or mono, and resampling. Each writes new
// temporary files in blocks and installs the new tracks as one undoable step.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "document/ClipboardClip.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/OutOfMemory.h"
#include "foundation/ProgressSheet.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {

// Frames handled per pass: each pass reads and appends at most this many, so memory use stays
// bounded however long the document is; 40000 frames, for example, run as 16384, 16384 and 7232.
constexpr int64_t kBlockFrames = 16384;

// Reports done/total as the progress fraction and returns whether the user cancelled. With no
// sheet it never cancels, and a total of zero shows as complete.
bool cancelled(ProgressSheet* progress, int64_t done, int64_t total)
{
    if (!progress) return false;
    progress->setProgressValue(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
    return progress->isCancelled();
}

// Finalizes the clip before wrapping it in a new track, so all of its data must already be
// appended when this is called.
std::shared_ptr<AudioTrack> trackWithClip(const std::shared_ptr<MutableAudioClip>& clip, float panning)
{
    clip->finalize();
    auto track = AudioTrack::track();
    track->addClip(clip);
    track->setPanning(panning);
    return track;
}

} // namespace

bool SoundDocument::mixdownToStereo(ProgressSheet* progress, std::string* error)
{
    // Both clips are made before any work starts; if either cannot be made, clipWithSampleRate has
    // filled in `error` and the document is left as it was.
    return failingWithoutMemory("mix the tracks down to stereo", error, [&] {
        const auto start = std::chrono::steady_clock::now();
        auto left = MutableAudioClip::clipWithSampleRate(mSampleRate, error);
        auto right = MutableAudioClip::clipWithSampleRate(mSampleRate, error);
        if (!left || !right) return false;
        if (progress) progress->setTitle("Mixing down to stereo");

        std::vector<float> l, r;
        for (int64_t done = 0; done < mNumFrames;) {
            // The last block takes only the remaining frames, and no block exceeds kBlockFrames,
            // so the cast to int32_t cannot overflow.
            const auto n = static_cast<int32_t>(std::min(kBlockFrames, mNumFrames - done));
            const std::vector<float> stereo = stereoDataAtOffset(done, n);
            l.resize(static_cast<size_t>(n));
            r.resize(static_cast<size_t>(n));
            for (size_t k = 0; k < l.size(); ++k) {
                // The stereo data is interleaved, left at even indices and right at odd ones, and
                // is split here into the two channel buffers.
                l[k] = stereo[2 * k];
                r[k] = stereo[2 * k + 1];
            }
            if (!left->appendData(l) || !right->appendData(r)) {
                // Whichever clip failed supplies the message; when the left append fails, the
                // right one is never attempted.
                if (error) *error = left->errorMessage().empty() ? right->errorMessage() : left->errorMessage();
                return false;
            }
            done += n;
            // A cancel returns before the new tracks are installed, so the clips are dropped and
            // the document keeps its tracks.
            if (cancelled(progress, done, mNumFrames)) return false;
        }
        if (progress) progress->close();
        Log::format("Mixdown took %1.3f seconds.",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        auto tracks = std::make_shared<TrackList>();
        // The channels are panned hard left and hard right so that the stereo placement survives.
        tracks->push_back(trackWithClip(left, -1.0f));
        tracks->push_back(trackWithClip(right, 1.0f));
        setTracks(tracks);
        return true;
    });
}

bool SoundDocument::mixdownToMono(ProgressSheet* progress, std::string* error)
{
    return failingWithoutMemory("mix the tracks down to mono", error, [&] {
        const TrackArray installed = tracks();
        // With one track or none there is nothing to mix, so it returns false without setting
        // `error`.
        if (installed->size() <= 1) return false;
        auto mono = MutableAudioClip::clipWithSampleRate(mSampleRate, error);
        if (!mono) return false;
        if (progress) progress->setTitle("Mixing down to mono");

        std::vector<float> sum;
        for (int64_t done = 0; done < mNumFrames;) {
            const int64_t n = std::min(kBlockFrames, mNumFrames - done);
            sum.assign(static_cast<size_t>(n), 0.0f);
            for (const auto& track : *installed) {
                const std::vector<float> samples = track->sampleDataAtOffset(done, n);
                // Each track is scaled by its volume and then halved; two full-volume tracks that
                // each read 0.8 sum to 0.8 rather than 1.6.
                const float gain = track->scalarVolume() * 0.5f;
                // A track that returns fewer samples adds only those; the rest of `sum` keeps the
                // zeros from assign.
                for (size_t k = 0; k < samples.size(); ++k) sum[k] += samples[k] * gain;
            }
            if (!mono->appendData(sum)) {
                if (error) *error = mono->errorMessage();
                return false;
            }
            done += n;
            if (cancelled(progress, done, mNumFrames)) return false;
        }
        if (progress) progress->close();
        auto tracks = std::make_shared<TrackList>();
        tracks->push_back(trackWithClip(mono, 0.0f));
        setTracks(tracks);
        return true;
    });
}

bool SoundDocument::resampleTo(double sampleRate, double totalTime, ProgressSheet* progress, std::string* error)
{
    return failingWithoutMemory("change the sample rate", error, [&] {
        // Needs a positive duration and at least one frame; writing the test as !(totalTime > 0)
        // also rejects NaN.
        if (!(totalTime > 0) || mNumFrames <= 0) return false;
        if (!isSupportedSampleRate(sampleRate)) {
            if (error) *error = "the sample rate must lie between 1 and 10,000,000 Hz";
            return false;
        }
        // The source rate comes from frames over duration: 441000 frames in 10 s gives 44100 Hz,
        // and a 48000 Hz target then gives a ratio of about 1.0884.
        const double sourceRate = static_cast<double>(mNumFrames) / totalTime;
        const double ratio = sampleRate / sourceRate;
        const TrackArray installed = tracks();

        auto clip = ClipboardClip::clipWithSampleRate(sourceRate);
        for (const auto& track : *installed) clip->addTrack(track);
        if (progress) progress->setTitle("Resampling Audio");
        const int32_t count = static_cast<int32_t>(installed->size());
        TrackList converted = clip->tracks(count, sampleRate, progress, error);
        if (progress) progress->close();
        // A result with a different track count, or a cancel, gives up before anything in the
        // document changes.
        if (static_cast<int32_t>(converted.size()) != count || (progress && progress->isCancelled())) return false;

        auto newTracks = std::make_shared<TrackList>();
        for (int32_t i = 0; i < count; ++i) {
            auto track = converted[static_cast<size_t>(i)];
            // When conversion hands back the installed track itself, a copy is made, so setting
            // panning and volume below leaves the old track untouched.
            if (track == (*installed)[static_cast<size_t>(i)]) track = AudioTrack::initWithTrack(*track);   // same rate
            track->setPanning((*installed)[static_cast<size_t>(i)]->panning());
            track->setScalarVolume((*installed)[static_cast<size_t>(i)]->scalarVolume());
            newTracks->push_back(track);
        }

        // Held until return, so the track, marker and rate changes below are grouped together in
        // the undo manager.
        UndoManager::Group group(mUndoManager);
        setTracks(newTracks);
        MarkerList markers = mutableCopyOfMarkers();
        for (const auto& marker : markers) {
            // Positions are frame indices scaled by the ratio and rounded; frame 44100 at
            // 48000/44100 becomes 48000. The clamp keeps the value inside int64_t range before the
            // cast.
            const double moved = std::round(static_cast<double>(marker->position()) * ratio);
            marker->setPosition(static_cast<int64_t>(std::clamp(moved, -9.0e18, 9.0e18)));
        }
        setMarkers(std::move(markers));
        setSampleRate(sampleRate);
        reload();
        return true;
    });
}

} // namespace aurovel
