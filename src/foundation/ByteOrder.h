/*
 * Assembles and splits 16-, 32- and 64-bit unsigned integers byte by byte, so the result does not
 * depend on the machine's own byte order. The big-endian 64-bit forms are two 32-bit halves, high
 * half first. Signed values are handled by callers casting through the unsigned type.
 */
#pragma once
// Reading and writing fixed-size integers at a byte pointer in either order.
#include <cstdint>

namespace aurovel {

inline uint16_t readBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t readBE32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before shifting, so a first byte of 0x80 or more shifted by
    // 24 stays in an unsigned type. Example: 00 00 01 02 gives 258.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t readBE64(const uint8_t* p)
{
    return (static_cast<uint64_t>(readBE32(p)) << 32) | readBE32(p + 4);
}
inline uint16_t readLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void writeBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void writeBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void writeBE64(uint8_t* p, uint64_t v) { writeBE32(p, uint32_t(v >> 32)); writeBE32(p + 4, uint32_t(v)); }
inline void writeLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void writeLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

} // namespace aurovel
