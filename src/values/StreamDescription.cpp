/*
 * Builds stream records in the system's float format and fills in the packet layout for other
 * formats. useAudioFormatToValidateDescription() works on a copy and writes it back only when the
 * format and channel count are recognised, so a failed call leaves the record untouched.
 */
#include "values/StreamDescription.h"

#include "foundation/Log.h"

namespace aurovel {

// Catches any padding that would break the field-for-field 40-byte layout.
static_assert(sizeof(AudioStreamBasicDescription) == 40, "the stream record is 40 bytes");

StreamDescription::StreamDescription(double sampleRate, int32_t numChannels)
{
    const uint32_t channels = numChannels > 0 ? static_cast<uint32_t>(numChannels) : 0u;
    mDesc.mSampleRate = sampleRate;
    mDesc.mFormatID = kAudioFormatLinearPCM;
    mDesc.mFormatFlags = kAudioFormatFlagsNativeFloat;
    // Each channel takes 4 bytes, so stereo gives 8 bytes per frame and per one-frame packet.
    mDesc.mBytesPerPacket = 4 * channels;
    mDesc.mFramesPerPacket = 1;
    mDesc.mBytesPerFrame = 4 * channels;
    mDesc.mChannelsPerFrame = channels;
    mDesc.mBitsPerChannel = 32;
    mDesc.mReserved = 0;
}

bool StreamDescription::useAudioFormatToValidateDescription()
{
    // Packet layouts of the formats this system reads and writes: frames in one
    // packet and the bytes one channel takes in it.
    struct Layout {
        uint32_t format;
        uint32_t framesPerPacket;
        uint32_t bytesPerChannelPacket;
        uint32_t bitsPerChannel;   // 0 for compressed formats without a sample size
    };
    static constexpr Layout kLayouts[] = {
        {kAudioFormatAppleIMA4, 64, 34, 0},
        {kAudioFormatULaw, 1, 1, 8},
        {kAudioFormatALaw, 1, 1, 8},
        {kAudioFormatMACE3, 6, 2, 0},
        {kAudioFormatMACE6, 6, 1, 0},
    };

    AudioStreamBasicDescription d = mDesc;
    const uint32_t channels = d.mChannelsPerFrame;
    bool known = false;
    if (channels > 0 && channels <= 1024) {
        if (d.mFormatID == kAudioFormatLinearPCM) {
            const uint32_t bits = d.mBitsPerChannel;
            // Integer PCM may use 1 to 64 bits; float PCM may use only 32 or 64.
            if (bits >= 1 && bits <= 64 && (!(d.mFormatFlags & kAudioFormatFlagIsFloat) || bits == 32 || bits == 64)) {
                const bool nonInterleaved = d.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
                // Rounds up to whole bytes: 24 bits take 3, so interleaved stereo has 6-byte
                // frames, while non-interleaved frames count only one channel's bytes.
                const uint32_t bytesPerSample = (bits + 7) / 8;
                d.mFramesPerPacket = 1;
                d.mBytesPerFrame = bytesPerSample * (nonInterleaved ? 1 : channels);
                d.mBytesPerPacket = d.mBytesPerFrame;
                known = true;
            }
        } else {
            for (const Layout& layout : kLayouts) {
                if (layout.format != d.mFormatID) continue;
                d.mFramesPerPacket = layout.framesPerPacket;
                d.mBytesPerPacket = layout.bytesPerChannelPacket * channels;
                // A frame inside a multi-frame packet has no fixed byte size, so this is 0 for
                // those formats; stereo IMA4 gets 68-byte packets of 64 frames.
                d.mBytesPerFrame = layout.framesPerPacket == 1 ? d.mBytesPerPacket : 0;
                d.mBitsPerChannel = layout.bitsPerChannel;
                d.mFormatFlags = 0;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        Log::write("Error in useAudioFormatToValidateDescription");
        return false;
    }
    mDesc = d;
    return true;
}

bool StreamDescription::isNativeFloat() const
{
    // Only the float, big-endian and non-interleaved flag bits are compared; others, such as
    // packed or signed integer, are ignored.
    return mDesc.mFormatID == kAudioFormatLinearPCM && mDesc.mBitsPerChannel == 32 &&
           (mDesc.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian |
                                  kAudioFormatFlagIsNonInterleaved)) == kAudioFormatFlagsNativeFloat &&
           mDesc.mFramesPerPacket == 1 && mDesc.mChannelsPerFrame > 0 &&
           mDesc.mBytesPerFrame == 4 * mDesc.mChannelsPerFrame && mDesc.mBytesPerPacket == mDesc.mBytesPerFrame;
}

} // namespace aurovel
