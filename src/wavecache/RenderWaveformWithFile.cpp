/*
 * The constructor starts a thread that reads the file's frames in blocks of 16384 from its data
 * offset, splits each block into per-channel samples and appends them to the matching cache.
 * Whether reading finishes, stops or never starts, each cache is finalized and mDone is set under
 * mDoneLock before waiters are woken. The destructor asks for a stop and joins, so the thread does
 * not outlive the object.
 */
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
    // The predicate returns at once when already done and ignores spurious wake-ups; false means
    // the time ran out.
    return mDoneCondition.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return mDone.load(); });
}

void RenderWaveformWithFile::renderThread()
{
    AudioFile& file = *mAudioFile;
    const int32_t channels = file.numChannels();
    const int64_t frameSize = file.frameSize();
    // Needs exactly one cache per channel; otherwise nothing is read, but the caches are still
    // finalized and mDone set.
    if (channels > 0 && frameSize > 0 && static_cast<int32_t>(mCaches.size()) == channels) {
        constexpr int64_t kBlock = 16384;
        const int64_t total = static_cast<int64_t>(file.numFrames());
        const uint32_t bytesPerSample = static_cast<uint32_t>(file.sampleSizeInBytes());
        std::vector<std::vector<int16_t>> channelShorts;
        std::vector<uint8_t> bytes;
        // 16-bit little-endian files are gathered straight from the raw bytes.
        const bool littleEndian16 = bytesPerSample == 2 && file.storesLittleEndianPcm();
        // Index of the high byte within each two-byte sample.
        const int hi = littleEndian16 ? 1 : 0;
        std::vector<float> floats;
        for (int64_t done = 0; done < total && !mStop;) {
            const int64_t n = std::min(kBlock, total - done);
            const uint64_t position = file.dataOffset() + static_cast<uint64_t>(done * frameSize);
            if (littleEndian16) {
                bytes.resize(static_cast<size_t>(n * frameSize));
                // Trimmed to the number of bytes actually read.
                bytes.resize(file.readRaw(position, bytes.data(), bytes.size()));
            } else {
                bytes = file.readDataAtOffset(position, static_cast<uint32_t>(n * frameSize));
            }
            // With a frame size of 4, 10 bytes give 2 frames.
            const int64_t got = static_cast<int64_t>(bytes.size()) / frameSize;   // whole frames only
            if (got <= 0) break;
            if (bytesPerSample == 2) {
                // One pass over the frames gathers every channel's 16-bit samples.
                channelShorts.resize(static_cast<size_t>(channels));
                for (auto& samples : channelShorts) samples.resize(static_cast<size_t>(got));
                const uint8_t* p = bytes.data();
                for (int64_t k = 0; k < got; ++k) {
                    for (int32_t c = 0; c < channels; ++c, p += 2) {
                        channelShorts[static_cast<size_t>(c)][static_cast<size_t>(k)] =
                            static_cast<int16_t>((p[hi] << 8) | p[1 - hi]);
                    }
                }
                for (int32_t c = 0; c < channels; ++c) {
                    const auto& samples = channelShorts[static_cast<size_t>(c)];
                    mCaches[static_cast<size_t>(c)]->appendInt16Data(samples.data(), samples.size());
                }
            } else {
                for (int32_t c = 0; c < channels; ++c) {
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
    // Runs after a stop as well, so the caches keep what was read.
    for (const auto& cache : mCaches) cache->finalize();
    {
        // Setting mDone under the lock the waiter holds while testing it keeps the notify from
        // falling between that test and the wait.
        std::lock_guard<std::mutex> lock(mDoneLock);
        mDone = true;
    }
    mDoneCondition.notify_all();
}

} // namespace aurovel
