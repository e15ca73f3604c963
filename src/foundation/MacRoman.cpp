/*
 * Converts between Mac OS Roman bytes and UTF-8, and checks whether UTF-8 is well-formed. Decoding
 * looks each high byte up in a 128-entry table of code points and encodes it with appendUtf8.
 * Encoding reads one UTF-8 character at a time with nextCodePoint and searches the same table
 * linearly, so both directions share one mapping. isValidUtf8 repeats nextCodePoint's checks but
 * stops at the first fault instead of substituting.
 */
#include "foundation/MacRoman.h"

#include <array>
#include <cstdint>

namespace aurovel {

namespace {

// Unicode code points of the bytes 0x80-0xFF.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

void appendUtf8(std::string& out, char32_t c)
{
    // Only one- to three-byte forms are produced; U+00C4 gives 0xC3 0x84, and U+2020 gives 0xE2
    // 0x80 0xA0.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // The table holds nothing above the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at `i`, advancing `i`. A malformed sequence
// (stray continuation byte, truncated or overlong sequence, surrogate, value past
// U+10FFFF) consumes one byte and yields nothing.
bool nextCodePoint(std::string_view s, size_t& i, char32_t& c)
{
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    }
    size_t extra;
    char32_t minimum;
    // The lead byte gives the number of continuation bytes and the smallest value that length may
    // encode; a lone continuation byte or 0xF8-0xFF falls to the else.
    if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; minimum = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; minimum = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; minimum = 0x10000; }
    else { ++i; return false; }
    // The last continuation byte sits at i + extra, which must lie inside the string.
    if (i + extra >= s.size()) { ++i; return false; }
    for (size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return false; }
        c = (c << 6) | (b & 0x3F);
    }
    // Rejecting values below `minimum` catches overlong forms: 0xC0 0x80 decodes to 0, which is
    // under 0x80.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++i; return false; }
    i += extra + 1;
    return true;
}

} // namespace

std::string macRomanToUtf8(std::string_view macRoman)
{
    std::string out;
    out.reserve(macRoman.size());
    for (char ch : macRoman) {
        const auto b = static_cast<uint8_t>(ch);
        // Bytes below 0x80 map to themselves; the reserve allows one byte per input, but the
        // string grows because a high byte takes two or three.
        appendUtf8(out, b < 0x80 ? char32_t(b) : kUpperHalf[b - 0x80]);
    }
    return out;
}

std::string utf8ToMacRoman(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t c;
        // A malformed sequence advances only one byte, so decoding resumes at the next byte and
        // each leftover byte may yield its own '?'.
        if (!nextCodePoint(utf8, i, c)) {
            out += '?';
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        // This is a linear search over the 128 entries; a code point absent from the table stays
        // '?'.
        for (size_t k = 0; k < kUpperHalf.size(); ++k) {
            if (kUpperHalf[k] == c) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<uint8_t>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        char32_t c;
        char32_t minimum;
        if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; minimum = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; minimum = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; minimum = 0x10000; }
        else return false;
        // Checks that `extra` bytes remain after the lead; i < s.size() holds here, so the
        // subtraction cannot wrap.
        if (s.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

} // namespace aurovel
