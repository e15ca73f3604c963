#pragma once
// An immutable run of frames taken from somewhere else: one channel of a sound
// file, silence, or (in the subclasses) a temporary sample file or a buffer in
// memory. Clips are shared between tracks, the clipboard and undo states and are
// never changed once placed in a track.
#include <cstdint>
#include <memory>
#include <vector>

namespace aurovel {

class AudioFile;
class WaveformCache;

class AudioClip {
public:
    AudioClip();   // 0 frames
    // A clip reading `channel` of `file`, frames [fileOffset, fileOffset + numFrames).
    AudioClip(std::shared_ptr<AudioFile> file, int64_t fileOffset, int64_t numFrames, int32_t channel);
    virtual ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    // A clip of n frames of silence.
    static std::shared_ptr<AudioClip> silence(int64_t numFrames);
    // The clips of an opened file, one per channel. A file read in place gets
    // clips that read it; a file that decodes (requiresFileConversion()) is
    // decoded into temporary-file clips (MutableAudioClip), when it was not at
    // opening. Empty when the file cannot be decoded (its errorMessage() says why).
    static std::vector<std::shared_ptr<AudioClip>> clipsOfFile(const std::shared_ptr<AudioFile>& file);

    // `count` samples from `offset` inside the clip (limited to the clip). Frames
    // that the source cannot deliver (a truncated file) read as silence.
    virtual std::vector<float> sampleDataAtOffset(int64_t offset, int64_t count) const;
    // Smallest and largest sample of a range inside the clip, from its peak cache;
    // false while the cache does not cover the range.
    bool getMin(double& min, double& max, int64_t offset, int32_t count) const;
    // A new clip covering [offset, offset + count) of this one, sharing its source.
    virtual std::shared_ptr<AudioClip> subdataWithOffset(int64_t offset, int64_t count) const;

    int64_t numFrames() const { return mNumFrames; }
    int64_t sourceOffset() const { return mSourceOffset; }
    const std::shared_ptr<AudioFile>& sourceFile() const { return mSourceFile; }
    int32_t channel() const { return mChannelIndex; }
    bool isSilence() const { return mIsSilence; }
    const std::shared_ptr<WaveformCache>& waveformCache() const { return mWaveformCache; }
    void setWaveformCache(std::shared_ptr<WaveformCache> cache) { mWaveformCache = std::move(cache); }
    size_t waveformCacheLength() const;   // peak entries held

protected:
    // Clamps [offset, offset + count) to the clip; returns the usable count.
    int64_t limitCount(int64_t offset, int64_t count) const;

    int64_t mNumFrames = 0;
    std::shared_ptr<AudioFile> mSourceFile;
    int64_t mSourceOffset = 0;
    int32_t mChannelIndex = 0;
    bool mIsSilence = false;
    std::shared_ptr<WaveformCache> mWaveformCache;   // one min/max pair per 512 frames
};

using ClipList = std::vector<std::shared_ptr<AudioClip>>;

} // namespace aurovel
