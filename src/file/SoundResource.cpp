/*
 * Parses classic Mac 'snd ' resources into a SoundResource::Sound that says where the coded
 * samples lie and how to decode them. soundHeaderOffset walks the format 1 or 2 preamble and the
 * command list to the first sound or buffer command that carries a data offset. parse reads the
 * sampled sound header at that offset and maps its encoding, compression ID or format code to a
 * Layout of codec, decoded sample size and block geometry. It then limits the frames to the whole
 * blocks the resource actually holds. looksLikeSoundResource runs the same walk in strict mode,
 * then a full parse, to recognise a data fork that has no other signature.
 */
#include "file/SoundResource.h"

#include <algorithm>
#include <cmath>

#include "foundation/ByteOrder.h"
#include "foundation/Extended80.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {

// High bit of a command number, marking its second parameter as an offset into the resource.
constexpr uint16_t kDataOffsetFlag = 0x8000;
constexpr uint16_t kSoundCmd = 80;
constexpr uint16_t kBufferCmd = 81;
constexpr uint16_t kSampledSynth = 5;
constexpr size_t kCommandSize = 8;
// A standard header is 22 bytes; extended and compressed headers take 64.
constexpr size_t kStandardHeaderSize = 22;
constexpr size_t kExtendedHeaderSize = 64;
// Values of the header's encoding byte, at offset 20.
constexpr uint8_t kStandardEncoding = 0x00;
constexpr uint8_t kExtendedEncoding = 0xFF;
constexpr uint8_t kCompressedEncoding = 0xFE;
// Compression IDs of the compressed header: 0 is plain PCM, -1 and -2 defer to the format code,
// and 3 and 4 choose MACE 3:1 and 6:1.
constexpr int16_t kNotCompressed = 0;
constexpr int16_t kFixedCompression = -1;
constexpr int16_t kVariableCompression = -2;
constexpr int16_t kThreeToOne = 3;
constexpr int16_t kSixToOne = 4;

// Sets the reason when a string was given and yields no sound, so each refusal in parse is a
// single return.
std::optional<SoundResource::Sound> refuse(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return std::nullopt;
}

// The offset of the sampled sound header named by the first sound or buffer
// command that carries a data offset; nullopt when there is none.
std::optional<uint32_t> soundHeaderOffset(const uint8_t* bytes, size_t size, bool strict, std::string* error)
{
    // Six bytes cover the format word, a two-byte skip and the command count, the least any
    // resource can have.
    if (size < 6) {
        if (error) *error = "the sound resource is too short";
        return std::nullopt;
    }
    const uint16_t format = readBE16(bytes);
    size_t position = 0;
    // Format 1 lists data types of 6 bytes each before the command count; with one type the count
    // sits at byte 10. Strict mode wants exactly one type, the sampled synthesizer (5).
    if (format == 1) {
        const uint16_t dataTypes = readBE16(bytes + 2);
        if (strict && (dataTypes != 1 || readBE16(bytes + 4) != kSampledSynth)) return std::nullopt;
        position = 4 + size_t(dataTypes) * 6;
    } else if (format == 2) {
        // Format 2 skips two bytes, so the command count sits at byte 4.
        position = 4;
    } else {
        if (error) *error = "not a sound resource (format " + std::to_string(format) + ")";
        return std::nullopt;
    }
    // A large data-type count can put position far past the end; it is checked before anything is
    // read there.
    if (position + 2 > size) {
        if (error) *error = "the sound resource is cut off in its command list";
        return std::nullopt;
    }
    const uint16_t commands = readBE16(bytes + position);
    position += 2;
    // Strict mode wants 1 to 64 commands and, further down, the very first command to carry the
    // offset.
    if (strict && (commands < 1 || commands > 64)) return std::nullopt;
    // Each 8-byte command is bounds-checked before it is read; its last four bytes, at +4, hold
    // the offset.
    for (uint32_t i = 0; i < commands; ++i, position += kCommandSize) {
        if (position + kCommandSize > size) {
            if (error) *error = "the sound resource is cut off in its command list";
            return std::nullopt;
        }
        const uint16_t command = readBE16(bytes + position);
        // The flag is stripped to compare the command kind; soundCmd and bufferCmd both qualify.
        const uint16_t kind = command & ~kDataOffsetFlag;
        if ((command & kDataOffsetFlag) && (kind == kSoundCmd || kind == kBufferCmd)) {
            return readBE32(bytes + position + 4);
        }
        if (strict) return std::nullopt;   // a plain sound file starts with its sound
    }
    if (error) *error = "the sound resource holds no sampled sound";
    return std::nullopt;
}

