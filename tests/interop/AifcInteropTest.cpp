// Compressed AIFF-C checked against independent tools (the uncompressed layouts
// are in the round-trip table, FormatRoundTripTest.cpp). Files that ffmpeg
// writes, the corpus's compressed files and hand-made MACE files decode here to
// what ffmpeg decodes; files we write in every compression decode in ffmpeg to
// what we decode, and carry our markers to Python's aifc module.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../file/AiffTestHelpers.h"
#include "InteropSupport.h"
#include "TestSupport.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;
using namespace aurovel::test::interop;

namespace {

// How a read case gets its file: written by ffmpeg, taken from the shared corpus, or built here as
// MACE data.
enum class Maker { Ffmpeg, Corpus, Mace };

// One file to decode, with its expected compression, channel count and frame counts.
struct ReadCase {
    const char* name;
    Maker maker;
    std::string recipe;      // ffmpeg codec, corpus file or MACE type
    int channels;
    const char* compression;
    int64_t frames;          // what we read
    int64_t ffmpegFrames;    // what ffmpeg decodes (more for the files whose COMM count it ignores)
};

// The ima4 rows read 11072 frames where the ulaw and alaw rows read 11025. The MACE rows are 600
// frames, built as 100 packets of 6 frames.
const ReadCase kReadCases[] = {
    {"ffmpeg_ulaw", Maker::Ffmpeg, "pcm_mulaw", 2, "ulaw", 11025, 11025},
    {"ffmpeg_alaw", Maker::Ffmpeg, "pcm_alaw", 1, "alaw", 11025, 11025},
    {"ffmpeg_ima4_stereo", Maker::Ffmpeg, "adpcm_ima_qt", 2, "ima4", 11072, 11072},
    {"ffmpeg_ima4_mono", Maker::Ffmpeg, "adpcm_ima_qt", 1, "ima4", 11072, 11072},
    {"corpus_alaw", Maker::Corpus, "M1F1-AlawC-AFsp.aif", 2, "alaw", 23493, 23493},
    {"corpus_fnonull", Maker::Corpus, "Fnonull.aif", 1, "ULAW", 9, 9},
    {"corpus_pmiscck", Maker::Corpus, "Pmiscck.aif", 1, "ULAW", 9, 15},
    {"corpus_poffset", Maker::Corpus, "Poffset.aif", 1, "ULAW", 9, 15},
    {"corpus_porder", Maker::Corpus, "Porder.aif", 1, "ULAW", 9, 15},
    {"corpus_ptjunk", Maker::Corpus, "Ptjunk.aif", 1, "ULAW", 9, 15},
    // No tool writes MACE: any bytes are MACE data.
    {"mace3_mono", Maker::Mace, "MAC3", 1, "MAC3", 600, 600},
    {"mace3_stereo", Maker::Mace, "MAC3", 2, "MAC3", 600, 600},
    {"mace6_stereo", Maker::Mace, "MAC6", 2, "MAC6", 600, 600},
};

// Sets path and returns whether the file is ready. ffmpeg cases report the tool's success, and
// corpus cases only point into the corpus. MACE cases write random payload bytes: per channel 2
// bytes per packet for MAC3 and 1 for MAC6, with 6 frames per packet. So mace3_stereo holds 100
// packets of 4 bytes, and COMM carries the packet count. The generator is seeded from channels and
// packet size, so each run writes the same bytes.
bool makeReadCase(const ReadCase& c, const TempDir& dir, std::string& path)
{
    switch (c.maker) {
    case Maker::Ffmpeg:
        path = dir.file("ffmpeg.aifc");
        return writeAifcWithFfmpeg(path, c.channels, c.recipe);
    case Maker::Corpus:
        path = corpusPath(c.recipe);
        return true;
    case Maker::Mace: {
        path = dir.file("mace.aifc");
        const size_t packetBytes = (c.recipe == "MAC3" ? 2 : 1) * static_cast<size_t>(c.channels);
        const uint32_t packets = static_cast<uint32_t>(c.frames / 6);
        std::mt19937 random(static_cast<uint32_t>(c.channels * 31 + packetBytes));
        Bytes data(packets * packetBytes);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        Bytes comm = cat({be16(static_cast<uint16_t>(c.channels)), be32(packets), be16(8), ext80(22254.54545),
                          text(c.recipe), Bytes{0, 0}});
        writeFileBytes(path, AiffBuilder("AIFC").chunk("FVER", be32(0xA2805140)).chunk("COMM", comm).ssnd(data).bytes());
        return true;
    }
    }
    // Reached only for a maker value outside the enum.
    return false;
}

// gtest prints a parameter with this in failure messages instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class AifcRead : public ::testing::TestWithParam<ReadCase> {};

// Skips when ffmpeg or the corpus is absent. Our decode must match the expected compression,
// channels and frames. The two sizes are checked separately because ffmpeg may decode more frames
// than we do (15 against 9 for some corpus files).
TEST_P(AifcRead, DecodesAsFfmpegDoes)
{
    const ReadCase& c = GetParam();
    if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    if (c.maker == Maker::Corpus && !corpusAvailable()) GTEST_SKIP() << "needs the shared corpus";
    TempDir dir;
    std::string path;
    ASSERT_TRUE(makeReadCase(c, dir, path));

    std::vector<float> ours, theirs;
    ASSERT_NO_FATAL_FAILURE(openAifc(path, c.compression, c.channels, c.frames, ours));
    ASSERT_TRUE(decodeWithFfmpeg(path, theirs));
    ASSERT_EQ(theirs.size(), static_cast<size_t>(c.ffmpegFrames * c.channels));
    ASSERT_EQ(ours.size(), static_cast<size_t>(c.frames * c.channels));
    EXPECT_LE(largestDifference(ours, theirs), kScaleTolerance);
}

// Each instance is named from its row's name.
INSTANTIATE_TEST_SUITE_P(Files, AifcRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One compression and channel count to write, with what ffprobe must report.
struct WriteCase {
    const char* compression;
    int channels;
    int32_t sampleSize;
    const char* codec;       // as ffprobe names it
    int64_t frames;          // in the file (IMA 4:1 pads its last packet)
};

// The uncompressed layouts are in the round-trip table (FormatRoundTripTest.cpp).
const WriteCase kWriteCases[] = {
    {"ulaw", 2, 16, "pcm_mulaw", 1000},  {"alaw", 1, 16, "pcm_alaw", 1000},
    {"ima4", 2, 16, "adpcm_ima_qt", 1024}, {"ima4", 1, 16, "adpcm_ima_qt", 1024},
};

// Gives instances a readable name such as ima4_2 in gtest output.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.compression << "_" << c.channels; }

class AifcWrite : public ::testing::TestWithParam<WriteCase> {};

// Builds c.channels tracks of 1000 samples each: a sine whose frequency grows with the track
// index, plus a single 0.3 spike at sample 500. It writes them at 16000 Hz with two markers, in
// the compression named by the metadata. ffprobe must report the codec, channels, rate and frame
// count, and ffmpeg's decode must match ours within kScaleTolerance.
TEST_P(AifcWrite, OurFilesDecodeInOtherToolsAsTheyDoHere)
{
    const WriteCase& c = GetParam();
    if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    SoundDocument document;
    document.setNumTracks(c.channels);
    for (int t = 0; t < c.channels; ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        for (int i = 0; i < 1000; ++i) clip->appendFloat(0.6f * std::sin(0.02f * (t + 1) * i) + (i == 500 ? 0.3f : 0.0f));
        document.replaceDataAtOffset(0, 0, t, clip);
    }
    document.setSampleRate(16000.0);
    document.setSampleSize(c.sampleSize);
    document.setMarkers(makeMarkers({{0, "start"}, {640, "middle"}}));
    // The compression comes from this metadata key; the file type string stays "AIFF-C Audio" for
    // every case.
    document.setMetadata(metadataWith(nullptr, AifcFile::kCompressionTypeKey, c.compression));
    const std::string path = dir.file("ours.aifc");
    std::string error;
    ASSERT_TRUE(document.writeToFile(path, "AIFF-C Audio", &error)) << error;

    const auto stream = probe(path);
    EXPECT_EQ(field(stream, "codec_name"), c.codec);
    EXPECT_EQ(field(stream, "channels"), std::to_string(c.channels));
    EXPECT_EQ(field(stream, "sample_rate"), "16000");
    EXPECT_EQ(field(stream, "duration_ts"), std::to_string(c.frames));

    SoundDocument reopened;
    std::vector<float> ours, theirs;
    ASSERT_TRUE(decodeWithDocument(path, reopened, ours, error)) << error;
    ASSERT_EQ(ours.size(), static_cast<size_t>(c.frames * c.channels));
    ASSERT_TRUE(decodeWithFfmpeg(path, theirs));
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_LE(largestDifference(ours, theirs), kScaleTolerance);
}

INSTANTIATE_TEST_SUITE_P(Compressions, AifcWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) {
                             return std::string(info.param.compression) + "_" + std::to_string(info.param.channels) + "ch";
                         });

// Python's aifc reads the markers of our AIFF-C files (those it can open).
TEST(AifcInterop, PythonReadsOurMarkers)
{
    // Skips without Python's aifc and audioop. Writes one uncompressed and one ulaw file, each 300
    // frames with markers at 3, 150 and 299, including a non-ASCII name and an empty one. Python
    // prints the compression type, frame count and marker list, with names decoded as mac_roman,
    // and the whole line must match.
    if (!pythonHasModule("aifc") || !pythonHasModule("audioop"))
        GTEST_SKIP() << "needs Python's aifc and audioop modules";
    for (const char* compression : {"NONE", "ulaw"}) {
        SCOPED_TRACE(compression);
        TempDir dir;
        SoundDocument document;
        document.setNumTracks(1);
        auto clip = std::make_shared<MutableDataAudioClip>();
        for (int i = 0; i < 300; ++i) clip->appendFloat(0.001f * static_cast<float>(i));
        document.replaceDataAtOffset(0, 0, 0, clip);
        document.setMarkers(makeMarkers({{3, "one"}, {150, "Caf\u00e9"}, {299, ""}}));
        document.setMetadata(metadataWith(nullptr, AifcFile::kCompressionTypeKey, compression));
        const std::string path = dir.file("m.aifc");
        std::string error;
        ASSERT_TRUE(document.writeToFile(path, "AIFF-C Audio", &error)) << error;
        std::string out;
        // -W ignore keeps Python warnings out of the captured output, which must be just the
        // printed line. The path is embedded in single quotes inside the Python source.
        ASSERT_EQ(runCommand("python3 -W ignore -c \"import aifc; f = aifc.open('" + path +
                                 "'); print(f.getcomptype().decode(), f.getnframes(), "
                                 "[(p, n.decode('mac_roman')) for _, p, n in f.getmarkers()])\"",
                             &out),
                  0);
        EXPECT_EQ(out, std::string(compression) + " 300 [(3, 'one'), (150, 'Caf\u00e9'), (299, '')]\n");
    }
}

// Opening 16-bit 'sowt' and 'twos' makes an AIFF document whose plain AIFF save
// holds the very same samples.
TEST(AifcInterop, UncompressedLayoutsSaveAsTheSameAiffSamples)
{
    // Each corpus file must open as "AIFF Audio" and save as plain AIFF. sox then converts the
    // original and the saved file to raw signed 16-bit, and their md5sum lines must match.
    if (!corpusAvailable() || !toolAvailable("sox")) GTEST_SKIP() << "needs the corpus and sox";
    for (const char* name : {"sowt.aif", "derived-twos-M1F1-int16C.aifc"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(corpusPath(name), "", &error)) << error;
        ASSERT_EQ(document.fileType(), "AIFF Audio");
        ASSERT_TRUE(document.writeToFile(dir.file("plain.aif"), document.fileType(), &error)) << error;
        std::string original, saved;
        ASSERT_EQ(runCommand("sox " + shellQuote(corpusPath(name)) + " -t s16 - | md5sum", &original), 0);
        ASSERT_EQ(runCommand("sox " + shellQuote(dir.file("plain.aif")) + " -t s16 - | md5sum", &saved), 0);
        EXPECT_EQ(original, saved);
    }
}

} // namespace
