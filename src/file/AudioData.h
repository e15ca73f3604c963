#pragma once
// Conversion between stored integer samples and 32-bit floats. Integer data is in
// the canonical layout (interleaved frames, big-endian two's complement,
// (sampleSize + 7) / 8 bytes a sample, left-justified).
//   read:  1 byte x (1/127), 2 bytes x (1/32767), 3 and 4 bytes as a left-justified
//          32-bit integer x 2^-31
//   write: 1 byte dithered, 2 bytes truncated from x * 32767, 3 and 4 bytes from
//          x * 2^31 saturated
// NaN converts to 0 and out-of-range values clamp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace aurovel {

class AudioData {
public:
    // Integer samples (the bytes are copied / shared).
    AudioData(const uint8_t* bytes, size_t length, uint32_t sampleSize, uint32_t numChannels, double sampleRate);
    AudioData(std::shared_ptr<const std::vector<uint8_t>> data, uint32_t sampleSize, uint32_t numChannels, double sampleRate);
    // Float samples: 32 bits, 1 channel, 44100 Hz.
    explicit AudioData(std::vector<float> floats);

    uint32_t sampleSizeInBytes() const;
    uint32_t frameSize() const;
    uint32_t numChannels() const { return mNumChannels; }
    size_t numFrames() const;
    double sampleRate() const { return mSampleRate; }
    size_t length() const;   // bytes
    bool isFloatData() const { return mIsFloatData; }
    // The integer bytes (null for float data).
    const std::shared_ptr<const std::vector<uint8_t>>& data() const { return mData; }

    // All samples as floats, interleaved as stored.
    std::vector<float> floatData() const;
    // The samples of one channel (whole frames only); empty for a bad channel.
    std::vector<float> floatDataFromChannel(int32_t channel) const;
    // The floats as integers of `bits` bits in the canonical layout; zeros for a
    // size other than 1 to 32 bits.
    std::vector<uint8_t> intDataWithSize(int32_t bits) const;

    // Building blocks, also used by writers that convert on their own.
    // `count` samples of `bytesPerSample` bytes, `stride` samples apart; sizes
    // other than 1 to 4 bytes give zeros.
    static void convertToFloat(const uint8_t* src, uint32_t bytesPerSample, size_t count, size_t stride, float* dst);
    // `count` floats into count * ((bits + 7) / 8) bytes (zeros for a size other
    // than 1 to 32 bits). For sizes that are not a whole number of bytes the
    // unused low bits are cleared, as AIFF requires.
    static void convertFromFloat(const float* src, size_t count, int32_t bits, uint8_t* dst);
    static uint8_t dither(int32_t value, int32_t bits);  // the 8-bit output path
    // `value` (a full-scale 32-bit sample) quantised to `bits` bits (at most 8, 16
    // or 24; more bits leave it unchanged), rounded up at random with a
    // triangular threshold so that the error averages out, never past the top.
    static int32_t ditheredValue(int32_t value, int32_t bits);
    // ((a + b) / (2^31 - 1)) * 0.5 for two draws of random(): in [0, 1], centred on 0.5.
    static double triangularRandom();

private:
    double mSampleRate;
    uint32_t mSampleSize;
    uint32_t mNumChannels;
    std::shared_ptr<const std::vector<uint8_t>> mData;
    std::vector<float> mFloats;
    bool mIsFloatData = false;
};

} // namespace aurovel
