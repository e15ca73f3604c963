#pragma once
// A System 7 sound resource ('snd '): format 1 (with a sampled-synthesizer data
// type) or format 2, holding sound commands of which the first soundCmd or
// bufferCmd with a data offset points at a sampled sound header: standard
// (8-bit offset-binary mono), extended (8 to 32-bit, several channels) or
// compressed (MACE 3:1 and 6:1, IMA 4:1, µ-law, A-law, or uncompressed samples
// named by a format code). parse() treats the resource as hostile: offsets,
// counts and lengths are checked against its size, and a sound whose samples
// are cut off is given the whole frames that are present.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/FourCharCode.h"

namespace aurovel {

class SoundResource {
public:
    enum class Codec { PcmU8, PcmS8, PcmS16BE, PcmS16LE, PcmS24BE, PcmS32BE, Ulaw, Alaw, Mace3, Mace6, Ima4 };

    struct Sound {
        Codec codec = Codec::PcmU8;
        double sampleRate = 0.0;
        int32_t numChannels = 1;
        int32_t sampleSize = 8;        // bits of the decoded samples
        int64_t numFrames = 0;         // sample frames announced by the header
        int64_t framesPresent = 0;     // sample frames whose bytes are in the resource
        size_t dataOffset = 0;         // of the coded samples, from the start of the resource
        size_t dataLength = 0;         // bytes of whole coded blocks present
        FourCharCode format = 0;       // the compressed header's format code, 0 otherwise
    };

    // The sampled sound of a 'snd ' resource; nullopt with a one-line reason in
    // *error when there is none or the resource is malformed.
    static std::optional<Sound> parse(const uint8_t* bytes, size_t size, std::string* error = nullptr);

    // Whether a data fork starts like a sound resource (format 1 with a sampled
    // synthesizer, or format 2, and a sound command with a data offset); a
    // stricter test than parse() alone, for files that carry no other signature.
    static bool looksLikeSoundResource(const uint8_t* bytes, size_t size);

    static constexpr int32_t kMaxChannels = 64;
};

} // namespace aurovel