// How a codec packs samples: framesPerBlock frames of one channel occupy bytesPerBlock bytes, and
// sampleSize is the bit depth after decoding.
struct Layout {
    SoundResource::Codec codec;
    int32_t sampleSize;
    size_t bytesPerBlock;   // per channel
    int64_t framesPerBlock;
};

// Uncompressed samples form one-frame blocks of their own width; offsetBinary8 picks unsigned
// 8-bit over signed. Widths other than 8, 16, 24 and 32 are refused.
std::optional<Layout> layoutOfPcm(int32_t bits, bool offsetBinary8)
{
    switch (bits) {
    case 8: return Layout{offsetBinary8 ? SoundResource::Codec::PcmU8 : SoundResource::Codec::PcmS8, 8, 1, 1};
    case 16: return Layout{SoundResource::Codec::PcmS16BE, 16, 2, 1};
    case 24: return Layout{SoundResource::Codec::PcmS24BE, 24, 3, 1};
    case 32: return Layout{SoundResource::Codec::PcmS32BE, 16, 4, 1};
    default: return std::nullopt;
    }
}

// MACE 3:1 packs 6 frames into 2 bytes per channel, 6:1 into 1 byte, IMA 4:1 packs 64 frames into
// 34 bytes, and the laws take one byte per frame. The PCM codes defer to the width: 'raw ' is
// always unsigned 8-bit, 'NONE' is unsigned only at 8 bits, 'twos' is signed, and 'sowt' allows
// little-endian 16-bit or signed 8-bit only.
std::optional<Layout> layoutOfFormat(FourCharCode format, int32_t bits)
{
    switch (format) {
    case fourCC("MAC3"): return Layout{SoundResource::Codec::Mace3, 16, 2, 6};
    case fourCC("MAC6"): return Layout{SoundResource::Codec::Mace6, 16, 1, 6};
    case fourCC("ima4"): return Layout{SoundResource::Codec::Ima4, 16, 34, 64};
    case fourCC("ulaw"): return Layout{SoundResource::Codec::Ulaw, 16, 1, 1};
    case fourCC("alaw"): return Layout{SoundResource::Codec::Alaw, 16, 1, 1};
    case fourCC("raw "): return layoutOfPcm(8, true);
    case fourCC("twos"): return layoutOfPcm(bits, false);
    case fourCC("NONE"): return layoutOfPcm(bits, bits == 8);
    case fourCC("sowt"):
        if (bits == 16) return Layout{SoundResource::Codec::PcmS16LE, 16, 2, 1};
        return bits == 8 ? layoutOfPcm(8, false) : std::nullopt;
    default: return std::nullopt;
    }
}

std::string formatName(FourCharCode format)
{
    return "'" + fourCCToString(format) + "'";
}

} // namespace

