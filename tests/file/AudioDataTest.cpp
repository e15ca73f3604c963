/*
 * Tests AudioData's conversion between big-endian integer samples and floats. It covers reading 8-
 * to 32-bit samples and writing floats back at a chosen size with dither. It also covers splitting
 * interleaved frames into channels and the static helpers ditheredValue, dither, triangularRandom,
 * convertFromFloat and convertToFloat. The expected values pin the scales: 8- and 16-bit samples
 * are divided by 127 or 32767, while 20-, 24- and 32-bit samples are divided by a power of two.
 * Dither is random, so its tests count outcomes over many draws.
 */
#include "file/AudioData.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using aurovel::AudioData;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Formats bytes as "7F FF " with a trailing space, so failures print readable hex; buf fits two
// digits, the space and the terminator.
std::string hex(const Bytes& bytes)
{
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

} // namespace

// Stored integer samples to floats, one sample per case.
TEST(AudioData, IntegerSamplesConvertToFloat)
{
    struct Case {
        uint32_t bits;
        Bytes stored;
        float expected;
        float tolerance;
    };
    // Dividing by the positive maximum puts the 16-bit negative extreme 0x8000 at -32768/32767 =
    // -1.0000305. Dividing by 2^23 or 2^31 lets 24- and 32-bit samples reach exactly -1.
    // Zero-tolerance cases are also checked for exact equality below.
    const Case cases[] = {
        {8, {0x00}, 0.0f, 0},
        {8, {0x7F}, 1.0f, 0},
        {8, {0x80}, -128.0f / 127.0f, 1e-7f},
        {8, {0x01}, 1.0f / 127.0f, 1e-9f},
        {16, {0x7F, 0xFF}, 1.0f, 0},
        {16, {0x80, 0x00}, -1.0000305f, 1e-7f},
        {16, {0x00, 0x01}, 3.0518509e-05f, 1e-12f},
        {16, {0xFF, 0xFF}, -3.0518509e-05f, 1e-12f},
        {12, {0x7F, 0xF0}, 32752.0f / 32767.0f, 1e-7f},   // 12 bits read with the 16-bit rule
        {24, {0x7F, 0xFF, 0xFF}, 8388607.0f / 8388608.0f, 0},
        {24, {0x80, 0x00, 0x00}, -1.0f, 0},
        {24, {0x40, 0x00, 0x00}, 0.5f, 0},
        {24, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608.0f, 0},
        {20, {0x00, 0x00, 0x10}, 1.0f / 524288.0f, 0},      // 20 bits left-justified in 3 bytes
        {32, {0x7F, 0xFF, 0xFF, 0xFF}, 1.0f, 0},               // 1 - 2^-31 rounds to 1.0f
        {32, {0x80, 0x00, 0x00, 0x00}, -1.0f, 0},
        {32, {0x00, 0x00, 0x00, 0x01}, 4.656612873e-10f, 0},
        {32, {0xC0, 0x00, 0x00, 0x00}, -0.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits: " + hex(c.stored));
        AudioData data(c.stored.data(), c.stored.size(), c.bits, 1, 44100.0);
        const auto floats = data.floatData();
        ASSERT_EQ(floats.size(), 1u);
        EXPECT_NEAR(floats[0], c.expected, c.tolerance);
        if (c.tolerance == 0) {
            EXPECT_EQ(floats[0], c.expected);
        }
    }
}

// Every stored 8-, 12- and 16-bit value survives a read and a write unchanged.
TEST(AudioData, StoredValuesSurviveARoundTrip)
{
    for (int32_t bits : {8, 12, 16}) {
        // Bits round up to whole bytes. The step skips unused low bits, so 12-bit values walk
        // 0x0000, 0x0010, … and only patterns a 12-bit writer can produce are tested.
        const uint32_t bytes = (static_cast<uint32_t>(bits) + 7) / 8;
        const uint32_t step = 1u << (bytes * 8 - static_cast<uint32_t>(bits));
        Bytes stored;
        // This covers all 256 8-bit patterns, all 65536 16-bit patterns and all 4096 12-bit ones.
        for (uint32_t v = 0; v < (1u << (bytes * 8)); v += step) {
            // High byte first, matching the big-endian storage.
            if (bytes == 2) stored.push_back(static_cast<uint8_t>(v >> 8));
            stored.push_back(static_cast<uint8_t>(v));
        }
        AudioData original(stored.data(), stored.size(), static_cast<uint32_t>(bits), 1, 44100.0);
        AudioData floats(original.floatData());
        // The comparison is exact, so every stored step must convert back to itself even though
        // intDataWithSize dithers.
        EXPECT_EQ(floats.intDataWithSize(bits), stored) << bits << " bits";
    }
}

// Floats to stored integers, one sample per case (the 8-bit cases have no
// fraction below the quantum, so the dither cannot change them).
TEST(AudioData, FloatsConvertToIntegerSamples)
{
    struct Case {
        int32_t bits;
        float value;
        Bytes expected;
    };
    // Out-of-range values clamp to the type's limits and NaN becomes 0. At 8 and 16 bits, +1.0 and
    // -1.0 map to symmetric steps (0x7F and 0x81), while -3.0 or -inf reach the full negative
    // limit. Sizes above 32 write zeros of the rounded-up byte count, five for 33 bits. Sizes of 0
    // or below write nothing.
    const Case cases[] = {
        {8, 0.0f, {0x00}},
        {8, 1.0f, {0x7F}},
        {8, -1.0f, {0x81}},   // -127: the step that reads back as -1.0
        {8, 3.0f, {0x7F}},
        {8, -3.0f, {0x80}},
        {8, kNaN, {0x00}},
        {8, 64.0f / 127.0f, {0x40}},
        {16, 1.0f, {0x7F, 0xFF}},
        {16, -1.0f, {0x80, 0x01}},
        {16, 1.5f, {0x7F, 0xFF}},
        {16, -1.5f, {0x80, 0x00}},
        {16, 0.5f, {0x40, 0x00}},    // 16383.5 to the nearest (even) step
        {16, -0.5f, {0xC0, 0x00}},
        {16, 0.2f, {0x19, 0x99}},    // 6553.4
        {16, 0.0f, {0x00, 0x00}},
        {16, kNaN, {0x00, 0x00}},
        {16, kInf, {0x7F, 0xFF}},
        {16, -kInf, {0x80, 0x00}},
        {12, 1.0f, {0x7F, 0xF0}},    // unused low bits cleared
        {12, -1.0f, {0x80, 0x00}},
        {24, 1.0f, {0x7F, 0xFF, 0xFF}},
        {24, -1.0f, {0x80, 0x00, 0x00}},
        {24, 0.5f, {0x40, 0x00, 0x00}},
        {24, 2.0f, {0x7F, 0xFF, 0xFF}},
        {24, -2.0f, {0x80, 0x00, 0x00}},
        {24, kNaN, {0x00, 0x00, 0x00}},
        {20, 1.0f, {0x7F, 0xFF, 0xF0}},
        {32, 1.0f, {0x7F, 0xFF, 0xFF, 0xFF}},
        {32, -1.0f, {0x80, 0x00, 0x00, 0x00}},
        {32, 0.5f, {0x40, 0x00, 0x00, 0x00}},
        {32, -kInf, {0x80, 0x00, 0x00, 0x00}},
        {32, kNaN, {0x00, 0x00, 0x00, 0x00}},
        {32, 4.656612873e-10f, {0x00, 0x00, 0x00, 0x01}},
        {33, 1.0f, {0x00, 0x00, 0x00, 0x00, 0x00}},   // not convertible: zeros
        {0, 1.0f, {}},
        {-8, 1.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits from " + std::to_string(c.value));
        AudioData floats(std::vector<float>{c.value});
        EXPECT_EQ(hex(floats.intDataWithSize(c.bits)), hex(c.expected));
    }
}

TEST(AudioData, RoundTripsThroughEveryWritableSize)
{
    const std::vector<float> source = {0.0f, 0.999f, -0.999f, 0.123456f, -0.654321f, 1e-4f, -1e-4f};
    struct Case {
        int32_t bits;
        float tolerance;
    };
    // Each tolerance is about two steps of its size: 1/64 against 1/127 at 8 bits, and 2^-22
    // against 2^-23 at 24 bits. This leaves room for one dither step plus rounding.
    for (const auto& c : {Case{8, 1.0f / 64}, Case{12, 1.0f / 1024}, Case{16, 1.0f / 16384},
                          Case{24, 1.0f / 4194304}, Case{32, 1e-7f}}) {
        SCOPED_TRACE(c.bits);
        const auto stored = AudioData(source).intDataWithSize(c.bits);
        AudioData back(stored.data(), stored.size(), static_cast<uint32_t>(c.bits), 1, 44100.0);
        const auto floats = back.floatData();
        ASSERT_EQ(floats.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i) EXPECT_NEAR(floats[i], source[i], c.tolerance) << i;
    }
}

TEST(AudioData, ChannelsComeFromWholeInterleavedFrames)
{
    // Two 16-bit channels, three frames and one stray byte.
    const Bytes stored = {0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x40, 0x00, 0xC0, 0x00, 0x12};
    AudioData data(stored.data(), stored.size(), 16, 2, 8000.0);
    // 13 bytes at 4 bytes per frame give 3 whole frames, and the stray 13th byte is ignored.
    EXPECT_EQ(data.numFrames(), 3u);
    EXPECT_EQ(data.frameSize(), 4u);
    EXPECT_EQ(data.sampleRate(), 8000.0);
    EXPECT_EQ(data.floatDataFromChannel(0), (std::vector<float>{1.0f, 0.0f, 16384.0f / 32767.0f}));
    EXPECT_EQ(data.floatDataFromChannel(1), (std::vector<float>{0.0f, -32768.0f / 32767.0f, -16384.0f / 32767.0f}));
    // Channels outside 0..numChannels-1 give empty vectors instead of failing.
    EXPECT_TRUE(data.floatDataFromChannel(2).empty());
    EXPECT_TRUE(data.floatDataFromChannel(-1).empty());
    EXPECT_EQ(data.floatData().size(), 6u);

    // Sizes the converter does not know read as silence of the right length.
    AudioData wide(stored.data(), 10, 40, 1, 8000.0);
    // 10 bytes at 5 bytes per 40-bit sample make two samples, both 0.
    EXPECT_EQ(wide.floatData(), std::vector<float>(2, 0.0f));

    // Nothing to divide by: no frames, no crash.
    AudioData none(stored.data(), stored.size(), 16, 0, 8000.0);
    EXPECT_EQ(none.numFrames(), 0u);
    EXPECT_TRUE(none.floatDataFromChannel(0).empty());
}

TEST(AudioData, FloatDataIsOneChannelAt44100)
{
    // Floats given directly count as 4 bytes each, so three of them have length 12, and floatData
    // returns them unchanged.
    AudioData data(std::vector<float>{0.25f, -0.5f, 1.0f});
    EXPECT_TRUE(data.isFloatData());
    EXPECT_EQ(data.numChannels(), 1u);
    EXPECT_EQ(data.sampleRate(), 44100.0);
    EXPECT_EQ(data.length(), 12u);
    EXPECT_EQ(data.numFrames(), 3u);
    EXPECT_EQ(data.floatData(), (std::vector<float>{0.25f, -0.5f, 1.0f}));
    EXPECT_EQ(data.floatDataFromChannel(0), data.floatData());
    EXPECT_TRUE(data.floatDataFromChannel(1).empty());
}

TEST(AudioData, SharedBufferIsNotCopied)
{
    auto buffer = std::make_shared<const Bytes>(Bytes{0x40, 0x00});
    AudioData data(buffer, 16, 1, 44100.0);
    // The AudioData keeps the caller's buffer itself, the same pointer, and still decodes it.
    EXPECT_EQ(data.data().get(), buffer.get());
    EXPECT_EQ(data.floatData(), std::vector<float>{16384.0f / 32767.0f});
}

TEST(AudioData, DitherRoundsUpByTheFractionAndNeverPastTheTop)
{
    struct Case {
        int32_t bits;
        int32_t value;
        int32_t low;       // the truncated result
        double upShare;    // expected share of results rounded up
    };
    // `value` is a left-justified 32-bit sample. The truncated result is its top `bits` bits, and
    // the fraction is what falls below. Half a step (0x00800000 at 8 bits) rounds up half the
    // time. A quarter step rounds up 1/8 of the time, the chance that a triangular draw falls
    // below 1/4. At the top limit the value never moves past it.
    const Case cases[] = {
        {8, 0, 0, 0.0},
        {8, 0x7FFFFFFF, 127, 0.0},                 // at the ceiling: never above
        {8, static_cast<int32_t>(0x80000000), -128, 0.0},
        {8, 0x00800000, 0, 0.5},                   // half a step
        {8, 0x00400000, 0, 0.125},                 // a quarter step: P(r < 1/4) = 1/8
        {16, 0x00008000, 0, 0.5},
        {16, 0x7FFFFFFF, 32767, 0.0},
        {24, 0x00000080, 0, 0.5},
        {24, 0x7FFFFFFF, 8388607, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, value " + std::to_string(c.value));
        const int draws = 20000;
        int up = 0;
        for (int i = 0; i < draws; ++i) {
            const int32_t r = AudioData::ditheredValue(c.value, c.bits);
            ASSERT_TRUE(r == c.low || r == c.low + 1) << r;
            // r - c.low is 0 or 1, so `up` counts the draws that rounded up.
            up += r - c.low;
        }
        EXPECT_NEAR(static_cast<double>(up) / draws, c.upShare, 0.02);
    }
    // At 32 bits nothing lies below the step, so the value passes through unchanged;
    // dither(0x7FFFFFFF, 8) likewise stays at the 8-bit maximum 0x7F.
    EXPECT_EQ(AudioData::ditheredValue(12345, 32), 12345);
    EXPECT_EQ(AudioData::dither(0x7FFFFFFF, 8), 0x7F);
}

TEST(AudioData, TriangularRandomIsCentredInTheUnitRange)
{
    double sum = 0;
    int belowQuarter = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const double r = AudioData::triangularRandom();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        sum += r;
        belowQuarter += r < 0.25;
    }
    EXPECT_NEAR(sum / draws, 0.5, 0.01);
    // A uniform draw would put 1/4 of results below 0.25, while a triangular one on [0,1] puts 2 ×
    // 0.25² = 1/8 there.
    EXPECT_NEAR(static_cast<double>(belowQuarter) / draws, 0.125, 0.015);   // triangular, not uniform
}

TEST(AudioData, ConvertFromFloatFillsExactlyItsBytes)
{
    const float src[3] = {1.0f, -1.0f, 0.0f};
    // The two 0xAA guard bytes after the 9 bytes for three 24-bit samples show whether the
    // converter writes past its samples.
    Bytes out(3 * 3 + 2, 0xAA);
    AudioData::convertFromFloat(src, 3, 24, out.data());
    EXPECT_EQ(hex(out), "7F FF FF 80 00 00 00 00 00 AA AA ");

    // Channel 1 of two 16-bit channels: start at its first byte, stride 2 samples.
    const Bytes stored = {0x00, 0x00, 0x7F, 0xFF, 0x12, 0x34, 0x80, 0x00};
    float dst[2];
    // Starting 2 bytes in reads channel 1 from bytes 2–3 and 6–7, skipping channel 0 of both
    // frames, including the 0x12 0x34.
    AudioData::convertToFloat(stored.data() + 2, 2, 2, 2, dst);
    EXPECT_EQ(dst[0], 1.0f);
    // 0x8000 reads as -32768/32767.
    EXPECT_NEAR(dst[1], -1.0000305f, 1e-7f);
}
