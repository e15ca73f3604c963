/*
 * Maps stream descriptions to FFmpeg codec IDs and back through two tables. Compressed formats
 * match by format ID. Linear PCM matches by bytes per sample, float or integer, signedness and
 * byte order. canDecode, canEncode, encodeFormatIDs and codecName load the library lazily and ask
 * it whether a codec is present.
 */
#include "platform/ffmpeg/FFmpegFormats.h"

#include "platform/ffmpeg/FFmpegLibrary.h"

namespace aurovel {

namespace {

struct CompressedCodec {
    uint32_t formatID;
    AVCodecID codec;
};

// In the order encodeFormatIDs() lists them.
constexpr CompressedCodec kCompressed[] = {
    {kAudioFormatAppleIMA4, AV_CODEC_ID_ADPCM_IMA_QT},
    {kAudioFormatULaw, AV_CODEC_ID_PCM_MULAW},
    {kAudioFormatALaw, AV_CODEC_ID_PCM_ALAW},
    {kAudioFormatMACE3, AV_CODEC_ID_MACE3},
    {kAudioFormatMACE6, AV_CODEC_ID_MACE6},
};

// bytes is the size of one channel's sample. Float entries are also marked signed, because
// codecForDescription counts floats as signed.
struct PcmCodec {
    AVCodecID codec;
    uint32_t bytes;
    bool isFloat;
    bool isSigned;
    bool bigEndian;
};

// Both 8-bit entries are marked big-endian; codecForDescription ignores byte order at one byte.
constexpr PcmCodec kPcm[] = {
    {AV_CODEC_ID_PCM_S8, 1, false, true, true},     {AV_CODEC_ID_PCM_U8, 1, false, false, true},
    {AV_CODEC_ID_PCM_S16BE, 2, false, true, true},  {AV_CODEC_ID_PCM_S16LE, 2, false, true, false},
    {AV_CODEC_ID_PCM_S24BE, 3, false, true, true},  {AV_CODEC_ID_PCM_S24LE, 3, false, true, false},
    {AV_CODEC_ID_PCM_S32BE, 4, false, true, true},  {AV_CODEC_ID_PCM_S32LE, 4, false, true, false},
    {AV_CODEC_ID_PCM_F32BE, 4, true, true, true},   {AV_CODEC_ID_PCM_F32LE, 4, true, true, false},
    {AV_CODEC_ID_PCM_F64BE, 8, true, true, true},   {AV_CODEC_ID_PCM_F64LE, 8, true, true, false},
};

} // namespace

std::optional<int> FFmpegFormats::codecForDescription(const AudioStreamBasicDescription& format)
{
    // Zero channels are refused here, before the division by the channel count below.
    if (format.mChannelsPerFrame == 0) return std::nullopt;
    if (format.mFormatID != kAudioFormatLinearPCM) {
        for (const CompressedCodec& c : kCompressed) {
            if (c.formatID == format.mFormatID) return static_cast<int>(c.codec);
        }
        return std::nullopt;
    }
    // Only interleaved PCM with one frame per packet maps to a codec.
    if (format.mFramesPerPacket != 1 || (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved)) return std::nullopt;
    if (format.mBytesPerFrame == 0 || format.mBytesPerFrame % format.mChannelsPerFrame != 0) return std::nullopt;
    // Bytes per sample come from the frame size, e.g. 6-byte stereo frames give 3 and an S24 codec
    // in the flagged byte order; mBitsPerChannel is not consulted.
    const uint32_t bytes = format.mBytesPerFrame / format.mChannelsPerFrame;
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    const bool isSigned = isFloat || (format.mFormatFlags & kAudioFormatFlagIsSignedInteger);
    const bool bigEndian = format.mFormatFlags & kAudioFormatFlagIsBigEndian;
    for (const PcmCodec& p : kPcm) {
        // Byte order counts only above one byte; signed 8-bit gives PCM_S8 and unsigned gives
        // PCM_U8.
        if (p.bytes == bytes && p.isFloat == isFloat && p.isSigned == isSigned && (bytes == 1 || p.bigEndian == bigEndian))
            return static_cast<int>(p.codec);
    }
    return std::nullopt;
}

std::optional<AudioStreamBasicDescription> FFmpegFormats::descriptionForCodec(int codecID, double sampleRate,
                                                                                uint32_t numChannels)
{
    if (numChannels == 0) return std::nullopt;
    StreamDescription description(sampleRate, static_cast<int32_t>(numChannels));
    AudioStreamBasicDescription& d = *description.description();
    bool found = false;
    // A codec ID sits in at most one table; a compressed match sets only the format ID and leaves
    // the rest as StreamDescription built it.
    for (const CompressedCodec& c : kCompressed) {
        if (static_cast<int>(c.codec) == codecID) {
            d.mFormatID = c.formatID;
            found = true;
        }
    }
    for (const PcmCodec& p : kPcm) {
        if (static_cast<int>(p.codec) != codecID) continue;
        d.mFormatID = kAudioFormatLinearPCM;
        // Floats get no signed-integer flag, which codecForDescription still reads as signed, so
        // the description maps back to the same codec.
        d.mFormatFlags = kAudioFormatFlagIsPacked | (p.isFloat ? kAudioFormatFlagIsFloat : 0u) |
                         (p.isSigned && !p.isFloat ? kAudioFormatFlagIsSignedInteger : 0u) |
                         (p.bigEndian ? kAudioFormatFlagIsBigEndian : 0u);
        d.mBitsPerChannel = p.bytes * 8;
        found = true;
    }
    // The description is returned only when useAudioFormatToValidateDescription accepts it.
    if (!found || !description.useAudioFormatToValidateDescription()) return std::nullopt;
    return d;
}

bool FFmpegFormats::canDecode(const AudioStreamBasicDescription& format)
{
    const auto codec = codecForDescription(format);
    // The library is loaded only when the description maps to a codec.
    return codec && FFmpegLibrary::load() && ff().avcodec_find_decoder(static_cast<AVCodecID>(*codec)) != nullptr;
}

bool FFmpegFormats::canEncode(const AudioStreamBasicDescription& format)
{
    const auto codec = codecForDescription(format);
    return codec && FFmpegLibrary::load() && ff().avcodec_find_encoder(static_cast<AVCodecID>(*codec)) != nullptr;
}

// Lists only compressed formats whose encoder FFmpeg has, in table order; linear PCM is never
// listed, and the list is empty when the library does not load.
std::vector<uint32_t> FFmpegFormats::encodeFormatIDs()
{
    std::vector<uint32_t> ids;
    if (!FFmpegLibrary::load()) return ids;
    for (const CompressedCodec& c : kCompressed) {
        if (ff().avcodec_find_encoder(c.codec)) ids.push_back(c.formatID);
    }
    return ids;
}

std::string FFmpegFormats::codecName(const AudioStreamBasicDescription& format)
{
    const auto codec = codecForDescription(format);
    // An empty name stands for no codec, no library or no long name.
    if (!codec || !FFmpegLibrary::load()) return {};
    const AVCodecDescriptor* descriptor = ff().avcodec_descriptor_get(static_cast<AVCodecID>(*codec));
    return descriptor && descriptor->long_name ? descriptor->long_name : std::string();
}

} // namespace aurovel
