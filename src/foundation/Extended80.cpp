#include "foundation/Extended80.h"

#include "foundation/ByteOrder.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace aurovel {

namespace {
constexpr int kBias = 16383;
constexpr uint16_t kMaximumExponent = 0x7FFF;
constexpr uint64_t kIntegerBit = 0x8000000000000000ULL;
constexpr uint64_t kQuietBit = 0x4000000000000000ULL;
} // namespace

void doubleToExtended80(double value, uint8_t out[10])
{
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    uint16_t exponent = 0;
    uint64_t mantissa = 0;

    if (std::isnan(value)) {
        exponent = kMaximumExponent;
        mantissa = kIntegerBit | kQuietBit;
    } else if (std::isinf(value)) {
        exponent = kMaximumExponent;
        mantissa = kIntegerBit;
    } else if (value != 0.0) {
        // |value| = fraction * 2^power with fraction in [0.5, 1), for denormal
        // doubles too. The fraction's 53 bits fit the 64-bit mantissa exactly,
        // and every double's exponent fits the extended range.
        int power = 0;
        const double fraction = std::frexp(std::fabs(value), &power);
        mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
        exponent = static_cast<uint16_t>(power - 1 + kBias);
    }

    writeBE16(out, static_cast<uint16_t>(sign | exponent));
    writeBE64(out + 2, mantissa);
}

double extended80ToDouble(const uint8_t in[10])
{
    const uint16_t head = readBE16(in);
    const bool negative = (head & 0x8000) != 0;
    const int exponent = head & 0x7FFF;
    const uint64_t mantissa = readBE64(in + 2);

    double magnitude;
    if (exponent == kMaximumExponent) {
        // Whatever the integer bit says, no fraction bits means infinity.
        magnitude = (mantissa & ~kIntegerBit) == 0 ? std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::quiet_NaN();
    } else if (mantissa == 0) {
        magnitude = 0.0;
    } else {
        // value = mantissa * 2^power; denormals (exponent 0) use the smallest
        // normal exponent, and unnormals (integer bit clear) follow the same rule.
        const int power = (exponent == 0 ? 1 : exponent) - kBias - 63;
        const int topBit = 63 - __builtin_clzll(mantissa);
        const int shift = -1074 - power;   // bits below double's smallest denormal
        if (topBit + power >= -1022 || shift <= 0) {
            // A normal double or beyond: the conversion rounds to 53 bits once and
            // ldexp() is then exact, or saturates to infinity. (A denormal with no
            // bits below 2^-1074 is exact all the way.)
            magnitude = std::ldexp(static_cast<double>(mantissa), power);
        } else {
            // Double's denormal range: round once, to a multiple of 2^-1074, half
            // to even.
            if (shift > 64) {
                magnitude = 0.0;   // below half the smallest denormal
            } else {
                const unsigned __int128 wide = mantissa;
                uint64_t quotient = static_cast<uint64_t>(wide >> shift);
                const unsigned __int128 rest = wide - (static_cast<unsigned __int128>(quotient) << shift);
                const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
                if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
                magnitude = std::ldexp(static_cast<double>(quotient), -1074);
            }
        }
    }
    return negative ? -magnitude : magnitude;
}

} // namespace aurovel
