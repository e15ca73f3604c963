/*
 * Keeps a clip's samples as floats appended to a temporary file after its header, and feeds a
 * waveform cache alongside. Clips cut by subdataWithOffset share the same file and cache data,
 * each with its own source offset and count. A sample is read at header length plus (source offset
 * + offset) × sizeof(float). The sink factory gives the decoders a new clip on a new file for each
 * call.
 */
#include "document/MutableAudioClip.h"

#include <algorithm>

#include "document/TempFile.h"
#include "wavecache/WaveformCache.h"

namespace aurovel {

MutableAudioClip::MutableAudioClip(std::shared_ptr<TempFile> tempFile, double sampleRate, uint32_t headerLength,
                                   int64_t sourceOffset, int64_t numFrames)
    : mTempFile(std::move(tempFile)), mSampleRate(sampleRate), mHeaderLength(headerLength)
{
    mSourceOffset = sourceOffset;
    mNumFrames = std::max<int64_t>(0, numFrames);
}

SampleSinkFactory MutableAudioClip::sinkFactory()
{
    return [](double sampleRate, std::string* error) -> std::shared_ptr<SampleSink> {
        return clipWithSampleRate(sampleRate, error);
    };
}

std::shared_ptr<MutableAudioClip> MutableAudioClip::clipWithSampleRate(double sampleRate, std::string* error)
{
    auto file = TempFile::create(sampleRate, error);
    if (!file) return nullptr;
    // The file's length right after creation is taken as its header size; frames are counted from
    // there.
    const auto headerLength = static_cast<uint32_t>(file->length());
    return std::make_shared<MutableAudioClip>(std::move(file), sampleRate, headerLength, 0, 0);
}

bool MutableAudioClip::appendData(const float* samples, size_t count)
{
    // After a failed write, neither the cache nor the frame count changes.
    if (!mTempFile->appendData(samples, count * sizeof(float))) {
        mError = mTempFile->errorMessage();
        return false;
    }
    mWaveformCache->appendFloatData(samples, count);
    // The count is recomputed from the file length, not incremented: with 4-byte floats, a
    // 4096-byte header, an 8096-byte file and source offset 0 give 1000 frames.
    mNumFrames = static_cast<int64_t>((mTempFile->length() - mHeaderLength) / sizeof(float)) - mSourceOffset;
    return true;
}

void MutableAudioClip::finalize()
{
    mWaveformCache->finalize();
}

std::vector<float> MutableAudioClip::sampleDataAtOffset(int64_t offset, int64_t count) const
{
    const int64_t n = limitCount(offset, count);
    // The result always has n samples, zero-filled before the read.
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    if (n > 0) {
        // A short read leaves silence behind what the file delivered.
        mTempFile->readAtOffset(mHeaderLength + static_cast<uint64_t>(mSourceOffset + offset) * sizeof(float),
                                out.data(), static_cast<size_t>(n) * sizeof(float));
    }
    return out;
}

std::shared_ptr<AudioClip> MutableAudioClip::subdataWithOffset(int64_t offset, int64_t count) const
{
    // Offset and count are clamped to this clip, so a cut never reaches past it; the cache is cut
    // with the same clamped numbers.
    offset = std::clamp<int64_t>(offset, 0, mNumFrames);
    count = std::clamp<int64_t>(count, 0, mNumFrames - offset);
    auto cut = std::make_shared<MutableAudioClip>(mTempFile, mSampleRate, mHeaderLength, mSourceOffset + offset, count);
    cut->setWaveformCache(mWaveformCache->subdataWithOffset(offset, count));
    return cut;
}

} // namespace aurovel
