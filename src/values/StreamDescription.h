#pragma once
// The description of one sample stream: rate, format, packet layout and channel
// count, as passed to converters, audio files and devices. The system's own
// format is interleaved native-endian 32-bit float linear PCM.
#include <cstdint>

namespace aurovel {

// The stream record, field for field as the codec services define it (40 bytes).
struct AudioStreamBasicDescription {
    double mSampleRate = 0.0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

// Format identifiers (four-character codes).
inline constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;   // 'lpcm'
inline constexpr uint32_t kAudioFormatAppleIMA4 = 0x696D6134;   // 'ima4'
inline constexpr uint32_t kAudioFormatULaw = 0x756C6177;        // 'ulaw'
inline constexpr uint32_t kAudioFormatALaw = 0x616C6177;        // 'alaw'
inline constexpr uint32_t kAudioFormatMACE3 = 0x4D414333;       // 'MAC3'
inline constexpr uint32_t kAudioFormatMACE6 = 0x4D414336;       // 'MAC6'

// Format flags.
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
// Float samples in the byte order of this machine.
inline constexpr uint32_t kAudioFormatFlagsNativeFloat =
    kAudioFormatFlagIsFloat | (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? kAudioFormatFlagIsBigEndian : 0u);

class StreamDescription {
public:
    StreamDescription() = default;   // an all-zero record
    // Interleaved native-endian 32-bit floats at `sampleRate` with `numChannels`
    // channels (a negative count is taken as 0).
    StreamDescription(double sampleRate, int32_t numChannels);
    explicit StreamDescription(double sampleRate) : StreamDescription(sampleRate, 1) {}
    explicit StreamDescription(const AudioStreamBasicDescription& desc) : mDesc(desc) {}

    static StreamDescription descriptionWithSampleRate(double sampleRate, int32_t numChannels)
    {
        return StreamDescription(sampleRate, numChannels);
    }
    static StreamDescription descriptionWithSampleRate(double sampleRate) { return StreamDescription(sampleRate); }
    static StreamDescription descriptionWithDescription(const AudioStreamBasicDescription& desc)
    {
        return StreamDescription(desc);
    }

    // The owned record, valid while this object lives.
    const AudioStreamBasicDescription* description() const { return &mDesc; }
    AudioStreamBasicDescription* description() { return &mDesc; }

    double sampleRate() const { return mDesc.mSampleRate; }
    uint32_t numChannels() const { return mDesc.mChannelsPerFrame; }
    uint32_t numFramesPerPacket() const { return mDesc.mFramesPerPacket; }
    void setSampleRate(double rate) { mDesc.mSampleRate = rate; }
    // Changes the format identifier only; the packet fields keep describing the old
    // format until useAudioFormatToValidateDescription() completes them.
    void setFormat(uint32_t formatID) { mDesc.mFormatID = formatID; }

    // Completes the packet layout (bytes and frames per packet, bytes per frame,
    // bits per channel) for the record's format and channel count. A format this
    // system does not know, or a record it cannot describe (no channels, a sample
    // size out of range), logs "Error in useAudioFormatToValidateDescription" and
    // leaves the record as it was.
    bool useAudioFormatToValidateDescription();

    // True for interleaved native-endian 32-bit float linear PCM.
    bool isNativeFloat() const;

private:
    AudioStreamBasicDescription mDesc;
};

} // namespace aurovel
