/*
 * Reads the frames of one channel of a sound file into floats and answers peak ranges from a
 * per-clip WaveformCache. Constructors clamp frame counts at zero, and silence() marks a clip with
 * no source, whose reads stay zero and whose getMin gives 0. Cuts made by subdataWithOffset share
 * the source file and take the matching slice of the peak cache, so a clip can be narrowed without
 * reading any audio.
 */
#include "document/AudioClip.h"

#include <algorithm>
#include <cmath>

#include "document/MutableAudioClip.h"
#include "file/AudioData.h"
#include "file/AudioFile.h"
#include "wavecache/WaveformCache.h"

namespace aurovel {

AudioClip::AudioClip() : mWaveformCache(std::make_shared<WaveformCache>(512)) {}

AudioClip::AudioClip(std::shared_ptr<AudioFile> file, int64_t fileOffset, int64_t numFrames, int32_t channel)
    : mNumFrames(std::max<int64_t>(0, numFrames)), mSourceFile(std::move(file)), mSourceOffset(fileOffset),
      mChannelIndex(channel), mWaveformCache(std::make_shared<WaveformCache>(512))
{
}

AudioClip::~AudioClip() = default;

std::shared_ptr<AudioClip> AudioClip::silence(int64_t numFrames)
{
    auto clip = std::make_shared<AudioClip>();
    clip->mNumFrames = std::max<int64_t>(0, numFrames);
    clip->mIsSilence = true;
    return clip;
}

ClipList AudioClip::clipsOfFile(const std::shared_ptr<AudioFile>& file)
{
    ClipList clips;
    // A file read in place gets one clip per channel over all its frames; otherwise every decoded
    // sink must be a MutableAudioClip, or the whole list is dropped and the reason is stored on
    // the file.
    if (!file->requiresFileConversion()) {
        for (int32_t c = 0; c < file->numChannels(); ++c)
            clips.push_back(std::make_shared<AudioClip>(file, 0, static_cast<int64_t>(file->numFrames()), c));
        return clips;
    }
    for (const auto& sink : file->decodedChannels(MutableAudioClip::sinkFactory())) {
        auto clip = std::dynamic_pointer_cast<MutableAudioClip>(sink);
        if (!clip) {
            file->setErrorMessage("the decoded sound is not held in clips");
            return {};
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

int64_t AudioClip::limitCount(int64_t offset, int64_t count) const
{
    // Example: a 1000-frame clip asked for offset 900 and count 200 gives 100; offsets outside the
    // clip give 0.
    if (offset < 0 || count <= 0 || offset >= mNumFrames) return 0;
    return std::min(count, mNumFrames - offset);
}

std::vector<float> AudioClip::sampleDataAtOffset(int64_t offset, int64_t count) const
{
    const int64_t n = limitCount(offset, count);
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    if (n == 0 || !mSourceFile) return out;

    const AudioFile& file = *mSourceFile;
    const int32_t channels = file.numChannels();
    const int32_t bytesPerSample = file.sampleSizeInBytes();
    const int64_t frameSize = file.frameSize();
    if (mChannelIndex < 0 || mChannelIndex >= channels || frameSize <= 0) return out;

    // Read in bounded pieces so that a long read never needs one huge buffer.
    const int64_t framesPerPiece = std::max<int64_t>(1, (1 << 20) / frameSize);
    for (int64_t done = 0; done < n;) {
        const int64_t want = std::min(n - done, framesPerPiece);
        // The piece's byte position is the file's data start plus the frame index in the file
        // (clip start, requested offset, frames done) times the frame size.
        const uint64_t position = file.dataOffset() + static_cast<uint64_t>(mSourceOffset + offset + done) * frameSize;
        std::vector<uint8_t> bytes =
            mSourceFile->readDataAtOffset(position, static_cast<uint32_t>(want * frameSize));
        const int64_t got = static_cast<int64_t>(bytes.size()) / frameSize;
        // Points at this channel's sample in the first frame read; the sample size and channel
        // count go along with the number of whole frames read, and the floats land at out[done].
        AudioData::convertToFloat(bytes.data() + mChannelIndex * bytesPerSample, static_cast<uint32_t>(bytesPerSample),
                                  static_cast<size_t>(got), static_cast<size_t>(channels), out.data() + done);
        if (got < want) break;   // the file ends early: the rest stays silent
        done += want;
    }
    return out;
}

bool AudioClip::getMin(double& min, double& max, int64_t offset, int32_t count) const
{
    if (mIsSilence || count < 1) {
        min = max = 0.0;
        return true;
    }
    if (!mWaveformCache) return false;
    bool covered = false;
    return mWaveformCache->getMin(min, max, offset, count, &covered) && covered;
}

size_t AudioClip::waveformCacheLength() const
{
    return mWaveformCache ? mWaveformCache->length() : 0;
}

std::shared_ptr<AudioClip> AudioClip::subdataWithOffset(int64_t offset, int64_t count) const
{
    // Clamped first: a 100-frame clip cut at offset 80 for 50 frames yields 20 frames.
    offset = std::clamp<int64_t>(offset, 0, mNumFrames);
    count = std::clamp<int64_t>(count, 0, mNumFrames - offset);
    if (mIsSilence || !mSourceFile) return silence(count);
    auto cut = std::make_shared<AudioClip>(mSourceFile, mSourceOffset + offset, count, mChannelIndex);
    if (mWaveformCache) cut->mWaveformCache = mWaveformCache->subdataWithOffset(offset, count);
    return cut;
}

} // namespace aurovel
