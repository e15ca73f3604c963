#pragma once
// Fills the peak caches of a newly opened file's clips, one per channel, by
// reading the whole file once on its own thread.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace aurovel {

class AudioFile;
class WaveformCache;

class RenderWaveformWithFile {
public:
    RenderWaveformWithFile(std::shared_ptr<AudioFile> file, std::vector<std::shared_ptr<WaveformCache>> caches);
    ~RenderWaveformWithFile();   // stops and joins
    RenderWaveformWithFile(const RenderWaveformWithFile&) = delete;
    RenderWaveformWithFile& operator=(const RenderWaveformWithFile&) = delete;

    void stopThread();   // the thread stops after its current block
    bool isDone() const { return mDone; }
    bool waitUntilDone(double timeoutSeconds);

private:
    void renderThread();

    std::shared_ptr<AudioFile> mAudioFile;
    std::vector<std::shared_ptr<WaveformCache>> mCaches;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mDone{false};
    std::mutex mDoneLock;
    std::condition_variable mDoneCondition;
    std::thread mThread;
};

} // namespace aurovel
