#pragma once
// Hand-made System 7 sound resources ('snd '): the two resource formats and the
// three sampled sound headers, with any fields the tests want to get wrong.
#include <cstdint>
#include <string>

#include "AiffTestHelpers.h"
#include "foundation/FourCharCode.h"

namespace aurovel::test {

inline Bytes fixedRate(double rate)
{
    return be32(static_cast<uint32_t>(rate * 65536.0 + 0.5));
}

// Format 1 with one sampled-synthesizer data type and one bufferCmd.
inline Bytes soundResourceFormat1(const Bytes& soundHeader)
{
    return cat({be16(1), be16(1), be16(5), be32(0x80), be16(1), be16(0x8051), be16(0), be32(20), soundHeader});
}

// Format 2 with one bufferCmd.
inline Bytes soundResourceFormat2(const Bytes& soundHeader)
{
    return cat({be16(2), be16(0), be16(1), be16(0x8051), be16(0), be32(14), soundHeader});
}

// Standard header: 8-bit offset-binary mono.
inline Bytes standardSoundHeader(double rate, const Bytes& samples, uint32_t length)
{
    return cat({be32(0), be32(length), fixedRate(rate), be32(0), be32(0), Bytes{0x00, 0x3C}, samples});
}

inline Bytes extendedSoundHeader(uint32_t channels, uint32_t frames, double rate, uint16_t bits, const Bytes& samples)
{
    return cat({be32(0), be32(channels), fixedRate(rate), be32(0), be32(0), Bytes{0xFF, 0x3C}, be32(frames), ext80(rate),
                be32(0), be32(0), be32(0), be16(bits), be16(0), be32(0), be32(0), be32(0), samples});
}

// `packets` counts coded packets (for PCM and G.711 formats, sample frames).
inline Bytes compressedSoundHeader(uint32_t channels, uint32_t packets, double rate, const std::string& format,
                                   int16_t compressionID, uint16_t bits, const Bytes& samples)
{
    return cat({be32(0), be32(channels), fixedRate(rate), be32(0), be32(0), Bytes{0xFE, 0x3C}, be32(packets), ext80(rate),
                be32(0), text(format), be32(0), be32(0), be32(0), be16(static_cast<uint16_t>(compressionID)), be16(0),
                be16(0), be16(bits), samples});
}

} // namespace aurovel::test
