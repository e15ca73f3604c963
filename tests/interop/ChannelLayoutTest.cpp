// Speaker positions of WAVE_FORMAT_EXTENSIBLE files survive opening and saving,
// as ffprobe reads them back.
#include "InteropSupport.h"

#include "file/Metadata.h"

using namespace aurovel;
using namespace aurovel::test;
using namespace aurovel::test::interop;

// Checks that a WAVE channel mask survives a round trip. For each layout, ffmpeg writes a file,
// SoundDocument must report the matching mask in its metadata, and after saving, both ffprobe and
// a fresh read must see the same layout and mask. The second test puts a mask on a stereo document
// and expects it to be gone after saving.
TEST(ChannelLayout, WaveKeepsItsChannelMaskThroughOpenAndSave)
{
    if (!toolAvailable("ffmpeg") || !toolAvailable("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    struct Case {
        const char* layout;   // as ffmpeg names it
        int64_t mask;
    };
    // Each ffmpeg layout name is paired with the mask our reader must report. The name must equal
    // ffprobe's channel_layout field exactly.
    const Case cases[] = {{"5.1", 0x3F}, {"5.1(side)", 0x60F}, {"quad", 0x33}, {"3.0", 0x7}};
    TempDir dir;
    for (const Case& c : cases) {
        // Both paths are reused by every case, so each case overwrites the last one's files; -y
        // lets ffmpeg do that.
        const std::string in = dir.file("in.wav");
        const std::string out = dir.file("out.wav");
        const std::string source = std::string("anullsrc=channel_layout=") + c.layout + ":sample_rate=8000";
        ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i " + shellQuote(source) + " -t 0.01 -c:a pcm_s16le " +
                             shellQuote(in)), 0) << c.layout;
        // Confirms the premise first: if ffmpeg wrote another layout, the rest of the case would
        // prove nothing.
        ASSERT_EQ(field(probe(in), "channel_layout"), c.layout);

        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(in, "Wave Audio", &error)) << error;
        // metadataDouble gives a double, so the mask is compared as a double.
        EXPECT_EQ(metadataDouble(document.metadata(), kChannelMaskKey), static_cast<double>(c.mask)) << c.layout;
        ASSERT_TRUE(document.writeToFile(out, "Wave Audio", &error)) << error;
        EXPECT_EQ(field(probe(out), "channel_layout"), c.layout);

        SoundDocument reopened;
        ASSERT_TRUE(reopened.readFromFile(out, "Wave Audio", &error)) << error;
        EXPECT_EQ(metadataDouble(reopened.metadata(), kChannelMaskKey), static_cast<double>(c.mask)) << c.layout;
    }
}

TEST(ChannelLayout, AMaskForAnotherChannelCountIsNotWritten)
{
    SoundDocument document;   // stereo
    // This is the mask of the 5.1 case above, which is meant for more channels than this stereo
    // document has.
    document.setMetadata(metadataWith(nullptr, kChannelMaskKey, int64_t{0x3F}));
    TempDir dir;
    const std::string out = dir.file("out.wav");
    std::string error;
    ASSERT_TRUE(document.writeToFile(out, "Wave Audio", &error)) << error;
    SoundDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(out, "Wave Audio", &error)) << error;
    // A result of 0 means no mask came through the save.
    EXPECT_EQ(metadataDouble(reopened.metadata(), kChannelMaskKey), 0.0);
}
