// System 7 sound resources: every header kind and compression is described
// right, cut-off samples are counted as they are, and malformed resources are
// refused with a reason.
#include "file/SoundResource.h"

#include <gtest/gtest.h>

#include "SoundResourceBuilder.h"

using namespace aurovel;
using namespace aurovel::test;

TEST(SoundResource, DescribesEverySampledSoundHeader)
{
    using C = SoundResource::Codec;
    // The rate is stored as 16.16 fixed point, rounded, so it reads back within 1e-4.
    const double rate22k = 22254.54545;
    struct Case {
        const char* name;
        Bytes resource;
        C codec;
        int32_t channels;
        int32_t bits;
        int64_t frames;
        size_t dataLength;
    };
    // Compressed cases count packets. The table expects 60 frames from 10 packets for both MACE
    // cases, and 192 from 3 IMA packets. Decoded formats report 16 bits even where the header says
    // 8.
    const Case cases[] = {
        {"standard", soundResourceFormat1(standardSoundHeader(rate22k, Bytes(100, 0x80), 100)), C::PcmU8, 1, 8, 100, 100},
        {"standard, format 2", soundResourceFormat2(standardSoundHeader(11025, Bytes(10, 0x80), 10)), C::PcmU8, 1, 8, 10, 10},
        {"extended 16-bit stereo", soundResourceFormat1(extendedSoundHeader(2, 50, 44100, 16, Bytes(200, 0))), C::PcmS16BE, 2, 16, 50, 200},
        {"extended 8-bit", soundResourceFormat1(extendedSoundHeader(1, 30, 8000, 8, Bytes(30, 0x80))), C::PcmU8, 1, 8, 30, 30},
        {"extended 24-bit", soundResourceFormat1(extendedSoundHeader(1, 4, 48000, 24, Bytes(12, 0))), C::PcmS24BE, 1, 24, 4, 12},
        {"MACE 3:1 by id", soundResourceFormat1(compressedSoundHeader(1, 10, rate22k, "MAC3", 3, 8, Bytes(20, 0))), C::Mace3, 1, 16, 60, 20},
        {"MACE 6:1 stereo", soundResourceFormat1(compressedSoundHeader(2, 10, rate22k, "MAC6", 4, 8, Bytes(20, 0))), C::Mace6, 2, 16, 60, 20},
        {"IMA 4:1", soundResourceFormat1(compressedSoundHeader(1, 3, 22050, "ima4", -1, 16, Bytes(102, 0))), C::Ima4, 1, 16, 192, 102},
        {"mu-law", soundResourceFormat1(compressedSoundHeader(1, 8, 8000, "ulaw", -1, 16, Bytes(8, 0xFF))), C::Ulaw, 1, 16, 8, 8},
        {"A-law", soundResourceFormat1(compressedSoundHeader(2, 4, 8000, "alaw", -1, 16, Bytes(8, 0xD5))), C::Alaw, 2, 16, 4, 8},
        {"twos 16-bit", soundResourceFormat1(compressedSoundHeader(1, 4, 8000, "twos", -1, 16, Bytes(8, 0))), C::PcmS16BE, 1, 16, 4, 8},
        {"sowt 16-bit", soundResourceFormat1(compressedSoundHeader(1, 4, 8000, "sowt", -1, 16, Bytes(8, 0))), C::PcmS16LE, 1, 16, 4, 8},
        {"not compressed", soundResourceFormat1(compressedSoundHeader(1, 4, 8000, "NONE", 0, 16, Bytes(8, 0))), C::PcmS16BE, 1, 16, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto sound = SoundResource::parse(c.resource.data(), c.resource.size(), &error);
        ASSERT_TRUE(sound) << error;
        EXPECT_EQ(sound->codec, c.codec);
        EXPECT_EQ(sound->numChannels, c.channels);
        EXPECT_EQ(sound->sampleSize, c.bits);
        EXPECT_EQ(sound->numFrames, c.frames);
        EXPECT_EQ(sound->framesPresent, c.frames);
        EXPECT_EQ(sound->dataLength, c.dataLength);
        // The samples end exactly at the end of the resource.
        EXPECT_EQ(sound->dataOffset + sound->dataLength, c.resource.size());
        EXPECT_TRUE(SoundResource::looksLikeSoundResource(c.resource.data(), c.resource.size()));
    }
    const Bytes standard = soundResourceFormat1(standardSoundHeader(rate22k, Bytes(4, 0x80), 4));
    EXPECT_NEAR(SoundResource::parse(standard.data(), standard.size())->sampleRate, rate22k, 1e-4);
}

TEST(SoundResource, CountsOnlyTheWholeFramesPresent)
{
    struct Case {
        const char* name;
        Bytes resource;
        int64_t announced;
        int64_t present;
    };
    // Only whole frames are present. 60 of 100 standard bytes give 60 frames; 101 bytes of 4-byte
    // stereo frames give 25; 40 IMA bytes hold one whole 34-byte packet, which is 64 frames.
    const Case cases[] = {
        {"standard", soundResourceFormat1(standardSoundHeader(8000, Bytes(60, 0x80), 100)), 100, 60},
        {"extended stereo, odd byte", soundResourceFormat1(extendedSoundHeader(2, 50, 8000, 16, Bytes(101, 0))), 50, 25},
        {"IMA 4:1, partial packet", soundResourceFormat1(compressedSoundHeader(1, 3, 8000, "ima4", -1, 16, Bytes(40, 0))), 192, 64},
        {"no samples", soundResourceFormat1(extendedSoundHeader(1, 1000, 8000, 16, {})), 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = SoundResource::parse(c.resource.data(), c.resource.size());
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->numFrames, c.announced);
        EXPECT_EQ(sound->framesPresent, c.present);
        // Whatever the header claims, the data never reaches past the buffer.
        EXPECT_LE(sound->dataOffset + sound->dataLength, c.resource.size());
    }
}

TEST(SoundResource, RefusesMalformedResources)
{
    Bytes offsetPastEnd = soundResourceFormat1(standardSoundHeader(8000, Bytes(4, 0), 4));
    // Offset 16 in a format-1 resource is the bufferCmd's header offset, which the builder sets to
    // 20.
    writeBE32(offsetPastEnd.data() + 16, 0x7FFFFFF0);
    Bytes tooManyCommands = soundResourceFormat2(standardSoundHeader(8000, Bytes(4, 0), 4));
    // Offset 4 in a format-2 resource is the command count, raised from 1 to 5000.
    writeBE16(tooManyCommands.data() + 4, 5000);
    writeBE16(tooManyCommands.data() + 6, 0x0003);   // not a sound, so the list is walked on
    Bytes noSoundCommand = soundResourceFormat2(standardSoundHeader(8000, Bytes(4, 0), 4));
    writeBE16(noSoundCommand.data() + 6, 0x0003);   // a quietCmd
    struct Case {
        const char* name;
        Bytes resource;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"format 3", cat({be16(3), Bytes(30, 0)}), "format 3"},
        {"header offset past end", offsetPastEnd, "past the end"},
        {"command list cut off", tooManyCommands, "cut off"},
        {"no sound command", noSoundCommand, "no sampled sound"},
        {"no channels", soundResourceFormat1(extendedSoundHeader(0, 4, 8000, 16, Bytes(8, 0))), "0 channels"},
        {"too many channels", soundResourceFormat1(extendedSoundHeader(1000, 4, 8000, 16, Bytes(8, 0))), "1000 channels"},
        {"odd sample size", soundResourceFormat1(extendedSoundHeader(1, 4, 8000, 12, Bytes(8, 0))), "12 bits"},
        {"zero rate", soundResourceFormat1(standardSoundHeader(0, Bytes(4, 0), 4)), "sample rate"},
        {"unknown codec", soundResourceFormat1(compressedSoundHeader(1, 4, 8000, "QDM2", -1, 16, Bytes(8, 0))), "'QDM2'"},
        {"unknown compression", soundResourceFormat1(compressedSoundHeader(1, 4, 8000, "NONE", 7, 16, Bytes(8, 0))), "compression 7"},
        {"unknown encoding", [] {
             Bytes b = soundResourceFormat1(standardSoundHeader(8000, Bytes(4, 0), 4));
             // The standard header starts at 20, and its encoding byte is 20 bytes into it.
             b[20 + 20] = 0x42;
             return b;
         }(), "encoding"},
        {"extended header cut off", cat({soundResourceFormat1(standardSoundHeader(8000, {}, 0))}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.resource;
        if (std::string(c.name) == "extended header cut off") bytes[20 + 20] = 0xFF;   // claims 64 header bytes, has 22
        std::string error;
        EXPECT_FALSE(SoundResource::parse(bytes.data(), bytes.size(), &error));
        // The last case's reason is empty, and find("") always matches, so that case checks only
        // that parsing is refused.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Nothing that parse refuses is taken for a sound by the quick check either.
        EXPECT_FALSE(SoundResource::looksLikeSoundResource(bytes.data(), bytes.size()));
    }
}

TEST(SoundResource, TellsBareResourcesFromOtherData)
{
    const Bytes sound = soundResourceFormat1(standardSoundHeader(8000, Bytes(8, 0x80), 8));
    EXPECT_TRUE(SoundResource::looksLikeSoundResource(sound.data(), sound.size()));
    // Format 1 without a sampled synthesizer, or a first command that is not a
    // sound, is not taken for a sound file.
    Bytes noteSynth = sound;
    // Offset 4 is the format-1 data type. Changed to 1, parse still accepts the resource but
    // looksLikeSoundResource does not.
    writeBE16(noteSynth.data() + 4, 1);
    EXPECT_FALSE(SoundResource::looksLikeSoundResource(noteSynth.data(), noteSynth.size()));
    EXPECT_TRUE(SoundResource::parse(noteSynth.data(), noteSynth.size()));
    const Bytes zeros(64, 0);
    EXPECT_FALSE(SoundResource::looksLikeSoundResource(zeros.data(), zeros.size()));
}
