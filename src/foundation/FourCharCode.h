#pragma once
// Four-character codes (chunk identifiers, file types, codec identifiers):
// unsigned 32-bit values whose big-endian bytes are the four characters.
#include <cstdint>
#include <string>

namespace aurovel {

using FourCharCode = uint32_t;

constexpr FourCharCode fourCC(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// From four bytes in file order.
constexpr FourCharCode fourCCFromBytes(const uint8_t* b)
{
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

// "FORM"; bytes outside printable ASCII are shown as \xNN.
std::string fourCCToString(FourCharCode code);

} // namespace aurovel
