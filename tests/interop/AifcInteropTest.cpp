// AIFF-C checked against independent tools. Files that ffmpeg and sox write in
// every AIFF-C layout they offer, the corpus's AIFF-C files and hand-made MACE
// files decode here to what ffmpeg decodes; files we write in every compression
// decode in ffmpeg (and sox, where it reads the layout) to what we decode, and
// carry our markers to Python's aifc module.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../file/AiffTestHelpers.h"
#include "TestSupport.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// ffmpeg scales 16-bit samples by 1/32768 where we use 1/32767: the two
// decodings of one file differ by at most |x| / 32767.
constexpr float kScaleTolerance = 3.1e-5f;

// Floats as ffmpeg decodes a file (interleaved).
bool decodeWithFfmpeg(const std::string& path, std::vector<float>& samples)
{
    std::string output;
    if (runCommand("ffmpeg -v error -i " + shellQuote(path) + " -f f32le -c:a pcm_f32le - 2>/dev/null", &output) != 0)
        return false;
    samples.resize(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    return true;
}

// Floats as sox decodes a file (from its 32-bit integers).
bool decodeWithSox(const std::string& path, std::vector<float>& samples)
{
    std::string output;
    if (runCommand("sox " + shellQuote(path) + " -t s32 - 2>/dev/null", &output) != 0) return false;
    samples.resize(output.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        int32_t v;
        std::memcpy(&v, output.data() + 4 * i, 4);
        samples[i] = static_cast<float>(v / 2147483648.0);
    }
    return true;
}

std::string ffprobe(const std::string& path, const std::string& entry)
{
    std::string out;
    runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry + " -of csv=p=0 " + shellQuote(path), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// Our decoding: the document's tracks, interleaved.
bool decodeWithUs(const std::string& path, SoundDocument& document, std::vector<float>& samples, std::string& error)
{
    if (!document.readFromFile(path, "", &error)) return false;
    const auto data = document.interleavedDataAtOffset(0, static_cast<int32_t>(document.numFrames()), 0,
                                                       static_cast<int32_t>(document.countOfTracks()));
    if (!data) return false;
    samples = *data;
    return true;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t count)
{
    float worst = 0.0f;
    for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

enum class Maker { Ffmpeg, Sox, Corpus, Mace };

struct ReadCase {
    const char* name;
    Maker maker;
    std::string recipe;      // ffmpeg codec, sox options, corpus file or MACE type
    int channels;
    const char* compression;
    int64_t frames;          // what we read
    int64_t ffmpegFrames;    // what ffmpeg decodes (more for the files whose COMM count it ignores)
};

const ReadCase kReadCases[] = {
    {"ffmpeg_ulaw", Maker::Ffmpeg, "pcm_mulaw", 2, "ulaw", 11025, 11025},
    {"ffmpeg_alaw", Maker::Ffmpeg, "pcm_alaw", 1, "alaw", 11025, 11025},
    {"ffmpeg_ima4_stereo", Maker::Ffmpeg, "adpcm_ima_qt", 2, "ima4", 11072, 11072},
    {"ffmpeg_ima4_mono", Maker::Ffmpeg, "adpcm_ima_qt", 1, "ima4", 11072, 11072},
    {"ffmpeg_sowt", Maker::Ffmpeg, "pcm_s16le", 2, "sowt", 11025, 11025},
    {"ffmpeg_fl32", Maker::Ffmpeg, "pcm_f32be", 2, "fl32", 11025, 11025},
    {"ffmpeg_fl64", Maker::Ffmpeg, "pcm_f64be", 1, "fl64", 11025, 11025},
    {"sox_fl32", Maker::Sox, "-e floating-point -b 32", 2, "fl32", 6615, 6615},
    {"sox_fl64", Maker::Sox, "-e floating-point -b 64", 1, "fl64", 6615, 6615},
    {"sox_none_16", Maker::Sox, "-e signed-integer -b 16", 2, "NONE", 6615, 6615},
    {"sox_none_24", Maker::Sox, "-e signed-integer -b 24", 1, "NONE", 6615, 6615},
    {"sox_none_32", Maker::Sox, "-e signed-integer -b 32", 2, "NONE", 6615, 6615},
    {"corpus_alaw", Maker::Corpus, "M1F1-AlawC-AFsp.aif", 2, "alaw", 23493, 23493},
    {"corpus_float32", Maker::Corpus, "M1F1-float32C-AFsp.aif", 2, "fl32", 23493, 23493},
    {"corpus_int16", Maker::Corpus, "M1F1-int16C-AFsp.aif", 2, "NONE", 23493, 23493},
    {"corpus_twos", Maker::Corpus, "derived-twos-M1F1-int16C.aifc", 2, "twos", 23493, 23493},
    {"corpus_sowt", Maker::Corpus, "sowt.aif", 2, "sowt", 4064, 4064},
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

bool makeReadCase(const ReadCase& c, const TempDir& dir, std::string& path)
{
    switch (c.maker) {
    case Maker::Ffmpeg: {
        path = dir.file("ffmpeg.aifc");
        const std::string source = c.channels == 2 ? "aevalsrc=0.6*sin(2*PI*440*t)|0.4*sin(2*PI*1250*t):s=22050:d=0.5"
                                                   : "aevalsrc=0.7*sin(2*PI*523*t):s=22050:d=0.5";
        return runCommand("ffmpeg -v error -y -f lavfi -i " + shellQuote(source) + " -c:a " + c.recipe + " -f aiff " +
                          shellQuote(path) + " 2>/dev/null") == 0;
    }
    case Maker::Sox: {
        path = dir.file("sox.aifc");
        const std::string synth = c.channels == 2 ? " synth 0.3 sine 440 square 220" : " synth 0.3 sine 330";
        return runCommand("sox -n -r 22050 -c " + std::to_string(c.channels) + " " + c.recipe + " -t aifc " +
                          shellQuote(path) + synth + " vol 0.9 2>/dev/null") == 0;
    }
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
    return false;
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class AifcRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AifcRead, DecodesAsFfmpegDoes)
{
    const ReadCase& c = GetParam();
    if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    if (c.maker == Maker::Sox && !toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    if (c.maker == Maker::Corpus && !corpusAvailable()) GTEST_SKIP() << "needs the shared corpus";
    TempDir dir;
    std::string path;
    ASSERT_TRUE(makeReadCase(c, dir, path));

    SoundDocument document;
    std::vector<float> ours, theirs;
    std::string error;
    ASSERT_TRUE(decodeWithUs(path, document, ours, error)) << error;
    auto* file = dynamic_cast<AifcFile*>(document.audioFile().get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fourCCToString(file->compressionType()), c.compression);
    EXPECT_EQ(document.countOfTracks(), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(document.numFrames(), c.frames);

    ASSERT_TRUE(decodeWithFfmpeg(path, theirs));
    ASSERT_EQ(theirs.size(), static_cast<size_t>(c.ffmpegFrames * c.channels));
    ASSERT_EQ(ours.size(), static_cast<size_t>(c.frames * c.channels));
    EXPECT_LE(largestDifference(ours, theirs, ours.size()), kScaleTolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, AifcRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* compression;
    int channels;
    int32_t sampleSize;
    const char* codec;       // as ffprobe names it
    int64_t frames;          // in the file (IMA 4:1 pads its last packet)
    bool soxReads;
};

const WriteCase kWriteCases[] = {
    {"NONE", 2, 16, "pcm_s16be", 1000, true},   {"NONE", 1, 24, "pcm_s24be", 1000, true},
    {"twos", 2, 16, "pcm_s16be", 1000, true},   {"sowt", 2, 16, "pcm_s16le", 1000, true},
    {"fl32", 2, 16, "pcm_f32be", 1000, true},   {"fl64", 1, 16, "pcm_f64be", 1000, true},
    {"in24", 2, 24, "pcm_s24be", 1000, false},  {"in32", 1, 32, "pcm_s32be", 1000, false},
    {"ulaw", 2, 16, "pcm_mulaw", 1000, false},  {"alaw", 1, 16, "pcm_alaw", 1000, false},
    {"ima4", 2, 16, "adpcm_ima_qt", 1024, false}, {"ima4", 1, 16, "adpcm_ima_qt", 1024, false},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.compression << "_" << c.channels; }

class AifcWrite : public ::testing::TestWithParam<WriteCase> {};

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
    document.setMetadata(metadataWith(nullptr, AifcFile::kCompressionTypeKey, c.compression));
    const std::string path = dir.file("ours.aifc");
    std::string error;
    ASSERT_TRUE(document.writeToFile(path, "AIFF-C Audio", &error)) << error;

    EXPECT_EQ(ffprobe(path, "codec_name"), c.codec);
    EXPECT_EQ(ffprobe(path, "channels"), std::to_string(c.channels));
    EXPECT_EQ(ffprobe(path, "sample_rate"), "16000");
    EXPECT_EQ(ffprobe(path, "duration_ts"), std::to_string(c.frames));

    SoundDocument reopened;
    std::vector<float> ours, theirs;
    ASSERT_TRUE(decodeWithUs(path, reopened, ours, error)) << error;
    ASSERT_EQ(ours.size(), static_cast<size_t>(c.frames * c.channels));
    ASSERT_TRUE(decodeWithFfmpeg(path, theirs));
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_LE(largestDifference(ours, theirs, ours.size()), kScaleTolerance);

    if (c.soxReads && toolAvailable("sox")) {
        SCOPED_TRACE("sox");
        ASSERT_TRUE(decodeWithSox(path, theirs));
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_LE(largestDifference(ours, theirs, ours.size()), kScaleTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Compressions, AifcWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) {
                             return std::string(info.param.compression) + "_" + std::to_string(info.param.channels) + "ch";
                         });

// Python's aifc reads the markers of our AIFF-C files (those it can open).
TEST(AifcInterop, PythonReadsOurMarkers)
{
    if (!toolAvailable("python3") || runCommand("python3 -W ignore -c 'import aifc, audioop' 2>/dev/null") != 0)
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
