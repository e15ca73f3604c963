#include "file/AudioData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace aurovel {

namespace {

// Scale factors of the 8- and 16-bit paths, rounded to float as they are applied.
constexpr float kScale8 = static_cast<float>(1.0 / 127.0);
constexpr float kScale16 = static_cast<float>(1.0 / 32767.0);
constexpr double kTwoTo31 = 2147483648.0;

uint32_t bytesForBits(uint64_t bits)
{
    return static_cast<uint32_t>((bits + 7) / 8);
}

// Truncation toward zero with saturation; NaN becomes 0.
int32_t saturateToInt32(double y)
{
    if (std::isnan(y)) return 0;
    if (y >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (y <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(y);
}

// A sample of `bytes` bytes (1 to 4), left-justified, into its top bytes.
void storeTopBytes(uint32_t value, uint32_t bytes, uint8_t* out)
{
    for (uint32_t k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

// The 16-bit loops carry most of the conversion work; they are compiled twice,
// for AVX2 and for the baseline, and the loader picks the one the machine runs.
// (Not under ThreadSanitizer, whose instrumented resolver would run before the
// sanitizer's own start-up.)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define AUROVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define AUROVEL_VECTOR_CLONES
#endif

AUROVEL_VECTOR_CLONES void int16ToFloat(const uint8_t* src, size_t count, size_t step, float* dst)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = src + i * step;
        const auto v = static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
        dst[i] = static_cast<float>(v) * kScale16;
    }
}

AUROVEL_VECTOR_CLONES void floatToInt16(const float* src, size_t count, uint16_t mask, uint8_t* dst)
{
    for (size_t i = 0; i < count; ++i) {
        // Rounded to the nearest step, ties away from zero: truncation would
        // lose one step of samples that float arithmetic left just below
        // their value. NaN becomes 0. Written without branches to vectorise.
        double y = static_cast<double>(src[i]) * 32767.0;
        y = y == y ? y : 0.0;
        y = y > 32767.0 ? 32767.0 : y;
        y = y < -32768.0 ? -32768.0 : y;
        const auto v = static_cast<uint16_t>(static_cast<uint16_t>(static_cast<int32_t>(y + std::copysign(0.5, y))) & mask);
        dst[2 * i] = static_cast<uint8_t>(v >> 8);
        dst[2 * i + 1] = static_cast<uint8_t>(v);
    }
}

} // namespace

AudioData::AudioData(const uint8_t* bytes, size_t length, uint32_t sampleSize, uint32_t numChannels, double sampleRate)
    : mSampleRate(sampleRate), mSampleSize(sampleSize), mNumChannels(numChannels),
      mData(std::make_shared<const std::vector<uint8_t>>(bytes, bytes + (bytes ? length : 0)))
{
}

AudioData::AudioData(std::shared_ptr<const std::vector<uint8_t>> data, uint32_t sampleSize, uint32_t numChannels, double sampleRate)
    : mSampleRate(sampleRate), mSampleSize(sampleSize), mNumChannels(numChannels), mData(std::move(data))
{
    if (!mData) mData = std::make_shared<const std::vector<uint8_t>>();
}

AudioData::AudioData(std::vector<float> floats)
    : mSampleRate(44100.0), mSampleSize(32), mNumChannels(1), mFloats(std::move(floats)), mIsFloatData(true)
{
}

uint32_t AudioData::sampleSizeInBytes() const
{
    return bytesForBits(mSampleSize);
}

uint32_t AudioData::frameSize() const
{
    const uint64_t size = static_cast<uint64_t>(mNumChannels) * sampleSizeInBytes();
    return size > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(size);
}

size_t AudioData::numFrames() const
{
    const uint32_t size = frameSize();
    return size == 0 ? 0 : length() / size;
}

size_t AudioData::length() const
{
    return mIsFloatData ? mFloats.size() * sizeof(float) : mData->size();
}

std::vector<float> AudioData::floatData() const
{
    if (mIsFloatData) return mFloats;
    const uint32_t bytes = sampleSizeInBytes();
    if (bytes == 0) return {};
    std::vector<float> out(mData->size() / bytes);
    convertToFloat(mData->data(), bytes, out.size(), 1, out.data());
    return out;
}

std::vector<float> AudioData::floatDataFromChannel(int32_t channel) const
{
    if (channel < 0 || static_cast<uint32_t>(channel) >= mNumChannels) return {};
    if (mIsFloatData) {
        std::vector<float> out;
        out.reserve(mFloats.size() / mNumChannels + 1);
        for (size_t i = static_cast<size_t>(channel); i < mFloats.size(); i += mNumChannels) out.push_back(mFloats[i]);
        return out;
    }
    const uint32_t bytes = sampleSizeInBytes();
    const size_t frames = numFrames();
    if (bytes == 0 || frames == 0) return {};
    std::vector<float> out(frames);
    convertToFloat(mData->data() + static_cast<size_t>(channel) * bytes, bytes, frames, mNumChannels, out.data());
    return out;
}

std::vector<uint8_t> AudioData::intDataWithSize(int32_t bits) const
{
    const std::vector<float> floats = floatData();
    if (bits <= 0) return {};
    std::vector<uint8_t> out(floats.size() * bytesForBits(static_cast<uint64_t>(bits)));
    convertFromFloat(floats.data(), floats.size(), bits, out.data());
    return out;
}

void AudioData::convertToFloat(const uint8_t* src, uint32_t bytesPerSample, size_t count, size_t stride, float* dst)
{
    const size_t step = stride * bytesPerSample;
    switch (bytesPerSample) {
    case 1:
        for (size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(static_cast<int8_t>(src[i * step])) * kScale8;
        break;
    case 2:
        int16ToFloat(src, count, step, dst);
        break;
    case 3:
    case 4:
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = src + i * step;
            uint32_t u = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 8);
            if (bytesPerSample == 4) u |= p[3];
            dst[i] = static_cast<float>(static_cast<double>(static_cast<int32_t>(u)) / kTwoTo31);
        }
        break;
    default:
        std::fill(dst, dst + count, 0.0f);
        break;
    }
}

void AudioData::convertFromFloat(const float* src, size_t count, int32_t bits, uint8_t* dst)
{
    if (bits <= 0) return;
    const uint32_t bytes = bytesForBits(static_cast<uint64_t>(bits));
    if (bits > 32) {
        std::memset(dst, 0, count * bytes);
        return;
    }
    // Unused low bits of a left-justified sample, cleared (e.g. 4 for 12 bits).
    const uint32_t unused = bytes * 8 - static_cast<uint32_t>(bits);
    const uint32_t keep = unused == 0 ? 0xFFFFFFFFu : ~((1u << unused) - 1u);

    // One loop per sample size, so that the 16-bit path (the common one) has no
    // branches on the format inside it.
    switch (bytes) {
    case 1:
        for (size_t i = 0; i < count; ++i) {
            // On the same 127 scale that reading uses, so that an unedited sample
            // comes back unchanged; dither spreads only the fraction between steps.
            // Rounding to 2^10 of the 2^24 sub-steps removes float noise first.
            const double scaled = std::nearbyint(static_cast<double>(src[i]) * 127.0 * 16777216.0 / 1024.0) * 1024.0;
            const auto b = static_cast<uint8_t>(dither(saturateToInt32(scaled), 8));
            dst[i] = static_cast<uint8_t>(b & keep);
        }
        break;
    case 2:
        floatToInt16(src, count, static_cast<uint16_t>(keep), dst);
        break;
    default: {   // 3 and 4 bytes: the top bytes of a full-scale 32-bit sample
        const uint32_t mask = keep << (8 * (4 - bytes));
        for (size_t i = 0; i < count; ++i) {
            const auto v = static_cast<uint32_t>(saturateToInt32(static_cast<double>(src[i]) * kTwoTo31));
            storeTopBytes(v & mask, bytes, dst + i * bytes);
        }
        break;
    }
    }
}

uint8_t AudioData::dither(int32_t value, int32_t bits)
{
    return static_cast<uint8_t>(ditheredValue(value, bits));
}

int32_t AudioData::ditheredValue(int32_t value, int32_t bits)
{
    int32_t result;
    int32_t mask;
    int32_t ceiling;
    if (bits <= 8) {
        result = value >> 24;
        mask = 0xFFFFFF;
        ceiling = 127;
    } else if (bits <= 16) {
        result = value >> 16;
        mask = 0xFFFF;
        ceiling = 32767;
    } else if (bits <= 24) {
        result = value >> 8;
        mask = 0xFF;
        ceiling = 8388607;
    } else {
        return value;
    }
    const double fraction = static_cast<double>(value & mask) / static_cast<double>(mask);
    if (fraction > triangularRandom() && result < ceiling) ++result;
    return result;
}

double AudioData::triangularRandom()
{
    const double a = static_cast<double>(random());
    const double b = static_cast<double>(random());
    return ((a + b) / 2147483647.0) * 0.5;
}

} // namespace aurovel
