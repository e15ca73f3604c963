/*
 * Exercises AiffFile end to end. Files are written through the helper writers and checked byte by
 * byte, then read back. Hand-built files from AiffBuilder, including malformed ones, are written
 * to a temporary file and opened with initWithContentsOfFile, since opening takes a path.
 * validateFileHeader, limitToUnsignedLong and the chunk search are probed directly. Writing
 * follows the helpers' order: markers and frame count first, then writeHeader, writeFloatData and
 * finalizeWriting, so header sizes are known before any sample is written.
 */
#include "file/AiffFile.h"

#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AiffTestHelpers.h"
#include "TestSupport.h"
#include "foundation/ByteOrder.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Every call writes to the same "in.aif" in `dir`, overwriting the previous case, then opens it;
// `error` receives the reason when opening fails.
std::shared_ptr<AiffFile> openBytes(const TempDir& dir, const Bytes& bytes, std::string* error = nullptr)
{
    const std::string path = dir.file("in.aif");
    writeFileBytes(path, bytes);
    return AiffFile::initWithContentsOfFile(path, error);
}

// Flattens a marker list to its names (a missing name as empty), so a whole list compares with one
// EXPECT_EQ; markerPositions below does the same for positions.
std::vector<std::string> markerNames(const MarkerList& markers)
{
    std::vector<std::string> names;
    for (const auto& m : markers) names.push_back(m->nameOrEmpty());
    return names;
}

std::vector<int64_t> markerPositions(const MarkerList& markers)
{
    std::vector<int64_t> positions;
    for (const auto& m : markers) positions.push_back(m->position());
    return positions;
}

