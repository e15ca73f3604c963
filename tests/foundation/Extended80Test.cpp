/*
 * Tests conversion between double and the 80-bit extended format stored big-endian: two bytes of
 * sign and 15-bit exponent, then a 64-bit mantissa with an explicit top bit. Known byte patterns
 * are checked both ways. Every integer rate up to 400000 and random bit patterns must round trip
 * exactly. Values a double cannot hold must decode by rounding to nearest, ties to even, or reach
 * zero or infinity. On x86 a random sweep is also compared with the hardware's own long double
 * conversion.
 */
#include "foundation/Extended80.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace aurovel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(double value)
{
    uint8_t out[10];
    doubleToExtended80(value, out);
    return Bytes(out, out + 10);
}

double decode(const Bytes& bytes)
{
    return extended80ToDouble(bytes.data());
}

// Bit comparisons tell -0.0 from 0.0, which == alone would treat as equal.
uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleFromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(Extended80Test, KnownEncodings)
{
    struct Case {
        double value;
        Bytes bytes;
    };
    const Case cases[] = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000.0, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {22050.0, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {11025.0, {0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {8000.0, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
        {96000.0, {0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.5, {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-1.0, {0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {INFINITY, {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-INFINITY, {0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        // The smallest denormal double, 2^-1074, is a normal extended value.
        {std::numeric_limits<double>::denorm_min(), {0x3B, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {DBL_MAX, {0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x00}},
    };
    // Each row is checked both ways, with the decode compared by bits so the sign of zero counts.
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.value), c.bytes) << c.value;
        const double back = decode(c.bytes);
        EXPECT_EQ(bitsOf(back), bitsOf(c.value)) << c.value;
    }
}

TEST(Extended80Test, EveryIntegerRateRoundTripsExactly)
{
    // ASSERT stops at the first failing rate instead of reporting hundreds of thousands.
    for (int rate = 1; rate <= 400000; ++rate) {
        const double value = rate;
        ASSERT_EQ(decode(encode(value)), value) << rate;
    }
}

TEST(Extended80Test, RandomDoublesRoundTripBitForBit)
{
    // A fixed seed, so a failure repeats with the same values.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i) {
        // Any 64-bit pattern, so denormals, infinities and both zeros all turn up.
        const double value = doubleFromBits(random());
        // NaN bits need not survive; NaNStaysNaN checks NaN separately.
        if (std::isnan(value)) continue;
        ASSERT_EQ(bitsOf(decode(encode(value))), bitsOf(value)) << value;
    }
}

TEST(Extended80Test, NaNStaysNaN)
{
    const Bytes bytes = encode(std::nan(""));
    // The exponent must be all ones; the sign bit is masked off, since a NaN's sign is not fixed.
    EXPECT_EQ(bytes[0] & 0x7F, 0x7F);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_TRUE(std::isnan(decode(bytes)));
}

TEST(Extended80Test, DecodesValuesDoubleCannotHold)
{
    struct Case {
        const char* what;
        Bytes bytes;
        double expected;
    };
    // Rows cover overflow to infinity, underflow to signed zero, patterns whose mantissa lacks its
    // top bit, and rounding at exact ties.
    const Case cases[] = {
        {"largest extended", {0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, INFINITY},
        {"negative huge", {0xC4, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, -INFINITY},   // -2^1025
        {"smallest extended denormal", {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0.0},
        {"largest extended denormal", {0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0.0},
        {"negative tiny", {0x80, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0}, -0.0},
        {"zero with exponent set", {0x40, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"unnormal 44100", {0x40, 0x0F, 0x56, 0x22, 0, 0, 0, 0, 0, 0}, 44100.0},
        {"pseudo-infinity", {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, INFINITY},
        // 2^-1075 exactly, a tie between 0 and the smallest denormal: to even.
        {"half the smallest denormal", {0x3B, 0xCC, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        // Just above that tie.
        {"above the tie", {0x3B, 0xCC, 0x80, 0, 0, 0, 0, 0, 0, 0x01}, std::numeric_limits<double>::denorm_min()},
        // 1.5 * 2^-1074 is a tie between 1 and 2 denormal units: to even, 2.
        {"tie to even", {0x3B, 0xCD, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 2 * std::numeric_limits<double>::denorm_min()},
        // 1 + 2^-53 is a tie between 1 and the next double: to even, 1.
        {"tie in the normal range", {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x04, 0x00}, 1.0},
    };
    for (const Case& c : cases) {
        const double value = decode(c.bytes);
        EXPECT_EQ(bitsOf(value), bitsOf(c.expected)) << c.what << ": " << value;
    }

    // Patterns other than the one encode makes must also decode to NaN.
    const double nan = decode({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(std::isnan(decode({0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x01})));
}

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
// On x86 long double is this very format (stored little-endian), and the
// hardware's conversion to double rounds correctly: an independent check.
TEST(Extended80Test, DecodingAgreesWithTheFloatingPointUnit)
{
    std::mt19937_64 random(777);
    // The all-ones exponent 0x7FFF is left out, so no infinities or NaNs are drawn.
    std::uniform_int_distribution<int> exponents(0, 0x7FFE);
    for (int i = 0; i < 200000; ++i) {
        uint8_t bytes[10];
        // Setting the top bit makes every value normal.
        uint64_t mantissa = random() | 0x8000000000000000ULL;   // normal values only
        int exponent = exponents(random);
        // Odd iterations move the exponent to between 64 below and 63 above 0x3BCC, the exponent
        // of the tie rows above. This exercises rounding into double's denormals and zero often.
        if (i % 2) exponent = 0x3BCC - 64 + (exponent % 128);   // around double's denormal range
        const bool negative = (random() & 1) != 0;
        // The sign goes in the top bit with the exponent below it, written high byte first like
        // the mantissa.
        const uint16_t head = static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent);
        bytes[0] = static_cast<uint8_t>(head >> 8);
        bytes[1] = static_cast<uint8_t>(head);
        for (int b = 0; b < 8; ++b) bytes[2 + b] = static_cast<uint8_t>(mantissa >> (56 - 8 * b));

        long double hardware = 0;
        // Sized for long double, which on x86 may hold padding after the 10 data bytes; zeroed so
        // the padding is defined.
        uint8_t little[sizeof(long double)] = {};
        // Reverses the big-endian bytes into x86's little-endian order.
        for (int b = 0; b < 10; ++b) little[b] = bytes[9 - b];
        std::memcpy(&hardware, little, sizeof hardware);
        // The hardware conversion uses the current rounding mode, which is to nearest by default.
        const double expected = static_cast<double>(hardware);

        ASSERT_EQ(bitsOf(extended80ToDouble(bytes)), bitsOf(expected)) << "exponent " << exponent;
    }
}
#endif

} // namespace
} // namespace aurovel
