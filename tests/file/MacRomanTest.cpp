// Mac OS Roman is the character set of AIFF marker names.
#include "foundation/MacRoman.h"

#include <gtest/gtest.h>
#include <string>

using aurovel::macRomanToUtf8;
using aurovel::utf8ToMacRoman;

TEST(MacRoman, EveryByteRoundTripsThroughUtf8)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = macRomanToUtf8(all);
    EXPECT_EQ(utf8ToMacRoman(utf8), all);
    // ASCII is unchanged, the upper half takes 2 or 3 bytes a character.
    EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));
    EXPECT_GT(utf8.size(), 128u + 2 * 128u);
}

TEST(MacRoman, ConvertsBothWays)
{
    struct Case {
        std::string macRoman;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"Intro", "Intro"},
        {"Caf\x8E", "Café"},
        {"\x80\x81\x82", "ÄÅÇ"},
        {"\xA5\xA9\xAA", "•©™"},
        {"\xD0\xD1\xD2\xD3", "–—“”"},
        {"\xDB", "€"},
        {"\xDE\xDF", "ﬁﬂ"},
        {"\xF0", "\xEF\xA3\xBF"},   // the Apple logo, U+F8FF
        {"\xBD", "Ω"},
        {"\xFF", "ˇ"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(macRomanToUtf8(c.macRoman), c.utf8) << c.utf8;
        EXPECT_EQ(utf8ToMacRoman(c.utf8), c.macRoman) << c.utf8;
    }
}

TEST(MacRoman, UnmappableAndMalformedTextBecomesQuestionMarks)
{
    struct Case {
        std::string utf8;
        std::string macRoman;
    };
    const Case cases[] = {
        {"♪", "?"},
        {"日本語", "???"},
        {"😀x", "?x"},               // outside the Basic Multilingual Plane
        {"\xC3", "?"},               // truncated sequence
        {"\xE2\x82", "??"},
        {"\x82", "?"},               // stray continuation byte
        {"\xC0\xAF", "??"},          // overlong
        {"\xED\xA0\x80", "???"},     // surrogate
        {"\xF4\x90\x80\x80", "????"},// past U+10FFFF
        {"\xFF\xFEok", "??ok"},
        {"e\xCC\x81", "e?"},         // a combining accent has no byte of its own
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToMacRoman(c.utf8), c.macRoman) << c.macRoman;
}
