#include "wavecache/RenderWaveformWithFile.h"

#include <algorithm>
#include <chrono>

#include "file/AudioData.h"
#include "file/AudioFile.h"
#include "wavecache/WaveformCache.h"

namespace aurovel {

RenderWaveformWithFile::RenderWaveformWithFile(std::shared_ptr<AudioFile> file,
                                               std::vector<std::shared_ptr<WaveformCache>> caches)
    : mAudioFile(std::move(file)), mCaches(std::move(caches))
{
    mThread = std::thread([this] { renderThread(); });
}

RenderWaveformWithFile::~RenderWaveformWithFile()
{
    stopThread();
    if (mThread.joinable()) mThread.join();
}

void RenderWaveformWithFile::stopThread()
{
    mStop = true;
}

bool RenderWaveformWithFile::waitUntilDone(double timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(mDoneLock);
    return mDoneCondition.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return mDone.load(); });
}

void RenderWaveformWithFile::renderThread()
{
    AudioFile& file = *mAudioFile;
    const int32_t channels = file.numChannels();
    const int64_t frameSize = file.frameSize();
    if (channels > 0 && frameSize > 0 && static_cast<int32_t>(mCaches.size()) == channels) {
        constexpr int64_t kBlock = 16384;
        const int64_t total = static_cast<int64_t>(file.numFrames());
        const uint32_t bytesPerSample = static_cast<uint32_t>(file.sampleSizeInBytes());
        std::vector<int16_t> shorts;
        std::vector<float> floats;
        for (int64_t done = 0; done < total && !mStop;) {
            const int64_t n = std::min(kBlock, total - done);
            const std::vector<uint8_t> bytes = file.readDataAtOffset(
                file.dataOffset() + static_cast<uint64_t>(done * frameSize), static_cast<uint32_t>(n * frameSize));
            const int64_t got = static_cast<int64_t>(bytes.size()) / frameSize;   // whole frames only
            if (got <= 0) break;
            for (int32_t c = 0; c < channels; ++c) {
                if (bytesPerSample == 2) {
                    shorts.resize(static_cast<size_t>(got));
                    const uint8_t* p = bytes.data() + c * 2;
                    for (int64_t k = 0; k < got; ++k, p += frameSize) {
                        shorts[static_cast<size_t>(k)] = static_cast<int16_t>((p[0] << 8) | p[1]);
                    }
                    mCaches[static_cast<size_t>(c)]->appendInt16Data(shorts.data(), shorts.size());
                } else {
                    floats.resize(static_cast<size_t>(got));
                    AudioData::convertToFloat(bytes.data() + c * bytesPerSample, bytesPerSample,
                                              static_cast<size_t>(got), static_cast<size_t>(channels), floats.data());
                    mCaches[static_cast<size_t>(c)]->appendFloatData(floats);
                }
            }
            if (got < n) break;   // the file ends early
            done += n;
        }
    }
    for (const auto& cache : mCaches) cache->finalize();
    {
        std::lock_guard<std::mutex> lock(mDoneLock);
        mDone = true;
    }
    mDoneCondition.notify_all();
}

} // namespace aurovel
