#pragma once
// Plays a selection of a document: document source -> sample-rate converter (when
// the document's rate differs from the device's) -> stereo mixer with each
// track's pan and volume -> buffered source, pre-read on its own worker thread, so
// that the real-time cycle only copies. Starts at a cue time, may loop, and
// reports the position being played in document seconds.
#include <cstdint>
#include <memory>

#include "transport/AudioPlayFromSource.h"

namespace aurovel {

class BufferedSource;
class DocumentSource;
class SoundDocument;
struct SoundSelection;

class AudioPlayFromFile : public AudioPlayFromSource {
public:
    // Frames the buffered source holds ahead of the cycle.
    static constexpr uint32_t kBufferFrames = 98304;

    // A stopped player with no source; null without a document or a device, or when
    // the device gives no output rate.
    static std::shared_ptr<AudioPlayFromFile> initWithDocument(std::shared_ptr<SoundDocument> document,
                                                               std::shared_ptr<AudioDevice> device);
    AudioPlayFromFile(std::shared_ptr<SoundDocument> document, std::shared_ptr<AudioDevice> device, double outputRate);
    ~AudioPlayFromFile() override;

    // Main thread: builds the chain over the selection, positions it at `cue`
    // (seconds of the document) and starts playing. False (logged) when the chain
    // cannot be built. The first 98304 frames are read before it returns.
    bool playSelection(const SoundSelection& selection, double cue, bool loop);
    void setLoops(bool loop);
    // The document time of the next frame to be played, in seconds.
    double cueTime() const;
    double outputSampleRate() const { return mOutputSampleRate; }

    const std::shared_ptr<DocumentSource>& docSource() const { return mDocSource; }
    void setDocSource(std::shared_ptr<DocumentSource> source) { mDocSource = std::move(source); }
    const std::shared_ptr<BufferedSource>& bufferedSource() const { return mBufferedSource; }

protected:
    void willStop() override;

private:
    std::shared_ptr<SoundDocument> mDocument;
    std::shared_ptr<DocumentSource> mDocSource;
    std::shared_ptr<BufferedSource> mBufferedSource;
    double mOutputSampleRate;
};

} // namespace aurovel
