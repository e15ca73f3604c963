#pragma once
// Mac OS Roman, the 8-bit character set of names stored in AIFF files.
// Bytes 0x00-0x7F are ASCII; 0x80-0xFF follow Apple's Roman table (0xDB is the
// euro sign, 0xF0 the Apple logo at U+F8FF).
#include <string>
#include <string_view>

namespace aurovel {

// Every byte becomes its character, in UTF-8. Never fails.
std::string macRomanToUtf8(std::string_view macRoman);

// Every character that Mac OS Roman holds becomes its byte; any other character,
// and every byte of malformed UTF-8, becomes '?'.
std::string utf8ToMacRoman(std::string_view utf8);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF); files' texts that are not are read as an 8-bit character set.
bool isValidUtf8(std::string_view s);

} // namespace aurovel
