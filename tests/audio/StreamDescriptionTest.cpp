/*
 * Tests StreamDescription, a value that owns an AudioStreamBasicDescription. The constructor and
 * descriptionWithSampleRate build interleaved 32-bit native floats, and setFormat changes the
 * format ID while leaving the float packet fields in place. useAudioFormatToValidateDescription
 * then fills in the packet layout for the chosen format. On failure it logs, returns false and
 * leaves the record byte for byte as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "values/StreamDescription.h"
#include "foundation/Log.h"

using namespace aurovel;

TEST(StreamDescription, FloatFormatOfRateAndChannels)
{
    const StreamDescription d = StreamDescription::descriptionWithSampleRate(48000.0, 2);
    const AudioStreamBasicDescription& r = *d.description();
    EXPECT_EQ(r.mSampleRate, 48000.0);
    EXPECT_EQ(r.mFormatID, 0x6C70636Du);   // 'lpcm'
    EXPECT_EQ(r.mFormatFlags, kAudioFormatFlagIsFloat);   // little-endian host
    // 2 channels of 4-byte floats give 8 bytes, and one frame is one packet.
    EXPECT_EQ(r.mBytesPerPacket, 8u);
    EXPECT_EQ(r.mFramesPerPacket, 1u);
    EXPECT_EQ(r.mBytesPerFrame, 8u);
    EXPECT_EQ(r.mChannelsPerFrame, 2u);
    EXPECT_EQ(r.mBitsPerChannel, 32u);
    EXPECT_EQ(r.mReserved, 0u);
    EXPECT_EQ(d.sampleRate(), 48000.0);
    EXPECT_EQ(d.numChannels(), 2u);
    EXPECT_EQ(d.numFramesPerPacket(), 1u);
    EXPECT_TRUE(d.isNativeFloat());
}

TEST(StreamDescription, OneChannelAndCopies)
{
    // The channel count defaults to 1, which gives 4 bytes per frame.
    const StreamDescription mono = StreamDescription::descriptionWithSampleRate(22050.0);
    EXPECT_EQ(mono.numChannels(), 1u);
    EXPECT_EQ(mono.description()->mBytesPerFrame, 4u);

    AudioStreamBasicDescription record = *mono.description();
    StreamDescription copy = StreamDescription::descriptionWithDescription(record);
    record.mSampleRate = 8000.0;
    // Changing the source record after the copy does not reach the object.
    EXPECT_EQ(copy.sampleRate(), 22050.0);   // the object owns its copy
    copy.setSampleRate(96000.0);
    EXPECT_EQ(copy.description()->mSampleRate, 96000.0);

    // A negative channel count becomes 0 channels.
    EXPECT_EQ(StreamDescription(44100.0, -3).numChannels(), 0u);
    EXPECT_FALSE(StreamDescription(44100.0, 0).isNativeFloat());
}

TEST(StreamDescription, ValidationCompletesThePacketLayout)
{
    struct Case {
        uint32_t format;
        uint32_t channels;
        uint32_t framesPerPacket, bytesPerPacket, bytesPerFrame, bitsPerChannel;
    };
    // Expected layout after validation. For IMA4 this is 34 bytes per channel for each 64-frame
    // packet. Compressed formats report 0 bytes per frame and 0 bits.
    const Case cases[] = {
        {kAudioFormatAppleIMA4, 2, 64, 68, 0, 0},
        {kAudioFormatAppleIMA4, 1, 64, 34, 0, 0},
        {kAudioFormatULaw, 2, 1, 2, 2, 8},
        {kAudioFormatALaw, 1, 1, 1, 1, 8},
        {kAudioFormatMACE3, 2, 6, 4, 0, 0},
        {kAudioFormatMACE6, 1, 6, 1, 0, 0},
        {kAudioFormatLinearPCM, 2, 1, 8, 8, 32},
    };
    for (const Case& c : cases) {
        StreamDescription d(44100.0, static_cast<int32_t>(c.channels));
        d.setFormat(c.format);
        // Until validated, the packet fields still describe floats.
        EXPECT_EQ(d.description()->mBytesPerPacket, 4 * c.channels);
        EXPECT_EQ(d.numFramesPerPacket(), 1u);
        EXPECT_TRUE(d.useAudioFormatToValidateDescription()) << c.format;
        EXPECT_EQ(d.numFramesPerPacket(), c.framesPerPacket) << c.format;
        EXPECT_EQ(d.description()->mBytesPerPacket, c.bytesPerPacket) << c.format;
        EXPECT_EQ(d.description()->mBytesPerFrame, c.bytesPerFrame) << c.format;
        EXPECT_EQ(d.description()->mBitsPerChannel, c.bitsPerChannel) << c.format;
        EXPECT_EQ(d.description()->mFormatID, c.format);
    }
}

TEST(StreamDescription, IntegerLinearPcmIsPacked)
{
    StreamDescription d(44100.0, 2);
    // Integer PCM with 24 bits on 2 channels is packed to 3 · 2 = 6 bytes per frame and per
    // packet.
    d.description()->mFormatFlags = kAudioFormatFlagIsSignedInteger;
    d.description()->mBitsPerChannel = 24;
    EXPECT_TRUE(d.useAudioFormatToValidateDescription());
    EXPECT_EQ(d.description()->mBytesPerFrame, 6u);
    EXPECT_EQ(d.description()->mBytesPerPacket, 6u);
}

TEST(StreamDescription, UnknownFormatIsLoggedAndKept)
{
    LogCapture log;
    StreamDescription d(44100.0, 2);
    d.setFormat(0x61626364);   // 'abcd'
    // A byte copy of the record, compared after the failed validation.
    const AudioStreamBasicDescription before = *d.description();
    EXPECT_FALSE(d.useAudioFormatToValidateDescription());
    EXPECT_TRUE(log.contains("Error in useAudioFormatToValidateDescription"));
    EXPECT_EQ(std::memcmp(&before, d.description(), sizeof before), 0);

    StreamDescription empty(44100.0, 0);
    empty.setFormat(kAudioFormatULaw);
    // Validation fails for a description with no channels.
    EXPECT_FALSE(empty.useAudioFormatToValidateDescription());
}
