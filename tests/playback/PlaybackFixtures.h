/*
 * Builds test inputs. A sine document is made through documentWithTracks. ConstantSource is a
 * DataSource that hands out constant values until a frame budget is used up. writeToneWave writes
 * a 16-bit PCM WAVE file. ConstantSource refills one member buffer set on each request and returns
 * a pointer to it, so each answer holds only until the next request.
 */
#pragma once
// Documents and sources for the player tests.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DocumentBuilder.h"
#include "datasource/DataSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"

namespace aurovel::test {

// A document of `tracks` tracks, each holding `frames` frames of a sine.
inline std::shared_ptr<SoundDocument> toneDocument(double frequency, double rate, int64_t frames, int tracks = 2,
                                                   float amplitude = 0.25f)
{
    // Sample i is amplitude * sin(2π·frequency·i / rate); at 1000 Hz and 22050 Hz that is about 22
    // samples per period. Every track receives a copy of this one tone.
    Samples tone;
    for (int64_t i = 0; i < frames; ++i)
        tone.push_back(amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate)));
    return documentWithTracks(std::vector<Samples>(static_cast<size_t>(tracks), tone), rate);
}

// Two tracks of constant values for `total` frames, then nothing; or fewer tracks.
class ConstantSource : public DataSource {
public:
    ConstantSource(float left, float right, int64_t total, int tracks = 2)
        : mLeft(left), mRight(right), mTotal(total), mTracks(tracks)
    {
        // One buffer per track, reserved up front so that refilling up to 65536 frames in a
        // request does not reallocate.
        mAnswer.assign(static_cast<size_t>(tracks), std::vector<float>());
        for (auto& buffer : mAnswer) buffer.reserve(65536);
    }
    TrackData* requestDataWithNumFrames(int32_t numFrames) override
    {
        // The frame count is clamped to what remains and never goes negative. With total 100 and
        // requests of 64, the answers hold 64, then 36, then empty buffers on every later request.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(numFrames, mTotal - mPosition));
        mPosition += n;
        for (int t = 0; t < mTracks; ++t)
            mAnswer[static_cast<size_t>(t)].assign(static_cast<size_t>(n), t == 0 ? mLeft : mRight);
        // The pointer is to a member, so the caller sees its contents replaced on the next
        // request.
        return &mAnswer;
    }
    void setOutputSampleRate(double rate) override { outputRate = rate; }
    // Holds the last rate the player passed in, and 0 until one is set.
    double outputRate = 0.0;

private:
    float mLeft;
    float mRight;
    int64_t mTotal;
    int mTracks;
    int64_t mPosition = 0;
    TrackData mAnswer;
};

// A 16-bit PCM WAVE file of a sine on every channel.
inline bool writeToneWave(const std::string& path, double frequency, double rate, size_t frames, int channels,
                          double amplitude)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    // Two bytes per sample per channel, e.g. 44100 stereo frames give 176400 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of fmt chunk and 8
    // of data header make 36, plus the samples.
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    // Tag 1 is plain PCM. It is followed by channel count, sample rate, byte rate, block align and
    // bits per sample.
    put16(1);
    put16(static_cast<uint16_t>(channels));
    put32(static_cast<uint32_t>(rate));
    // Byte rate is rate * channels * 2, e.g. 44100 stereo gives 176400.
    put32(static_cast<uint32_t>(rate) * channels * 2);
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    std::fwrite("data", 1, 4, file);
    put32(dataBytes);
    for (size_t i = 0; i < frames; ++i) {
        // Scales to the 16-bit range and rounds; the same sample is written to each channel in
        // turn, interleaved.
        const auto s = static_cast<int16_t>(std::lround(32767.0 * amplitude *
                                                        std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate)));
        for (int c = 0; c < channels; ++c) put16(static_cast<uint16_t>(s));
    }
    // Reports success only if the file closes without error.
    return std::fclose(file) == 0;
}

} // namespace aurovel::test
