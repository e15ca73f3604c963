#pragma once
// A player of whatever a data source delivers: every cycle it asks the source
// for as many frames as the output holds and adds track 0 as left and track 1 as
// right. It ends by itself when the source gives fewer than two tracks, or in the
// sixth consecutive cycle without frames (so the end is heard, followed by five
// silent cycles). The source is read on the real-time thread: give it one that
// answers without waiting or allocating (a BufferedSource).
#include <cstdint>
#include <memory>

#include "audio/AudioPlayback.h"

namespace aurovel {

class DataSource;

class AudioPlayFromSource : public AudioPlayback {
public:
    static constexpr int32_t kMaxEmptyCycles = 5;

    AudioPlayFromSource(std::shared_ptr<DataSource> source, std::shared_ptr<AudioDevice> device);
    ~AudioPlayFromSource() override;

    // Main thread, while stopped.
    void setSource(std::shared_ptr<DataSource> source) { mSource = std::move(source); }
    const std::shared_ptr<DataSource>& source() const { return mSource; }
    int32_t emptyCount() const { return mEmptyCount; }

    void setDevice(std::shared_ptr<AudioDevice> device) override;
    void setSampleRate(double sampleRate) override;
    void processOutputBuffer(AudioBufferList* output) override;

private:
    std::shared_ptr<DataSource> mSource;
    int32_t mEmptyCount = 0;   // real-time thread
};

} // namespace aurovel
