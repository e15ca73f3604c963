// aurovel-cli with AIFF-C: converting with --compression, and what info shows.
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace aurovel::test;

TEST(CliAifc, ConvertWritesTheCompressionAskedFor)
{
    // The test needs sox to make its input and is skipped when sox is absent.
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // 0.125 s at 8000 Hz is 1000 stereo 16-bit frames, with a different tone on each channel.
    ASSERT_EQ(runCommand("sox -n -r 8000 -b 16 -c 2 " + shellQuote(in) + " synth 0.125 sine 300 sine 500 2>/dev/null"), 0);
    const struct {
        std::string options;
        std::string json;   // what info --json says of the result, after the type
    } cases[] = {
        {"--compression ima4", "\"AIFF-C Audio\", \"channels\": 2, \"sampleRate\": 8000.0, \"sampleSize\": 16, \"frames\": 1024, \"compression\": \"ima4\""},
        {"--compression ULAW", "\"AIFF-C Audio\", \"channels\": 2, \"sampleRate\": 8000.0, \"sampleSize\": 16, \"frames\": 1000, \"compression\": \"ulaw\""},
        {"--compression fl32", "\"AIFF-C Audio\", \"channels\": 2, \"sampleRate\": 8000.0, \"sampleSize\": 32, \"frames\": 1000, \"compression\": \"fl32\""},
        // Uncompressed AIFF-C opens as an AIFF document.
        {"--compression none", "\"AIFF Audio\", \"channels\": 2, \"sampleRate\": 8000.0, \"sampleSize\": 16, \"frames\": 1000, \"compression\": \"NONE\""},
        // Without the option: IMA 4:1, the options dialog's preselection.
        {"", "\"AIFF-C Audio\", \"channels\": 2, \"sampleRate\": 8000.0, \"sampleSize\": 16, \"frames\": 1024, \"compression\": \"ima4\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Every case writes to the same output path, replacing the previous result.
        const std::string out = dir.file("out.aifc");
        CliResult convert = cli("convert " + shellQuote(in) + " " + shellQuote(out) + " " + c.options);
        ASSERT_EQ(convert.status, 0) << convert.out;
        CliResult info = cli("info --json " + shellQuote(out));
        ASSERT_EQ(info.status, 0) << info.out;
        // rfind at position 0 passes only if the output starts with this JSON, which ends with an
        // empty marker list.
        EXPECT_EQ(info.out.rfind("{\"type\": " + c.json + ", \"markers\": []}", 0), 0u) << info.out;
    }

    // An AIFF-C file converted again keeps its compression.
    ASSERT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("a.aifc")) + " --compression alaw").status, 0);
    ASSERT_EQ(cli("convert " + shellQuote(dir.file("a.aifc")) + " " + shellQuote(dir.file("b.aifc"))).status, 0);
    CliResult info = cli("info " + shellQuote(dir.file("b.aifc")));
    // The second conversion, given no --compression, keeps A-law.
    EXPECT_NE(info.out.find("Compression: aLaw 2:1 ('alaw')"), std::string::npos) << info.out;
}

TEST(CliAifc, CompressionRefusalsAreUsageErrors)
{
    TempDir dir;
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"convert in.wav out.aifc --compression mp3", "unknown compression \"mp3\""},
        {"convert in.wav out.aifc --compression MAC3", "\"MAC3\" cannot be written"},
        {"convert in.wav out.wav --compression ima4", "applies to \"AIFF-C Audio\" only"},
        {"convert in.wav out.aifc --compression", "compression"},
    };
    for (const auto& c : cases) {
        CliResult r = cli(c.arguments);
        // Each refusal exits with status 2 and names the problem in its output.
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(CliAifc, InfoTellsWhenCompressedDataEndsEarly)
{
    TempDir dir;
    // 20 µ-law frames announced, 9 present.
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 62, 'A', 'I', 'F', 'C', 'C', 'O', 'M', 'M', 0, 0, 0, 24,
                                 0, 1, 0, 0, 0, 20, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0, 'u', 'l', 'a', 'w',
                                 0, 0, 'S', 'S', 'N', 'D', 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0};
    // The nine sample bytes that are present.
    file.insert(file.end(), 9, 0xFF);
    file.push_back(0);
    writeFileBytes(dir.file("short.aifc"), file);
    CliResult info = cli("info " + shellQuote(dir.file("short.aifc")));
    ASSERT_EQ(info.status, 0) << info.out;
    // info still succeeds, counting only the frames present and adding a note about the frames
    // announced.
    EXPECT_NE(info.out.find("Frames:      9 "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Note:        the sound data ends early: 9 of the 20 frames"), std::string::npos) << info.out;
}