// 16-bit big-endian samples.
Bytes samples16(std::initializer_list<int16_t> values)
{
    Bytes out;
    for (int16_t v : values) {
        // The cast keeps the two's-complement bit pattern, so -32768 is stored as 0x80 0x00 and -1
        // as 0xFF 0xFF.
        const Bytes b = be16(static_cast<uint16_t>(v));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace

TEST(AiffFile, WritesTheHeaderLayoutByteForByte)
{
    TempDir dir;
    const std::string path = dir.file("layout.aif");
    // 2000 interleaved zero samples over 2 channels make 1000 frames of 4 bytes each.
    ASSERT_TRUE(writeAiff(path, 44100.0, 16, 2, std::vector<float>(2000, 0.0f)));
    const Bytes bytes = readFileBytes(path);
    // 4054 = 12 (FORM header and "AIFF") + 26 (COMM header and its 18 bytes) + 16 (SSND header,
    // offset and block size) + 4000 sample bytes.
    ASSERT_EQ(bytes.size(), 4054u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FORM");
    // The FORM size leaves out its own 8-byte header: 4054 - 8 = 4046.
    EXPECT_EQ(readBE32(&bytes[4]), 4046u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "AIFFCOMM");
    EXPECT_EQ(readBE32(&bytes[16]), 18u);
    EXPECT_EQ(readBE16(&bytes[20]), 2u);
    EXPECT_EQ(readBE32(&bytes[22]), 1000u);
    EXPECT_EQ(readBE16(&bytes[26]), 16u);
    EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 38), (Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "SSND");
    // The SSND size counts the offset and block-size fields as well as the samples: 8 + 4000.
    EXPECT_EQ(readBE32(&bytes[42]), 4008u);
    EXPECT_EQ(readBE32(&bytes[46]), 0u);
    EXPECT_EQ(readBE32(&bytes[50]), 0u);

    auto file = AiffFile::initWithContentsOfFile(path);
    ASSERT_TRUE(file);
    // Samples start right after the 54 header bytes; COMM sits at 12, just past "FORM", its size
    // and "AIFF".
    EXPECT_EQ(file->dataOffset(), 54u);
    EXPECT_EQ(file->formChunkSize(), 4046u);
    EXPECT_EQ(file->offsetToCommonChunk(), 12u);
    EXPECT_EQ(file->typeName(), "AIFF Audio");
    EXPECT_TRUE(file->canSaveMarkers());
}

TEST(AiffFile, WritesOneMarkerChunkBeforeTheSamples)
{
    TempDir dir;
    const std::string path = dir.file("marker.aif");
    auto file = writer<AiffFile>(path, 44100.0, 16, 2);
    file->setMarkers(makeMarkers({{300, "In"}}));
    // 20 = 8-byte chunk header + 2 count + 2 id + 4 position + 1 length byte + "In" + 1 pad byte;
    // the size is already known from setMarkers, before writeHeader runs.
    EXPECT_EQ(file->markerChunkSize(), 20u);
    file->setNumFrames(1000);
    ASSERT_TRUE(file->writeHeader()) << file->errorMessage();
    // The marker chunk sits between COMM and SSND, so the data offset grows from 54 to 54 + 20,
    // and the file and FORM sizes grow by the same 20.
    EXPECT_EQ(file->dataOffset(), 74u);
    ASSERT_TRUE(file->writeFloatData(std::vector<float>(2000, 0.0f).data(), 2000, 0));
    ASSERT_TRUE(file->finalizeWriting());

    const Bytes bytes = readFileBytes(path);
    ASSERT_EQ(bytes.size(), 4074u);
    EXPECT_EQ(readBE32(&bytes[4]), 4066u);
    // "MARK", size 12, one marker: id 0, position 300, "In" and its pad byte.
    const Bytes mark(bytes.begin() + 38, bytes.begin() + 58);
    // The stored id is 0 although makeMarkers gave this marker id 1: ids are written as list
    // positions.
    EXPECT_EQ(mark, cat({text("MARK"), be32(12), be16(1), be16(0), be32(300), Bytes{2, 'I', 'n', 0}}));
    EXPECT_EQ(std::string(bytes.begin() + 58, bytes.begin() + 62), "SSND");
}

TEST(AiffFile, MarkersRoundTripWithNamesInMacRoman)
{
    struct Case {
        std::string name;
        std::string readBack;
    };
    // Names longer than 255 bytes are cut to 255. Each character outside Mac OS Roman reads back
    // as one '?', and so does each byte of malformed UTF-8. The empty name stays empty.
    const Case cases[] = {
        {"a", "a"},
        {"bc", "bc"},
        {"", ""},
        {"Café – “Intro” ©", "Café – “Intro” ©"},   // all in Mac OS Roman
        {"Ton ♪ 日本", "Ton ? ??"},                   // not in Mac OS Roman
        {std::string(300, 'x'), std::string(255, 'x')},
        {std::string(200, 'x') + std::string(40, '\xC3'), std::string(200, 'x') + std::string(40, '?')},  // malformed UTF-8
    };
    MarkerList markers;
    for (size_t i = 0; i < std::size(cases); ++i)
        markers.push_back(std::make_shared<AudioMarker>(7, static_cast<int64_t>(i * 10), cases[i].name));
    markers.push_back(std::make_shared<AudioMarker>(9, -5, std::nullopt));   // clamped to frame 0
    markers.push_back(std::make_shared<AudioMarker>(9, 1LL << 33, "far"));   // clamped to 32 bits

    TempDir dir;
    const std::string path = dir.file("markers.aif");
    ASSERT_TRUE(writeAiff(path, 44100.0, 16, 1, testSignal(100, 1), markers));
    auto file = AiffFile::initWithContentsOfFile(path);
    ASSERT_TRUE(file);
    const MarkerList read = file->markers();
    ASSERT_EQ(read.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->nameOrEmpty(), cases[i].readBack);
        EXPECT_EQ(read[i]->position(), static_cast<int64_t>(i * 10));
        EXPECT_EQ(read[i]->ident(), static_cast<int32_t>(i));   // written in list order from 0
    }
    EXPECT_EQ(read[7]->position(), 0);
    // Position 2^33 does not fit the 32-bit field and is clamped to its largest value instead of
    // wrapping to 0.
    EXPECT_EQ(read[8]->position(), 0xFFFFFFFFLL);
    // The 100 mono frames still read back in full after the marker chunk.
    EXPECT_EQ(readAllChannels(*file)[0].size(), 100u);
}

TEST(AiffFile, ReadsHandMadeFiles)
{
    const Bytes frames = samples16({32767, -32768, 0, 16384});
    struct Case {
        const char* name;
        Bytes file;
        uint64_t frames;
        std::vector<std::string> markerNames;
        std::vector<int64_t> markerPositions;
        std::vector<float> firstChannel;
    };
    // 16-bit samples are divided by 32767, so 32767 reads as exactly 1.0 and -32768 as slightly
    // below -1.
    const std::vector<float> all = {1.0f, -32768.0f / 32767.0f, 0.0f, 16384.0f / 32767.0f};
    // Every case here must open. Where sizes or counts disagree with the bytes, the reader keeps
    // what is really there. For example, COMM claims 1000 frames but only 7 SSND data bytes
    // remain, which gives 3 whole 2-byte frames. When SSND holds more than COMM's count, the count
    // wins.
    const Case cases[] = {
        {"three markers a, bc and empty",
         AiffBuilder().comm(1, 4, 16, 8000).mark({{1, 0, "a"}, {2, 2, "bc"}, {3, 4, ""}}).ssnd(frames).bytes(),
         4, {"a", "bc", ""}, {0, 2, 4}, all},
        {"COMM after an odd-sized chunk",
         AiffBuilder().chunk("XxXx", text("odd")).comm(1, 4, 16, 8000).ssnd(frames).bytes(), 4, {}, {}, all},
        {"MARK after an odd SSND without its pad byte",
         AiffBuilder().comm(1, 3, 8, 8000).ssnd(Bytes{0x7F, 0x00, 0x81}, 0, false).mark({{1, 1, "x"}}).bytes(),
         3, {"x"}, {1}, {1.0f, 0.0f, -1.0f}},
        {"Mac OS Roman marker name",
         AiffBuilder().comm(1, 4, 16, 8000).ssnd(frames).mark({{5, 3, "Caf\x8E \xDB"}}).bytes(),
         4, {"Café €"}, {3}, all},
        {"SSND before COMM",
         AiffBuilder().ssnd(frames).comm(1, 4, 16, 8000).bytes(), 4, {}, {}, all},
        {"SSND offset field skips filler",
         AiffBuilder().comm(1, 4, 16, 8000).ssnd(frames, 5).bytes(), 4, {}, {}, all},
        {"truncated sample data reads to the real end",
         [&] { Bytes b = AiffBuilder().comm(1, 1000, 16, 8000).ssnd(frames).bytes(); b.pop_back(); return b; }(),
         3, {}, {}, {1.0f, -32768.0f / 32767.0f, 0.0f}},
        {"SSND longer than COMM's count",
         AiffBuilder().comm(1, 2, 16, 8000).ssnd(frames).bytes(), 2, {}, {}, {1.0f, -32768.0f / 32767.0f}},
        {"SSND size running past the end of the file",
         AiffBuilder().comm(1, 100, 16, 8000).rawChunk("SSND", 0xFFFFFFF0u, cat({be32(0), be32(0), frames})).bytes(),
         4, {}, {}, all},
        {"MARK count larger than its entries",
         AiffBuilder().comm(1, 4, 16, 8000).ssnd(frames).rawChunk("MARK", 10, cat({be16(1000), be16(1), be32(2), Bytes{1, 'z'}})).bytes(),
         4, {"z"}, {2}, all},
        {"MARK entry name running past its chunk",
         AiffBuilder().comm(1, 4, 16, 8000).ssnd(frames).rawChunk("MARK", 9, cat({be16(1), be16(1), be32(2), Bytes{200}})).bytes(),
         4, {}, {}, all},
        {"MARK size past the end of the file",
         AiffBuilder().comm(1, 4, 16, 8000).ssnd(frames).rawChunk("MARK", 0x7FFFFFFF, cat({be16(2), be16(1), be32(1), Bytes{1, 'q'}})).bytes(),
         4, {"q"}, {1}, all},
        {"no SSND and no frames",
         AiffBuilder().comm(2, 0, 16, 8000).bytes(), 0, {}, {}, {}},
        {"junk after the FORM",
         cat({AiffBuilder().comm(1, 4, 16, 8000).ssnd(frames).bytes(), text("zzzzzzzzzz")}), 4, {}, {}, all},
        {"12-bit samples",
         AiffBuilder().comm(1, 2, 12, 8000).ssnd(Bytes{0x7F, 0xF0, 0x80, 0x00}).bytes(), 2, {}, {},
         {32752.0f / 32767.0f, -32768.0f / 32767.0f}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto file = openBytes(dir, c.file, &error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->numFrames(), c.frames);
        EXPECT_EQ(markerNames(file->markers()), c.markerNames);
        EXPECT_EQ(markerPositions(file->markers()), c.markerPositions);
        // With no frames nothing is read back, so the empty first channel is not compared.
        if (c.frames > 0) {
            EXPECT_EQ(readAllChannels(*file)[0], c.firstChannel);
        }
    }
}

TEST(AiffFile, RefusesMalformedFilesWithAReason)
{
    const Bytes frames = samples16({1, 2, 3, 4});
    const Bytes nanRate = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes infRate = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // A COMM chunk whose size is 0; the case below appends 30 zero bytes, so the size field
    // itself, not the end of the file, must cause the refusal.
    const Bytes commHeaderOnly = AiffBuilder().chunk("COMM", Bytes{}).bytes();
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // Each reason is a substring the error must contain. In the last case a chunk size running
    // past the end stops the chunk walk, so the COMM after it is never found.
    const Case cases[] = {
        {"empty file", {}, "too short"},
        {"shorter than a FORM header", cat({text("FORM"), be32(4)}), "too short"},
        {"no FORM", cat({text("MROF"), be32(4), text("AIFF")}), "not an AIFF file"},
        {"WAVE form", AiffBuilder("WAVE").comm(1, 4, 16, 8000).ssnd(frames).bytes(), "not an AIFF file"},
        {"RIFF file", cat({text("RIFF"), be32(4), text("WAVE")}), "not an AIFF file"},
        {"AIFF-C form", AiffBuilder("AIFC").comm(1, 4, 16, 8000).ssnd(frames).bytes(), "AIFF-C"},
        {"no COMM", AiffBuilder().ssnd(frames).bytes(), "no COMM"},
        {"COMM cut off", AiffBuilder().rawChunk("COMM", 18, Bytes{0, 1, 0, 0}).bytes(), "cut off"},
        {"COMM too short", cat({AiffBuilder().rawChunk("COMM", 10, Bytes(18, 0)).bytes()}), "too short"},
        {"COMM of size 0", cat({commHeaderOnly, Bytes(30, 0)}), "too short"},
        {"zero channels", AiffBuilder().comm(0, 4, 16, 8000).ssnd(frames).bytes(), "channel"},
        {"negative channels", AiffBuilder().comm(-2, 4, 16, 8000).ssnd(frames).bytes(), "channel"},
        {"sample size 0", AiffBuilder().comm(1, 4, 0, 8000).ssnd(frames).bytes(), "sample size"},
        {"sample size 33", AiffBuilder().comm(1, 4, 33, 8000).ssnd(frames).bytes(), "sample size"},
        {"sample size -16", AiffBuilder().comm(1, 4, -16, 8000).ssnd(frames).bytes(), "sample size"},
        {"NaN rate", AiffBuilder().commRaw(1, 4, 16, nanRate).ssnd(frames).bytes(), "sample rate"},
        {"infinite rate", AiffBuilder().commRaw(1, 4, 16, infRate).ssnd(frames).bytes(), "sample rate"},
        {"zero rate", AiffBuilder().comm(1, 4, 16, 0.0).ssnd(frames).bytes(), "sample rate"},
        {"negative rate", AiffBuilder().comm(1, 4, 16, -44100.0).ssnd(frames).bytes(), "sample rate"},
        {"no SSND with frames", AiffBuilder().comm(1, 4, 16, 8000).bytes(), "no SSND"},
        {"SSND header cut off", AiffBuilder().comm(1, 4, 16, 8000).rawChunk("SSND", 20, Bytes{0, 0}).bytes(), "cut off"},
        {"SSND too short", AiffBuilder().comm(1, 4, 16, 8000).rawChunk("SSND", 4, Bytes(12, 0)).bytes(), "too short"},
        {"SSND offset past its chunk",
         AiffBuilder().comm(1, 4, 16, 8000).rawChunk("SSND", 16, cat({be32(100), be32(0), frames})).bytes(), "offset"},
        {"chunk size past the end before COMM",
         AiffBuilder().rawChunk("JUNK", 0xFFFFFFF0u, Bytes{}).comm(1, 4, 16, 8000).ssnd(frames).bytes(), "no COMM"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(openBytes(dir, c.file, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The reason must also fit on a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    std::string error;
    // A missing path and a directory path both fail with a non-empty message, though its wording
    // is not checked.
    EXPECT_FALSE(AiffFile::initWithContentsOfFile(dir.file("missing.aif"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AiffFile::initWithContentsOfFile(dir.path(), &error));
    EXPECT_FALSE(error.empty());
}

TEST(AiffFile, RecognisesOnlyAiffHeaders)
{
    struct Case {
        Bytes header;
        bool isAiff;
    };
    // A FORM size of 0 still passes, so only the "FORM" and "AIFF" words are judged here. AIFC,
    // RIFF/WAVE, a cut-off "AIF" and an empty file are refused.
    const Case cases[] = {
        {cat({text("FORM"), be32(4), text("AIFF")}), true},
        {cat({text("FORM"), be32(0), text("AIFF"), Bytes(100, 0)}), true},
        {cat({text("FORM"), be32(4), text("AIFC")}), false},
        {cat({text("RIFF"), be32(4), text("WAVE")}), false},
        {cat({text("FORM"), be32(4), text("AIF")}), false},
        {{}, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        writeFileBytes(dir.file("h"), c.header);
        EXPECT_EQ(AiffFile::validateFileHeader(dir.file("h")), c.isAiff) << c.header.size();
    }
    EXPECT_FALSE(AiffFile::validateFileHeader(dir.file("missing")));
}

TEST(AiffFile, RefusesSizesThatDoNotFitBeforeWritingAnything)
{
    struct Case {
        const char* name;
        double rate;
        int32_t bits;
        int32_t channels;
        uint64_t frames;
        size_t markers;
        bool accepted;
    };
    // The largest value a 32-bit size field can hold.
    const uint64_t max = 0xFFFFFFFFull;
    // For 8-bit mono the file is 54 header bytes plus one byte per frame, so the FORM size is 46 +
    // frames. With max - 47 frames it is max - 1, which fits. With max - 46 the frame count is
    // odd, and its pad byte makes max + 1. One 18-byte marker chunk also pushes max - 1 over. 2^30
    // stereo 16-bit frames need 2^32 data bytes.
    const Case cases[] = {
        {"more frames than 32 bits", 44100, 8, 1, max + 1, 0, false},
        {"4 GiB of stereo 16-bit", 44100, 16, 2, 1ull << 30, 0, false},
        {"all 32-bit frames of 8-bit mono", 44100, 8, 1, max, 0, false},
        {"largest even 8-bit mono", 44100, 8, 1, max - 47, 0, true},
        {"one frame more needs a pad byte", 44100, 8, 1, max - 46, 0, false},
        {"markers push it over", 44100, 8, 1, max - 47, 1, false},
        {"zero channels", 44100, 16, 0, 10, 0, false},
        {"sample size 0", 44100, 0, 1, 10, 0, false},
        {"sample size 33", 44100, 33, 1, 10, 0, false},
        {"NaN rate", std::nan(""), 16, 1, 10, 0, false},
        {"zero rate", 0.0, 16, 1, 10, 0, false},
        {"too many markers", 44100, 16, 1, 10, AiffFile::kMaxMarkers + 1, false},
        {"most markers", 44100, 16, 1, 10, AiffFile::kMaxMarkers, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("big.aif");
        auto file = writer<AiffFile>(path, c.rate, c.bits, c.channels);
        file->setNumFrames(c.frames);
        // Copies of one shared marker pointer fill the list; only their number matters here.
        file->setMarkers(MarkerList(c.markers, std::make_shared<AudioMarker>(1, 0, "m")));
        EXPECT_EQ(file->writeHeader(), c.accepted) << file->errorMessage();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // An accepted header leaves exactly dataOffset bytes on disk, and its FORM size field
        // equals formChunkSize.
        if (c.accepted) {
            EXPECT_EQ(static_cast<uint64_t>(st.st_size), file->dataOffset());
            EXPECT_EQ(readBE32(readFileBytes(path).data() + 4), file->formChunkSize());
        } else {
            // The writer truncates the file on open, so a size of 0 proves the refusal came before
            // any byte was written.
            EXPECT_EQ(st.st_size, 0) << "nothing may be written";
            EXPECT_FALSE(file->errorMessage().empty());
        }
    }
}

TEST(AiffFile, SampleRatesSurviveTheExtendedFormat)
{
    TempDir dir;
    for (double rate : {1.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0,
                        384000.0, 44100.5, 1.0e7}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.file("rate.aif");
        ASSERT_TRUE(writeAiff(path, rate, 16, 1, testSignal(10, 1)));
        auto file = AiffFile::initWithContentsOfFile(path);
        ASSERT_TRUE(file);
        // The rate must come back from the 80-bit extended field exactly, not just close,
        // including the fractional 44100.5 and 1e7.
        EXPECT_EQ(file->sampleRate(), rate);
    }
}

TEST(AiffFile, FindsChunksOnlyMovingForward)
{
    // A zero-size chunk, an odd one, then COMM: every step moves past a header.
    TempDir dir;
    const Bytes bytes = AiffBuilder()
                            .chunk("ZERO", Bytes{})
                            .chunk("ODD ", text("abc"))
                            .comm(1, 0, 16, 8000)
                            .ssnd(Bytes{})
                            .bytes();
    auto file = openBytes(dir, bytes);
    ASSERT_TRUE(file);
    // ZERO at 12 is only its 8-byte header, so ODD follows at 20. ODD's 3 data bytes plus a pad
    // byte put COMM at 20 + 8 + 4 = 32.
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("ZERO"), 12), 12u);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("ODD "), 12), 20u);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("COMM"), 12), 32u);
    // A search that starts inside COMM's header, with fewer than 8 bytes left, or past the end of
    // the file finds nothing.
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("COMM"), 33), std::nullopt);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("MARK"), 12), std::nullopt);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("COMM"), bytes.size() - 7), std::nullopt);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("COMM"), bytes.size() + 100), std::nullopt);
}

TEST(AiffFile, LimitsToUnsignedLong)
{
    struct Case {
        int64_t value;
        uint32_t expected;
    };
    // Values above 32 bits clamp to 0xFFFFFFFF, while negative values keep their low 32 bits: -1
    // gives 0xFFFFFFFF and -2 gives 0xFFFFFFFE.
    for (const auto& c : {Case{0, 0}, Case{4054, 4054}, Case{0xFFFFFFFFLL, 0xFFFFFFFFu},
                          Case{0x100000000LL, 0xFFFFFFFFu}, Case{std::numeric_limits<int64_t>::max(), 0xFFFFFFFFu},
                          Case{-1, 0xFFFFFFFFu}, Case{-2, 0xFFFFFFFEu}}) {
        EXPECT_EQ(AiffFile::limitToUnsignedLong(c.value), c.expected) << c.value;
    }
}