std::optional<SoundResource::Sound> SoundResource::parse(const uint8_t* bytes, size_t size, std::string* error)
{
    // A null pointer is treated as an empty resource, so it fails the length check instead of
    // being read.
    if (!bytes) size = 0;
    const auto headerOffset = soundHeaderOffset(bytes, size, false, error);
    if (!headerOffset) return std::nullopt;
    const size_t at = *headerOffset;
    // Compared through size - at, so a large offset cannot wrap the sum around.
    if (at > size || size - at < kStandardHeaderSize) return refuse(error, "the sound header lies past the end of the resource");
    const uint8_t* header = bytes + at;

    Sound sound;
    const uint32_t lengthOrChannels = readBE32(header + 4);
    // The rate is 16.16 fixed point: 0xAC440000 / 65536 gives 44100.
    sound.sampleRate = readBE32(header + 8) / 65536.0;
    const uint8_t encoding = header[20];

    Layout layout{Codec::PcmU8, 8, 1, 1};
    size_t dataStart = 0;
    // Standard headers keep the default layout (mono, unsigned 8-bit), and their length field
    // counts frames.
    if (encoding == kStandardEncoding) {
        sound.numChannels = 1;
        sound.numFrames = lengthOrChannels;
        dataStart = at + kStandardHeaderSize;
    } else if (encoding == kExtendedEncoding || encoding == kCompressedEncoding) {
        // Extended and compressed headers need all 64 bytes and use the length field as a channel
        // count from 1 to kMaxChannels.
        if (size - at < kExtendedHeaderSize) return refuse(error, "the sound header is cut off by the end of the resource");
        if (lengthOrChannels < 1 || lengthOrChannels > uint32_t(kMaxChannels)) {
            return refuse(error, "the sound header gives " + std::to_string(lengthOrChannels) + " channels");
        }
        sound.numChannels = static_cast<int32_t>(lengthOrChannels);
        sound.numFrames = readBE32(header + 22);
        // When the fixed-point rate field is zero, the 80-bit extended float at byte 26 supplies
        // the rate.
        if (!(sound.sampleRate > 0.0)) sound.sampleRate = extended80ToDouble(header + 26);
        dataStart = at + kExtendedHeaderSize;
        if (encoding == kExtendedEncoding) {
            // Extended headers give the bit width at byte 48, and 8-bit samples there are read as
            // offset-binary.
            const int32_t bits = readBE16(header + 48);
            auto pcm = layoutOfPcm(bits, true);
            if (!pcm) return refuse(error, "the sound has samples of " + std::to_string(bits) + " bits");
            layout = *pcm;
        } else {
            // The compressed header holds the format code at 40, the compression ID at 56 and the
            // width at 62. MACE IDs win over the format code.
            sound.format = fourCCFromBytes(header + 40);
            const auto compression = static_cast<int16_t>(readBE16(header + 56));
            const int32_t bits = readBE16(header + 62);
            std::optional<Layout> chosen;
            if (compression == kThreeToOne) chosen = layoutOfFormat(fourCC("MAC3"), bits);
            else if (compression == kSixToOne) chosen = layoutOfFormat(fourCC("MAC6"), bits);
            else if (compression == kNotCompressed) chosen = layoutOfPcm(bits, true);
            else if (compression == kFixedCompression || compression == kVariableCompression) {
                chosen = layoutOfFormat(sound.format, bits);
            } else {
                return refuse(error, "the sound uses compression " + std::to_string(compression) + ", which cannot be read");
            }
            if (!chosen) return refuse(error, "the sound is compressed as " + formatName(sound.format) + ", which cannot be read");
            layout = *chosen;
        }
    } else {
        return refuse(error, "the sound header has an unknown encoding " + std::to_string(encoding));
    }
    if (!isSupportedSampleRate(sound.sampleRate)) {
        return refuse(error, "the sound has an invalid sample rate");
    }

    // For compressed sounds the header counts packets; each packet holds
    // framesPerBlock frames.
    sound.codec = layout.codec;
    sound.sampleSize = layout.sampleSize;
    // The header's count is of blocks (frames for PCM, packets for compressed codecs), scaled here
    // to frames.
    const int64_t blocksAnnounced = sound.numFrames;
    sound.numFrames = blocksAnnounced * layout.framesPerBlock;
    const size_t blockBytes = layout.bytesPerBlock * static_cast<size_t>(sound.numChannels);
    const uint64_t available = size > dataStart ? size - dataStart : 0;
    // blockBytes is never zero, since every layout has at least one byte and there is at least one
    // channel. E.g. IMA4 stereo announcing 100 packets with 5000 bytes left: blockBytes 68, 73
    // blocks present, framesPresent 4672, dataLength 4964, numFrames 6400.
    const int64_t blocksPresent = std::min<int64_t>(blocksAnnounced, static_cast<int64_t>(available / blockBytes));
    sound.framesPresent = blocksPresent * layout.framesPerBlock;
    sound.dataOffset = std::min(dataStart, size);
    sound.dataLength = static_cast<size_t>(blocksPresent) * blockBytes;
    return sound;
}

bool SoundResource::looksLikeSoundResource(const uint8_t* bytes, size_t size)
{
    // Null is refused here; parse alone would treat it as an empty resource.
    if (!bytes) return false;
    const auto offset = soundHeaderOffset(bytes, size, true, nullptr);
    // An offset below 6 would point into the preamble itself, and one past the end holds no
    // header; the full parse must then succeed as well.
    if (!offset || *offset < 6 || *offset > size) return false;
    return parse(bytes, size).has_value();
}

} // namespace aurovel
