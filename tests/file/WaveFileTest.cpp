/*
 * Checks how WaveFile reads and writes RIFF/WAVE files, either by building file images in memory
 * and opening them, or by writing through WaveFile and comparing the resulting bytes. WaveBuilder
 * appends chunks in call order behind a RIFF header, and openBytes writes its output to a
 * temporary file and opens it. writeWave and writer<WaveFile> write through the class under test,
 * which lays out a JUNK or ds64 slot, fmt, the optional MARK/cue/LIST chunks and then data. The
 * cases cover header layout, sample conversion, markers, INFO tags, refusals with one-line
 * reasons, the switch to RF64, and output read back by ffprobe, ffmpeg and python3 when those
 * tools are present.
 */
#include "file/WaveFile.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AiffTestHelpers.h"
#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "file/AifcFile.h"
#include "file/AudioData.h"
#include "foundation/ByteOrder.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Fixed-width byte vectors filled by writeLE16/writeLE32, used to spell out header fields in the
// order the file stores them.
Bytes le16(uint16_t v) { Bytes b(2); writeLE16(b.data(), v); return b; }
Bytes le32(uint32_t v) { Bytes b(4); writeLE32(b.data(), v); return b; }

// The 16 bytes of a WAVEFORMAT / PCMWAVEFORMAT.
Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
{
    // The fields are tag, channels, rate, byte rate, block align and bits, taking 2+2+4+4+2+2 = 16
    // bytes. The byte rate is derived as rate * blockAlign, so 44100 with a block of 4 gives
    // 176400, as the layout test expects.
    return cat({le16(tag), le16(channels), le32(rate), le32(rate * blockAlign), le16(blockAlign), le16(bits)});
}

// The 40 bytes of a WAVEFORMATEXTENSIBLE with a standard subformat GUID (or a foreign one).
Bytes fmtExtensible(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits, uint16_t validBits,
                    uint32_t subformat = 1, bool standardGuid = true)
{
    // The filler of twelve 0x42 bytes gives a subformat the reader must reject; the refusal case
    // for it looks for "subformat" in the error.
    const Bytes suffix = standardGuid ? Bytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}
                                      : Bytes(12, 0x42);
    // The 16-byte base with tag 0xFFFE is followed by cbSize 22, the valid bits, a fixed channel
    // mask of 3 whatever the channel count, the subformat as a 32-bit number and the 12-byte
    // suffix: 16+2+2+4+4+12 = 40 bytes.
    return cat({fmtBody(0xFFFE, channels, rate, blockAlign, bits), le16(22), le16(validBits), le32(3), le32(subformat),
                suffix});
}

// Chunks are appended in order; the RIFF size is computed unless overridden.
class WaveBuilder {
public:
    // Other container or form types (RIFX, RF64, AVI) are passed to drive the reader into its
    // refusal paths.
    explicit WaveBuilder(std::string container = "RIFF", std::string formType = "WAVE")
        : mContainer(std::move(container)), mFormType(std::move(formType)) {}

    // The size field counts only the data. The pad byte is added only for odd sizes, so "odd"
    // becomes 8+3+1 = 12 bytes, and pad=false leaves an odd chunk unpadded to test tolerant
    // reading.
    WaveBuilder& chunk(const std::string& id, const Bytes& data, bool pad = true)
    {
        return rawChunk(id, static_cast<uint32_t>(data.size()), data, pad && (data.size() & 1));
    }
    // A chunk whose size field says `size`, whatever the data.
    WaveBuilder& rawChunk(const std::string& id, uint32_t size, const Bytes& data, bool padByte = false)
    {
        // The size field is taken from `size`, not from the data, so a chunk can claim more bytes
        // than follow it (1000, 0xFFFFFFFF) or fewer.
        append(cat({text(id), le32(size), data}));
        // The pad byte follows the chunk and is not counted in its size field.
        if (padByte) mBody.push_back(0);
        return *this;
    }
    // The block align is channels times whole bytes per sample, so 24-bit stereo gives 2 * 3 = 6
    // and 12 bits round up to 2 bytes.
    WaveBuilder& fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1)
    {
        const auto align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
        return chunk("fmt ", fmtBody(tag, channels, rate, align, bits));
    }
    WaveBuilder& data(const Bytes& samples, bool pad = true) { return chunk("data", samples, pad); }
    // Cue points of (id, dwPosition, dwSampleOffset).
    WaveBuilder& cue(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& points)
    {
        // The body is a 32-bit count followed by one 24-byte entry per point: id, dwPosition,
        // "data", two zero offsets and dwSampleOffset. Two points give 4 + 48 = 52 bytes.
        Bytes body = le32(static_cast<uint32_t>(points.size()));
        for (const auto& [id, position, sampleOffset] : points)
            body = cat({body, le32(id), le32(position), text("data"), le32(0), le32(0), le32(sampleOffset)});
        return chunk("cue ", body);
    }
    // A list of 'labl' entries (cue id, text bytes as stored), under `listID`.
    WaveBuilder& labels(const std::vector<std::pair<uint32_t, std::string>>& entries, const std::string& listID = "LIST",
                        const std::string& type = "adtl")
    {
        // Each labl entry holds the cue id, the text and a NUL. "In" gives 4+2+1 = 7 bytes, so a
        // pad byte follows; "two" gives 8 bytes and none does.
        Bytes body = text(type);
        for (const auto& [id, name] : entries) {
            const Bytes data = cat({le32(id), text(name), Bytes{0}});
            body = cat({body, text("labl"), le32(static_cast<uint32_t>(data.size())), data});
            if (data.size() & 1) body.push_back(0);
        }
        return chunk(listID, body);
    }
    // Our own marker chunk: (id, position, name bytes as stored).
    WaveBuilder& mark(const std::vector<std::tuple<int16_t, uint32_t, std::string>>& markers)
    {
        // The body is a 16-bit count followed by entries of a 16-bit id, a 32-bit position, a
        // length byte and the name. A pad byte is added when the length byte plus the name is odd,
        // so "In" takes 2+4+1+2+1 = 10 bytes and an empty name takes 2+4+1+1 = 8 bytes.
        Bytes body = le16(static_cast<uint16_t>(markers.size()));
        for (const auto& [id, position, name] : markers) {
            body = cat({body, le16(static_cast<uint16_t>(id)), le32(position), Bytes{static_cast<uint8_t>(name.size())},
                        text(name)});
            if ((name.size() & 1) == 0) body.push_back(0);
        }
        return chunk("MARK", body);
    }
    // Overrides the computed RIFF size so that a header can give a wrong size.
    WaveBuilder& riffSize(uint32_t size) { mRiffSize = size; return *this; }
    void append(const Bytes& b) { mBody.insert(mBody.end(), b.begin(), b.end()); }

    Bytes bytes() const
    {
        // By default the size is everything after the 8-byte RIFF header: the 4-byte form type
        // plus the appended chunks.
        const uint32_t size = mRiffSize.value_or(static_cast<uint32_t>(4 + mBody.size()));
        return cat({text(mContainer), le32(size), text(mFormType), mBody});
    }

private:
    // Written as the first four bytes of the image.
    std::string mContainer;
    // Written right after the size field.
    std::string mFormType;
    // Chunks in the order they were added, pad bytes included.
    Bytes mBody;
    // Empty means the size is computed in bytes().
    std::optional<uint32_t> mRiffSize;
};

// Each value becomes two little-endian bytes, so -32768 gives {0x00, 0x80} and 16384 gives {0x00,
// 0x40}.
Bytes samples16(std::initializer_list<int16_t> values)
{
    Bytes out;
    for (int16_t v : values) out = cat({out, le16(static_cast<uint16_t>(v))});
    return out;
}

// The float's bit pattern is copied out with memcpy and stored as a little-endian 32-bit word.
Bytes floats32(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        out = cat({out, le32(u)});
    }
    return out;
}

Bytes floats64(std::initializer_list<double> values)
{
    Bytes out;
    for (double v : values) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        // The low word is written before the high word, giving the 8-byte little-endian form of
        // the double.
        out = cat({out, le32(static_cast<uint32_t>(u)), le32(static_cast<uint32_t>(u >> 32))});
    }
    return out;
}

// Every call overwrites the same in.wav, so each case replaces the previous file. A null result
// means the open failed, and `error` then receives the reason.
std::shared_ptr<WaveFile> openBytes(const TempDir& dir, const Bytes& bytes, std::string* error = nullptr)
{
    const std::string path = dir.file("in.wav");
    writeFileBytes(path, bytes);
    return WaveFile::initWithContentsOfFile(path, error);
}


// Thin wrapper that writes the whole file at once through the shared writeWholeFile helper,
// markers included.
bool writeWave(const std::string& path, double rate, int32_t bits, int32_t channels, const std::vector<float>& interleaved,
               const MarkerList& markers = {}, std::string* error = nullptr)
{
    return writeWholeFile<WaveFile>(path, rate, bits, channels, interleaved, markers, error);
}

// The position and name a marker is expected to read back as. The defaulted == lets EXPECT_EQ
// compare whole vectors of them.
struct MarkerExpectation {
    int64_t position;
    std::string name;
    bool operator==(const MarkerExpectation&) const = default;
};

// Lets gtest print mismatching markers as position and quoted name.
std::ostream& operator<<(std::ostream& os, const MarkerExpectation& m) { return os << m.position << " '" << m.name << "'"; }

std::vector<MarkerExpectation> describe(const MarkerList& markers)
{
    std::vector<MarkerExpectation> out;
    // Idents are left out here and checked separately. nameOrEmpty makes an unnamed marker compare
    // equal to "".
    for (const auto& m : markers) out.push_back({m->position(), m->nameOrEmpty()});
    return out;
}

} // namespace

TEST(WaveFile, WritesTheHeaderLayoutByteForByte)
{
    TempDir dir;
    const std::string path = dir.file("layout.wav");
    // 2000 interleaved floats in stereo are 1000 frames of 4 bytes, which is 4000 bytes of data.
    ASSERT_TRUE(writeWave(path, 44100.0, 16, 2, std::vector<float>(2000, 0.0f)));
    const Bytes bytes = readFileBytes(path);
    // A JUNK chunk keeps the place of the ds64 chunk the file would need past 4 GiB.
    ASSERT_EQ(bytes.size(), 4080u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 80),
              cat({text("RIFF"), le32(4072), text("WAVEJUNK"), le32(28), Bytes(28, 0), text("fmt "), le32(16), le16(1),
                   le16(2), le32(44100), le32(176400), le16(4), le16(16), text("data"), le32(4000)}));

    auto file = WaveFile::initWithContentsOfFile(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isRf64());
    EXPECT_EQ(file->dataOffset(), 80u);
    EXPECT_EQ(file->numFrames(), 1000u);
    // The RIFF header starts the file, so the container chunk is found at offset 0.
    EXPECT_EQ(file->offsetToContainerChunk(), 0u);
    EXPECT_EQ(file->typeName(), "Wave Audio");
    EXPECT_TRUE(file->canSaveMarkers());
    EXPECT_TRUE(file->markers().empty());
}

TEST(WaveFile, WritesOurMarkerChunkThenCuePointsAndLabelsBeforeTheData)
{
    TempDir dir;
    const std::string path = dir.file("marker.wav");
    auto file = writer<WaveFile>(path, 44100.0, 16, 2);
    // The second marker has no name: it still gets a MARK entry and a cue point, but no labl
    // entry.
    file->setMarkers(makeMarkers({{300, "In"}, {700, ""}}));
    EXPECT_EQ(file->markerChunkSize(), 28u);   // 10 + (7 + 2 + pad) + (7 + 0 + pad)
    EXPECT_EQ(file->cueChunkSize(), 60u);      // 12 + 2 * 24
    EXPECT_EQ(file->labelListChunkSize(), 28u);   // only the named marker is labelled
    // The frame count must be set before writeHeader, which fills in the data size: 1000 frames *
    // 4 bytes = 4000.
    file->setNumFrames(1000);
    ASSERT_TRUE(file->writeHeader()) << file->errorMessage();
    // The three marker chunks sit between fmt and data, moving the data from 80 to 196.
    EXPECT_EQ(file->dataOffset(), 80u + 28 + 60 + 28);
    ASSERT_TRUE(file->writeFloatData(std::vector<float>(2000, 0.0f).data(), 2000, 0));
    ASSERT_TRUE(file->finalizeWriting());

    const Bytes bytes = readFileBytes(path);
    ASSERT_EQ(bytes.size(), 80u + 28 + 60 + 28 + 4000);
    // The RIFF size field must equal the finished file size minus its 8-byte header.
    EXPECT_EQ(readLE32(&bytes[4]), bytes.size() - 8);
    // The fmt chunk stays where it is without markers.
    EXPECT_EQ(Bytes(bytes.begin() + 48, bytes.begin() + 72),
              cat({text("fmt "), le32(16), le16(1), le16(2), le32(44100), le32(176400), le16(4), le16(16)}));
    const Bytes expected = cat({
        // Ours at 72: ids from 0 in list order, Pascal names padded to even.
        text("MARK"), le32(20), le16(2), le16(0), le32(300), Bytes{2, 'I', 'n', 0}, le16(1), le32(700), Bytes{0, 0},
        // The standard cue points: ids from 1, dwPosition = dwSampleOffset = the frame.
        text("cue "), le32(52), le32(2), le32(1), le32(300), text("data"), le32(0), le32(0), le32(300), le32(2), le32(700),
        text("data"), le32(0), le32(0), le32(700),
        // Their labels: "In" and its zero, padded to even.
        text("LIST"), le32(20), text("adtl"), text("labl"), le32(7), le32(1), text("In"), Bytes{0, 0},
        text("data"), le32(4000)});
    // The comparison starts at 72, right after fmt, and runs through the data chunk header.
    EXPECT_EQ(Bytes(bytes.begin() + 72, bytes.begin() + 72 + static_cast<long>(expected.size())), expected);
}

TEST(WaveFile, RoundsTheSampleRate)
{
    struct Case {
        double rate;
        uint32_t stored;
    };
    TempDir dir;
    // The stored rate is rounded half up: 22050.5 becomes 22051 and 0.5 becomes 1 rather than 0.
    for (const auto& c : {Case{22050.4, 22050}, Case{22050.5, 22051}, Case{44100.0, 44100}, Case{8000.49, 8000},
                          Case{0.5, 1}, Case{384000.0, 384000}}) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir.file("rate.wav");
        ASSERT_TRUE(writeWave(path, c.rate, 24, 2, testSignal(10, 2)));
        const Bytes bytes = readFileBytes(path);
        // Offset 60 is the rate field (12 RIFF + 36 JUNK + 8 fmt header + 2 tag + 2 channels), and
        // the byte rate follows at 64. It is rate * 6 for 24-bit stereo.
        EXPECT_EQ(readLE32(&bytes[60]), c.stored);
        EXPECT_EQ(readLE32(&bytes[64]), c.stored * 6);
        auto file = WaveFile::initWithContentsOfFile(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sampleRate(), static_cast<double>(c.stored));
    }
}

TEST(WaveFile, ConvertsSampleBytesInBothDirections)
{
    // Stored (little-endian, 8-bit unsigned) bytes <-> floats, for single mono samples.
    struct Case {
        int32_t bits;
        Bytes stored;
        float value;
        bool writes;   // writing `value` gives `stored`
    };
    // The scaling is not symmetric. When reading, 8- and 16-bit samples are divided by 127 and
    // 32767, so the most negative value reads below -1. When writing, -1.0 becomes 0x8001 in 16
    // bits. For 24 and 32 bits the divisor is 2^23 or 2^31, so 0x400000 reads as 0.5, -1.0 writes
    // the most negative value, and 1.0 is clipped to the largest one.
    const Case cases[] = {
        {8, {0x80}, 0.0f, true},
        {8, {0xFF}, 1.0f, true},
        {8, {0x00}, -128.0f / 127.0f, false},
        {8, {0x81}, 1.0f / 127.0f, false},
        {16, {0xFF, 0x7F}, 1.0f, true},
        {16, {0x00, 0x80}, -32768.0f / 32767.0f, false},
        {16, {0x01, 0x80}, -1.0f, true},
        {16, {0x00, 0x00}, 0.0f, true},
        {24, {0x00, 0x00, 0x80}, -1.0f, true},
        {24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f, false},
        {24, {0xFF, 0xFF, 0x7F}, 1.0f, true},
        {24, {0x00, 0x00, 0x40}, 0.5f, true},
        {32, {0x00, 0x00, 0x00, 0x80}, -1.0f, true},
        {32, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f, true},
        {32, {0x01, 0x00, 0x00, 0x00}, 1.0f / 2147483648.0f, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, value " + std::to_string(c.value));
        // A mono file holding exactly one stored sample, so channels[0][0] is that sample.
        auto file = openBytes(dir, WaveBuilder().fmt(1, 8000, static_cast<uint16_t>(c.bits)).data(c.stored).bytes());
        ASSERT_TRUE(file);
        ASSERT_EQ(file->numFrames(), 1u);
        const auto channels = readAllChannels(*file);
        if (c.writes) {
            const std::string path = dir.file("out.wav");
            ASSERT_TRUE(writeWave(path, 8000, c.bits, 1, {c.value}));
            const Bytes bytes = readFileBytes(path);
            // Written files always put the data at 80, so the sample's bytes start there.
            EXPECT_EQ(Bytes(bytes.begin() + 80, bytes.begin() + 80 + static_cast<long>(c.stored.size())), c.stored);
        } else {
            EXPECT_EQ(channels[0][0], c.value);
        }
    }
}

TEST(WaveFile, MarkersRoundTripThroughOurChunkAndThroughTheCuePoints)
{
    struct Case {
        std::string name;
        std::string readBack;   // both ways: our chunk's Mac OS Roman name, completed from the label
    };
    // Names that Mac OS Roman cannot hold, or that are longer than 255 bytes, still read back
    // whole because the label holds them. Malformed UTF-8 comes back with '?' for each bad byte.
    const Case cases[] = {
        {"a", "a"},
        {"bc", "bc"},
        {"", ""},
        {"Café – “Intro” ©", "Café – “Intro” ©"},
        {"Ton ♪ 日本", "Ton ♪ 日本"},                              // not in Mac OS Roman: the label has it
        {std::string(300, 'x'), std::string(300, 'x')},            // past 255 bytes: likewise
        {std::string(20, 'x') + std::string(4, '\xC3'), std::string(20, 'x') + "????"},   // malformed UTF-8
    };
    MarkerList markers;
    // All markers are given ident 7 here; the reader's idents are checked separately below.
    for (size_t i = 0; i < std::size(cases); ++i)
        markers.push_back(std::make_shared<AudioMarker>(7, static_cast<int64_t>(i * 10), cases[i].name));
    // A negative position is clamped to frame 0, and a missing name reads back as "".
    markers.push_back(std::make_shared<AudioMarker>(9, -5, std::nullopt));   // clamped to frame 0
    // 2^33 does not fit the 32-bit fields and is clamped to 0xFFFFFFFF.
    markers.push_back(std::make_shared<AudioMarker>(9, 1LL << 33, "far"));   // clamped to 32 bits

    TempDir dir;
    const std::string path = dir.file("markers.wav");
    ASSERT_TRUE(writeWave(path, 44100.0, 16, 1, testSignal(100, 1), markers));
    std::vector<MarkerExpectation> expected;
    for (size_t i = 0; i < std::size(cases); ++i) expected.push_back({static_cast<int64_t>(i * 10), cases[i].readBack});
    expected.push_back({0, ""});
    expected.push_back({0xFFFFFFFFLL, "far"});

    auto file = WaveFile::initWithContentsOfFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(describe(file->markers()), expected);
    // Markers read from our chunk get idents numbered from 0 in list order, not the idents they
    // were written with.
    for (size_t i = 0; i < file->markers().size(); ++i) EXPECT_EQ(file->markers()[i]->ident(), static_cast<int32_t>(i));
    EXPECT_EQ(readAllChannels(*file)[0].size(), 100u);

    // Without our chunk (as another program that drops unknown chunks leaves the
    // file), the cue points and labels alone give the same markers, ids from 1.
    Bytes bytes = readFileBytes(path);
    // Our chunk comes right after fmt, which ends at 72.
    ASSERT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 76), "MARK");
    // Renaming the chunk to JUNK makes the reader skip it, so only the cue points and labels are
    // left to give the markers.
    std::memcpy(&bytes[72], "JUNK", 4);
    expected[6].name = std::string(20, 'x') + "\u221A\u221A\u221A\u221A";   // the label's bytes, read as Mac OS Roman
    auto withoutOurs = openBytes(dir, bytes);
    ASSERT_TRUE(withoutOurs);
    EXPECT_EQ(describe(withoutOurs->markers()), expected);
    for (size_t i = 0; i < withoutOurs->markers().size(); ++i)
        EXPECT_EQ(withoutOurs->markers()[i]->ident(), static_cast<int32_t>(i + 1));
}

TEST(WaveFile, ReadsHandMadeFiles)
{
    const Bytes frames16 = samples16({32767, -32768, 0, 16384});
    const std::vector<MarkerExpectation> none;
    struct Case {
        const char* name;
        Bytes file;
        int32_t channels;
        int32_t bits;       // sampleSizeInBits()
        int32_t validBits;
        uint64_t frames;
        Bytes canonical;    // every sample as readDataAtOffset() gives it
        std::vector<MarkerExpectation> markers;
        // Expected samplesInLowBits(): true when the valid bits sit in the low end of each
        // container.
        bool lowBits = false;
    };
    // frames16 rendered big-endian: 32767 becomes 7F FF, -32768 becomes 80 00, and 16384 becomes
    // 40 00.
    const Bytes canonical16 = {0x7F, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x40, 0x00};
    // In canonical form, 8-bit unsigned samples lose their 0x80 offset (0xFF becomes 0x7F), and
    // each larger sample is byte-reversed. 12 valid bits in the low bits move up by 4, so 0x07FF
    // becomes 0x7FF0. Values that fit neither layout, such as 0x37F5, are kept as whole 16-bit
    // containers. Float samples are scaled to 32 bits and clipped: 2.0 becomes 7FFFFFFF, -3.0
    // becomes 80000000, NaN becomes 0, and 0.5 becomes 0x40000000.
    const Case cases[] = {
        {"16-bit mono", WaveBuilder().fmt(1, 8000, 16).data(frames16).bytes(), 1, 16, 16, 4, canonical16, none},
        {"8-bit unsigned", WaveBuilder().fmt(1, 8000, 8).data({0x80, 0xFF, 0x00}).bytes(), 1, 8, 8, 3,
         {0x00, 0x7F, 0x80}, none},
        {"24-bit stereo", WaveBuilder().fmt(2, 8000, 24).data({1, 2, 3, 4, 5, 6}).bytes(), 2, 24, 24, 1,
         {3, 2, 1, 6, 5, 4}, none},
        {"32-bit", WaveBuilder().fmt(1, 8000, 32).data({1, 2, 3, 0x84}).bytes(), 1, 32, 32, 1, {0x84, 3, 2, 1}, none},
        {"fmt after data, chunks of odd size between",
         WaveBuilder().chunk("JUNK", text("odd")).data(frames16).chunk("odd ", text("x")).fmt(1, 8000, 16).bytes(),
         1, 16, 16, 4, canonical16, none},
        {"odd chunk without its pad byte before the data",
         WaveBuilder().fmt(1, 8000, 16).chunk("bext", text("odd"), false).data(frames16).bytes(), 1, 16, 16, 4,
         canonical16, none},
        {"odd data at the end without its pad byte", WaveBuilder().fmt(1, 8000, 8).data({0x80, 0x81, 0x7F}, false).bytes(),
         1, 8, 8, 3, {0x00, 0x01, 0xFF}, none},
        {"data size 0xFFFFFFFF: to the end, whole frames",
         WaveBuilder().fmt(2, 8000, 16).rawChunk("data", 0xFFFFFFFF, cat({frames16, Bytes{9, 9}})).bytes(), 2, 16, 16,
         2, canonical16, none},
        {"data size past the end of the file", WaveBuilder().fmt(1, 8000, 16).rawChunk("data", 1000, frames16).bytes(),
         1, 16, 16, 4, canonical16, none},
        {"no data chunk", WaveBuilder().fmt(1, 8000, 16).bytes(), 1, 16, 16, 0, {}, none},
        {"lying RIFF size", WaveBuilder().fmt(1, 8000, 16).data(frames16).riffSize(7).bytes(), 1, 16, 16, 4,
         canonical16, none},
        {"fmt of 18 bytes", WaveBuilder().chunk("fmt ", cat({fmtBody(1, 1, 8000, 2, 16), le16(0)})).data(frames16).bytes(),
         1, 16, 16, 4, canonical16, none},
        {"extensible 16-bit", WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 2, 16, 16)).data(frames16).bytes(), 1,
         16, 16, 4, canonical16, none},
        {"extensible, 12 valid bits left-justified in 16",
         WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 2, 16, 12)).data(samples16({0x7FF0, -32768, 0x0010})).bytes(),
         1, 12, 12, 3, {0x7F, 0xF0, 0x80, 0x00, 0x00, 0x10}, none},
        {"extensible, 12 valid bits in the low bits of 16",
         WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 2, 16, 12)).data(samples16({0x07FF, -2048, 0x0001, 0x0800})).bytes(),
         1, 12, 12, 4, {0x7F, 0xF0, 0x80, 0x00, 0x00, 0x10, 0x80, 0x00}, none, true},
        {"extensible, 12 valid bits, neither kind: whole containers",
         WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 2, 16, 12)).data(samples16({0x37F5, -2917})).bytes(),
         1, 12, 12, 2, {0x37, 0xF5, 0xF4, 0x9B}, none},
        // 24 valid bits in the low three bytes of 4 (top byte clear): -96, 23052, 8388607, -8360672.
        {"extensible, 24 valid bits in the low bytes of 32",
         WaveBuilder().chunk("fmt ", fmtExtensible(2, 48000, 8, 32, 24))
             .data({0xA0, 0xFF, 0xFF, 0x00, 0x0C, 0x5A, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x20, 0x6D, 0x80, 0x00}).bytes(),
         2, 32, 24, 2,
         {0xFF, 0xFF, 0xA0, 0x00, 0x00, 0x5A, 0x0C, 0x00, 0x7F, 0xFF, 0xFF, 0x00, 0x80, 0x6D, 0x20, 0x00}, none, true},
        {"PCM, 24 bits in blocks of 4 bytes a sample, low bytes",
         WaveBuilder().chunk("fmt ", fmtBody(1, 1, 48000, 4, 24)).data({0xA0, 0xFF, 0xFF, 0x00, 0x0C, 0x5A, 0x00, 0x00}).bytes(),
         1, 32, 24, 2, {0xFF, 0xFF, 0xA0, 0x00, 0x00, 0x5A, 0x0C, 0x00}, none, true},
        {"extensible, 24 valid bits left-justified in 32",
         WaveBuilder().chunk("fmt ", fmtExtensible(1, 48000, 4, 32, 24)).data({0x00, 0xA0, 0xFF, 0xFF, 0x00, 0x0C, 0x5A, 0x00}).bytes(),
         1, 32, 24, 2, {0xFF, 0xFF, 0xA0, 0x00, 0x00, 0x5A, 0x0C, 0x00}, none},
        {"extensible, 16 valid bits sign-extended in the low bytes of 24",
         WaveBuilder().chunk("fmt ", fmtExtensible(1, 48000, 3, 24, 16)).data({0x01, 0x80, 0xFF, 0xFF, 0x7F, 0x00}).bytes(),
         1, 24, 16, 2, {0x80, 0x01, 0x00, 0x7F, 0xFF, 0x00}, none, true},
        {"IEEE float, clipped to the 32-bit range",
         WaveBuilder().fmt(1, 8000, 32, 3).data(floats32({0.5f, -1.0f, 2.0f, NAN, -3.0f, 0.25f})).bytes(), 1, 32, 32, 6,
         {0x40, 0, 0, 0, 0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x20, 0, 0, 0}, none},
        {"extensible IEEE float", WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 4, 32, 32, 3)).data(floats32({-0.5f})).bytes(),
         1, 32, 32, 1, {0xC0, 0, 0, 0}, none},
        {"cue points named by labels",
         WaveBuilder().fmt(1, 8000, 16).data(frames16).cue({{1, 0, 2}, {2, 3, 3}, {5, 0, 0}})
             .labels({{2, "two"}, {1, "one"}, {2, "dup"}, {9, "nobody"}}).bytes(),
         1, 16, 16, 4, canonical16, {{2, "one"}, {3, "two"}, {0, ""}}},
        {"labels in a lower-case list, position from the sample offset",
         WaveBuilder().fmt(1, 8000, 16).data(frames16).labels({{1, "01"}, {2, "02"}}, "list").cue({{1, 0, 29616}, {2, 0, 74592}}).bytes(),
         1, 16, 16, 4, canonical16, {{29616, "01"}, {74592, "02"}}},
        {"label in Mac OS Roman, an INFO list ignored",
         WaveBuilder().fmt(1, 8000, 16).data(frames16).labels({{1, "info"}}, "LIST", "INFO").cue({{1, 0, 1}})
             .labels({{1, "Caf\x8E"}}).bytes(),
         1, 16, 16, 4, canonical16, {{1, "Café"}}},
        {"label in UTF-8", WaveBuilder().fmt(1, 8000, 16).data(frames16).cue({{1, 0, 3}}).labels({{1, "abcäöüß"}}).bytes(),
         1, 16, 16, 4, canonical16, {{3, "abcäöüß"}}},
        {"cue count larger than the chunk",
         WaveBuilder().fmt(1, 8000, 16).data(frames16)
             .chunk("cue ", cat({le32(1000), le32(1), le32(0), text("data"), le32(0), le32(0), le32(2)})).bytes(),
         1, 16, 16, 4, canonical16, {{2, ""}}},
        {"label size past the end of its list",
         WaveBuilder().fmt(1, 8000, 16).data(frames16).cue({{1, 0, 1}})
             .chunk("LIST", cat({text("adtl"), text("labl"), le32(5000), le32(1), text("cut")})).bytes(),
         1, 16, 16, 4, canonical16, {{1, "cut"}}},
        {"our chunk wins over cue points",
         WaveBuilder().fmt(1, 8000, 16).mark({{0, 1, "ours"}, {1, 3, "Caf\x8E"}}).data(frames16).cue({{1, 0, 2}})
             .labels({{1, "theirs"}}).bytes(),
         1, 16, 16, 4, canonical16, {{1, "ours"}, {3, "Café"}}},
        {"our chunk with a count larger than its entries",
         WaveBuilder().fmt(1, 8000, 16).data(frames16).chunk("MARK", cat({le16(40), le16(0), le32(2), Bytes{1, 'a'}})).bytes(),
         1, 16, 16, 4, canonical16, {{2, "a"}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto file = openBytes(dir, c.file, &error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->numChannels(), c.channels);
        EXPECT_EQ(file->sampleSizeInBits(), c.bits);
        EXPECT_EQ(file->validBitsPerSample(), c.validBits);
        EXPECT_EQ(file->numFrames(), c.frames);
        EXPECT_EQ(file->samplesInLowBits(), c.lowBits);
        // readAllSampleBytes collects every sample of the file in the canonical big-endian form
        // listed for each case.
        EXPECT_EQ(readAllSampleBytes(*file), c.canonical);
        // In the cue-point case each cue takes the first label with its id ("two" rather than
        // "dup"), and its position comes from dwSampleOffset. A cue without a label gets "", and a
        // label without a cue is dropped. A MARK chunk takes precedence over the cue points and
        // labels.
        EXPECT_EQ(describe(file->markers()), c.markers);
        // The data range must stay inside the file even when the data size field says 0xFFFFFFFF
        // or 1000.
        EXPECT_LE(file->dataOffset() + file->soundDataLength(), c.file.size());
    }
}

// A LIST/INFO chunk of (id, text) entries, each text ended by a NUL and padded.
Bytes infoList(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Each value is followed by a NUL, and a pad byte is added when that makes the length odd: "3"
    // plus its NUL is 2 bytes, "take" plus its NUL is 5 and gets padded.
    Bytes body = text("INFO");
    for (const auto& [id, value] : entries) {
        const Bytes data = cat({text(value), Bytes{0}});
        body = cat({body, text(id), le32(static_cast<uint32_t>(data.size())), data});
        if (data.size() & 1) body.push_back(0);
    }
    return body;
}

TEST(WaveFile, ReadsTheTagsOfItsInfoList)
{
    using Tags = FileTags;
    const Bytes frames = samples16({1, 2});
    struct Case {
        const char* name;
        Bytes file;
        Tags tags;
    };
    // Tags come out in a fixed order whatever the file's order. ISFT is not read, IPRT serves as
    // the track, bytes that are not valid UTF-8 read as Latin-1 ("Caf\xE9" gives "Café"), and
    // empty texts are left out.
    const Case cases[] = {
        {"all six, in our order whatever the file's",
         WaveBuilder().fmt(1, 8000, 16).data(frames)
             .chunk("LIST", infoList({{"ITRK", "3"}, {"ICMT", "take"}, {"ICRD", "2024"}, {"IPRD", "Songs"},
                                      {"IART", "Ann"}, {"INAM", "Title"}, {"ISFT", "Lavf"}}))
             .bytes(),
         {{"title", "Title"}, {"artist", "Ann"}, {"album", "Songs"}, {"date", "2024"}, {"comment", "take"}, {"track", "3"}}},
        {"Latin-1 and UTF-8; IPRT for the track; empty texts left out",
         WaveBuilder().fmt(1, 8000, 16).chunk("LIST", infoList({{"INAM", "Caf\xE9"}, {"IART", "J\xC3\xBCrgen"},
                                                                {"IPRT", "7"}, {"ICMT", ""}}))
             .data(frames).bytes(),
         {{"title", "Café"}, {"artist", "Jürgen"}, {"track", "7"}}},
        {"an entry whose size runs past the list keeps what is there",
         WaveBuilder().fmt(1, 8000, 16).data(frames)
             .chunk("LIST", cat({text("INFO"), text("INAM"), le32(4), text("abc"), Bytes{0}, text("IART"), le32(9000), text("cut")}))
             .bytes(),
         {{"title", "abc"}, {"artist", "cut"}}},
        {"an adtl list holds no tags", WaveBuilder().fmt(1, 8000, 16).data(frames).labels({{1, "INAM"}}).bytes(), {}},
        {"none", WaveBuilder().fmt(1, 8000, 16).data(frames).bytes(), {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto file = openBytes(dir, c.file, &error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->tags(), c.tags);
        // Two frames must still be found whether the INFO list comes before or after the data.
        EXPECT_EQ(file->numFrames(), 2u);
    }
}

TEST(WaveFile, ReadsWholeSamplesWhateverTheOffset)
{
    TempDir dir;
    // Two 24-bit stereo frames give 12 data bytes, followed by a trailing LIST chunk that the
    // reads must not reach.
    auto file = openBytes(dir, WaveBuilder().fmt(2, 8000, 24).data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).chunk("LIST", text("INFOtail")).bytes());
    ASSERT_TRUE(file);
    const uint64_t data = file->dataOffset();
    // The data starts after 12 bytes of RIFF, 24 of fmt and 8 of data header: 44.
    ASSERT_EQ(data, 44u);
    // The length is clamped to the data's end, and each 3-byte sample is reversed into big-endian
    // order.
    EXPECT_EQ(file->readDataAtOffset(data, 100), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));   // stops at the data's end
    EXPECT_EQ(file->readDataAtOffset(data + 3, 6), (Bytes{6, 5, 4, 9, 8, 7}));
    // Offset data+4 falls inside the second sample: its remaining bytes 5 and 6 are left in file
    // order, then the next whole sample is reversed.
    EXPECT_EQ(file->readDataAtOffset(data + 4, 5), (Bytes{5, 6, 9, 8, 7}));      // a part sample is left as it is
    // Two bytes before the data are the top bytes of the data size field (12), which are both
    // zero. They are returned unchanged.
    EXPECT_EQ(file->readDataAtOffset(data - 2, 5), (Bytes{0, 0, 3, 2, 1}));   // header bytes as they are
    EXPECT_EQ(file->readDataAtOffset(data + 12, 10), Bytes{});
}

TEST(WaveFile, RefusesWhatItCannotRead)
{
    const Bytes data = samples16({1, 2});
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;   // part of the one-line reason
    };
    // Among the cases: "block align too small" gives 24 bits only 2 bytes, and "does not hold 2
    // channels" has a block of 3 that cannot split into two equal samples.
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"too short", cat({text("RIFF"), le32(4), text("WAV")}), "too short"},
        {"not RIFF", cat({text("FORM"), le32(4), text("AIFF")}), "not a WAVE file"},
        {"not WAVE", WaveBuilder("RIFF", "AVI ").fmt(1, 8000, 16).data(data).bytes(), "form type 'AVI '"},
        {"big-endian RIFX", WaveBuilder("RIFX").fmt(1, 8000, 16).data(data).bytes(), "RIFX"},
        {"RF64 without ds64", WaveBuilder("RF64").fmt(1, 8000, 16).data(data).bytes(), "no ds64 chunk"},
        {"RF64 with a short ds64", WaveBuilder("RF64").chunk("ds64", Bytes(16, 0)).fmt(1, 8000, 16).data(data).bytes(),
         "ds64 chunk is too short"},
        {"ds64 cut off by the end", cat({text("RF64"), le32(0xFFFFFFFF), text("WAVEds64"), le32(28), Bytes(10, 0)}),
         "ds64 chunk is too short"},
        {"no fmt", WaveBuilder().data(data).bytes(), "no fmt chunk"},
        {"fmt too short", WaveBuilder().chunk("fmt ", Bytes(14, 1)).data(data).bytes(), "fmt chunk is too short"},
        {"fmt cut off", WaveBuilder().rawChunk("fmt ", 16, Bytes(6, 1)).bytes(), "cut off"},
        {"IMA ADPCM", WaveBuilder().chunk("fmt ", fmtBody(0x11, 1, 8000, 256, 4)).data(data).bytes(),
         "compressed WAVE (format 0x0011) is not supported"},
        {"MPEG", WaveBuilder().chunk("fmt ", fmtBody(0x55, 2, 44100, 1, 0)).data(data).bytes(), "format 0x0055"},
        {"extensible A-law", WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 1, 8, 8, 6)).data(data).bytes(),
         "format 0x0006"},
        {"extensible, foreign GUID", WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 2, 16, 16, 1, false)).data(data).bytes(),
         "subformat"},
        {"extensible too short", WaveBuilder().chunk("fmt ", cat({fmtBody(0xFFFE, 1, 8000, 2, 16), le16(0)})).data(data).bytes(),
         "extensible fmt chunk is too short"},
        {"16-bit float", WaveBuilder().fmt(1, 8000, 16, 3).data(Bytes(16, 0)).bytes(), "floating-point WAVE of 16 bits"},
        {"64-bit float in 4-byte blocks", WaveBuilder().chunk("fmt ", fmtBody(3, 1, 8000, 4, 64)).data(Bytes(16, 0)).bytes(),
         "floating-point WAVE of 64 bits"},
        {"no channels", WaveBuilder().chunk("fmt ", fmtBody(1, 0, 44100, 4, 16)).data(data).bytes(), "channel count 0"},
        {"rate 0", WaveBuilder().fmt(1, 0, 16).data(data).bytes(), "sample rate 0"},
        {"rate past 10 MHz", WaveBuilder().fmt(1, 0x80000000u, 16).data(data).bytes(), "sample rate 2147483648 Hz"},
        {"block align 0", WaveBuilder().chunk("fmt ", fmtBody(1, 1, 8000, 0, 16)).data(data).bytes(), "block align 0"},
        {"block align not a multiple of the channels", WaveBuilder().chunk("fmt ", fmtBody(1, 2, 8000, 3, 8)).data(data).bytes(),
         "does not hold 2 channels"},
        {"block align too small", WaveBuilder().chunk("fmt ", fmtBody(1, 1, 8000, 2, 24)).data(data).bytes(), "too small"},
        {"0 bits", WaveBuilder().chunk("fmt ", fmtBody(1, 1, 8000, 2, 0)).data(data).bytes(), "sample size of 0 bits"},
        {"33 bits", WaveBuilder().chunk("fmt ", fmtBody(1, 1, 8000, 5, 33)).data(data).bytes(), "sample size of 33 bits"},
        {"8-byte integer containers", WaveBuilder().chunk("fmt ", fmtBody(1, 1, 8000, 8, 32)).data(data).bytes(),
         "samples of 8 bytes"},
        {"valid bits above the sample size", WaveBuilder().chunk("fmt ", fmtExtensible(1, 8000, 2, 16, 20)).data(data).bytes(),
         "valid bits"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(openBytes(dir, c.file, &error));
        // The reason must appear somewhere in the message, which may say more.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The error is one line, with no newline anywhere.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(WaveFile, RecognisesOnlyRiffWaveHeaders)
{
    struct Case {
        Bytes file;
        bool wave;
    };
    TempDir dir;
    // Only the first 12 bytes matter. RIFF, RF64 or BW64 followed by WAVE is accepted whatever the
    // size field says, even 0. RIFX, other form types and files shorter than the header are
    // rejected.
    for (const auto& c : {Case{WaveBuilder().fmt(1, 8000, 16).bytes(), true}, Case{cat({text("RIFF"), le32(0), text("WAVE")}), true},
                          Case{cat({text("RIFF"), le32(0), text("WAV")}), false}, Case{cat({text("RIFX"), le32(0), text("WAVE")}), false},
                          Case{cat({text("RF64"), le32(0xFFFFFFFF), text("WAVE")}), true},
                          Case{cat({text("BW64"), le32(0xFFFFFFFF), text("WAVE")}), true},
                          Case{cat({text("RF64"), le32(0xFFFFFFFF), text("AVI ")}), false},
                          Case{cat({text("RIFF"), le32(0), text("AVI ")}), false}, Case{{}, false}}) {
        const std::string path = dir.file("h.wav");
        writeFileBytes(path, c.file);
        EXPECT_EQ(WaveFile::validateFileHeader(path), c.wave) << c.file.size();
    }
    // A file that cannot be opened is reported as not a WAVE file rather than as an error.
    EXPECT_FALSE(WaveFile::validateFileHeader(dir.file("missing.wav")));
}

namespace {

uint64_t le64At(const Bytes& b, size_t at)
{
    // The low 32-bit word is read first and the high word is shifted up by 32, giving a
    // little-endian 64-bit value.
    return readLE32(&b[at]) | (static_cast<uint64_t>(readLE32(&b[at + 4])) << 32);
}

} // namespace

TEST(WaveFile, WritesRf64WhenTheSizesDoNotFitRiffAndRefusesWhatItCannotWrite)
{
    struct Case {
        const char* name;
        double rate;
        int32_t bits;
        int32_t channels;
        uint64_t frames;
        size_t markers;
        bool rf64;
        std::string reason;   // empty: accepted
    };
    // 16-bit stereo: 4 bytes a frame; the RIFF size is 72 + data (+ marker chunks),
    // JUNK (or ds64) and fmt included.
    const Case cases[] = {
        {"largest data RIFF holds", 44100, 16, 2, 1073741805, 0, false, ""},
        {"data fits, RIFF size does not", 44100, 16, 2, 1073741806, 0, true, ""},
        {"data of exactly 4 GiB", 44100, 16, 2, 1ull << 30, 0, true, ""},
        {"data far beyond", 44100, 24, 6, 1ull << 40, 0, true, ""},
        {"markers push it over", 44100, 16, 2, 1073741805, 1, true, ""},
        {"8-bit odd data counts its pad byte", 44100, 8, 1, 0xFFFFFFFFull - 72, 0, true, ""},
        {"8-bit odd data with its pad byte fits", 44100, 8, 1, 0xFFFFFFFFull - 74, 0, false, ""},
        {"frame count that overflows 64 bits", 44100, 32, 8, std::numeric_limits<uint64_t>::max() / 2, 0, false, "too large"},
        {"no channels", 44100, 16, 0, 10, 0, false, "channels"},
        {"too many channels for the block align", 44100, 32, 20000, 10, 0, false, "frames of 80000 bytes"},
        {"33 bits", 44100, 33, 1, 10, 0, false, "33 bits"},
        {"rate 0", 0.0, 16, 1, 10, 0, false, "sample rate"},
        {"rate NaN", NAN, 16, 1, 10, 0, false, "sample rate"},
        {"rate past 32 bits", 3e9, 16, 1, 10, 0, false, "sample rate"},
        {"too many markers", 44100, 16, 1, 10, 65536, false, "markers"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("big.wav");
        auto file = writer<WaveFile>(path, c.rate, c.bits, c.channels);
        file->setNumFrames(c.frames);
        // The list holds `markers` copies of the same named marker. 65536 of them exceed the
        // 16-bit count of our chunk.
        file->setMarkers(MarkerList(c.markers, std::make_shared<AudioMarker>(1, 0, "m")));
        const bool accepted = file->writeHeader();
        EXPECT_EQ(accepted, c.reason.empty()) << file->errorMessage();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (!accepted) {
            // A refused header must leave the file empty.
            EXPECT_EQ(st.st_size, 0) << "nothing may be written";
            EXPECT_NE(file->errorMessage().find(c.reason), std::string::npos) << file->errorMessage();
            continue;
        }
        // Only the header has been written, so the file ends exactly where the data would begin.
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), file->dataOffset());
        EXPECT_EQ(file->isRf64(), c.rf64);
        const Bytes header = readFileBytes(path);
        const uint64_t length = file->soundDataLength();
        // The pad byte of odd data is counted in the RIFF size.
        const uint64_t riffSize = file->dataOffset() - 8 + length + (length & 1);
        // The data size field takes the last 4 bytes before the data.
        const size_t dataSizeField = static_cast<size_t>(file->dataOffset() - 4);
        if (c.rf64) {
            EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
            EXPECT_EQ(readLE32(&header[4]), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "ds64");
            EXPECT_EQ(readLE32(&header[16]), 28u);
            // The ds64 body holds the RIFF size at 20, the data size at 28, the frame count at 36
            // and a table count of 0 at 44. It fills the 28-byte slot that JUNK keeps in plain
            // RIFF.
            EXPECT_EQ(le64At(header, 20), riffSize);
            EXPECT_EQ(le64At(header, 28), length);
            EXPECT_EQ(le64At(header, 36), c.frames);
            EXPECT_EQ(readLE32(&header[44]), 0u);   // no table
            // In RF64 the 32-bit data size says 0xFFFFFFFF, and readers take the size from ds64
            // instead.
            EXPECT_EQ(readLE32(&header[dataSizeField]), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
            EXPECT_EQ(readLE32(&header[4]), riffSize);
            EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "JUNK");
            EXPECT_EQ(readLE32(&header[dataSizeField]), length);
        }
        // Because ds64 and JUNK take the same space, fmt stays at 48 in both forms.
        EXPECT_EQ(std::string(header.begin() + 48, header.begin() + 52), "fmt ");
    }
}

TEST(WaveFile, WritesAndReadsASparseRf64FileOf5GiB)
{
    // Only the header and the last frames are written: the rest of the data
    // stays a hole, so that the file takes little room on disk.
    TempDir dir;
    const std::string path = dir.file("big.wav");
    // 5 GiB of 4-byte frames plus 4321 more frames, so the data size needs 64 bits and does not
    // fall on a round boundary.
    constexpr uint64_t kFrames = (5ull << 30) / 4 + 4321;   // 16-bit stereo
    constexpr uint64_t kTail = 1000;
    Bytes tail(kTail * 4);
    // A pattern of varying bytes, so that a misplaced or reordered read would not match.
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 37 + 11);
    {
        auto file = writer<WaveFile>(path, 48000.0, 16, 2);
        file->setNumFrames(kFrames);
        ASSERT_TRUE(file->writeHeader()) << file->errorMessage();
        ASSERT_TRUE(file->isRf64());
        // The offset is absolute in the file: the data offset plus the byte position of frame
        // kFrames - kTail.
        ASSERT_TRUE(file->writeData(tail.data(), tail.size(), static_cast<int64_t>(file->dataOffset() + (kFrames - kTail) * 4)));
        ASSERT_TRUE(file->finalizeWriting());
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file size is the 80-byte header plus all the data, even though most of it was never
    // written.
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), 80 + kFrames * 4);
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 64u << 20) << "the file must stay sparse";

    std::string error;
    auto file = WaveFile::initWithContentsOfFile(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->isRf64());
    EXPECT_EQ(file->numFrames(), kFrames);
    EXPECT_EQ(file->numChannels(), 2);
    EXPECT_EQ(file->sampleRate(), 48000.0);
    // Asking for 64 more bytes than remain returns only the tail, because reads are clamped at the
    // data's end.
    EXPECT_EQ(file->readDataAtOffset(file->dataOffset() + (kFrames - kTail) * 4, static_cast<uint32_t>(tail.size() + 64)), tail);
    // Bytes in the hole read back as zeros.
    EXPECT_EQ(file->readDataAtOffset(file->dataOffset() + 4 * 12345, 4), Bytes(4, 0));

    // ffprobe agrees on its length, and ffmpeg finds the same last frames (stored
    // little-endian); sox would read the whole file to tell its length.
    if (toolAvailable("ffprobe") && toolAvailable("ffmpeg")) {
        std::string out;
        ASSERT_EQ(runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts,channels,sample_rate "
                             "-of default=noprint_wrappers=1 " + shellQuote(path), &out), 0);
        EXPECT_NE(out.find("duration_ts=" + std::to_string(kFrames)), std::string::npos) << out;
        EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
        const std::string decoded = dir.file("tail.raw");
        // Decoding starts 2000 frames before the end, so the output surely covers the last 1000
        // frames.
        const double start = static_cast<double>(kFrames - 2 * kTail) / 48000.0;
        ASSERT_EQ(runCommand("ffmpeg -v error -ss " + std::to_string(start) + " -i " + shellQuote(path) + " -f s16le -y " +
                             shellQuote(decoded)), 0);
        const Bytes theirs = readFileBytes(decoded);
        ASSERT_GE(theirs.size(), tail.size());
        Bytes swapped = tail;
        // writeData took the bytes in big-endian sample order and stored each 16-bit sample
        // little-endian, so ffmpeg's s16le output equals the tail with each byte pair swapped.
        for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(Bytes(theirs.end() - static_cast<long>(tail.size()), theirs.end()), swapped);
    }
}

TEST(WaveFile, WritesPlainRiffUnder4GiBThatPythonReads)
{
    if (!toolAvailable("python3")) GTEST_SKIP() << "python3 is missing";
    TempDir dir;
    const std::string path = dir.file("small.wav");
    // Six floats in stereo are 3 frames of 16 bits.
    ASSERT_TRUE(writeWave(path, 22050.0, 16, 2, {0.5f, -0.5f, 0.25f, 0.0f, -1.0f, 1.0f}));
    const Bytes bytes = readFileBytes(path);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    std::string out;
    ASSERT_EQ(runCommand("python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                         "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.readframes(3).hex())' " +
                             shellQuote(path), &out), 0);
    // The data starts at 80, so these are exactly the stored sample bytes that python prints as
    // hex.
    Bytes samples(bytes.begin() + 80, bytes.end());
    std::string hex;
    for (uint8_t b : samples) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    // python reports 2 channels, a sample width of 2 bytes, 22050 Hz and 3 frames, followed by the
    // raw frames as hex.
    EXPECT_EQ(out, "2 2 22050 3 " + hex + "\n");
}

TEST(WaveFile, FindsChunksOnlyMovingForward)
{
    TempDir dir;
    const Bytes bytes =
        WaveBuilder().chunk("ZERO", Bytes{}).chunk("ODD ", text("abc")).fmt(1, 8000, 16).data(Bytes{}).bytes();
    auto file = openBytes(dir, bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("ZERO"), 12), 12u);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("ODD "), 12), 20u);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("fmt "), 12), 32u);
    // The search starts at the given offset and does not look back, so fmt at 32 is not found when
    // starting from 33.
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("fmt "), 33), std::nullopt);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("cue "), 12), std::nullopt);
    // Starting inside the data chunk header, or past the end of the file, finds nothing.
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("data"), bytes.size() - 7), std::nullopt);
    EXPECT_EQ(file->findOffsetOfChunk(fourCC("data"), bytes.size() + 100), std::nullopt);
}

TEST(WaveFile, ReadsFloatsAsTheyAreIntoTheDocument)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Bytes file;
        int64_t floatBits;         // recorded in the metadata
        std::vector<float> left;   // the first track
    };
    // Channels are interleaved, so the left track takes every other value. Values beyond full
    // scale are kept, NaN becomes 0.0, and the 64-bit values are narrowed to float (0.1 becomes
    // 0.1f). The infinity and 1e300 sit in the right track, which is not checked.
    const Case cases[] = {
        {"32-bit, beyond full scale", WaveBuilder().fmt(2, 8000, 32, 3).data(floats32({2.0f, 0.5f, -3.5f, -1.0f, NAN, inf, 1e-30f, 0.25f})).bytes(),
         32, {2.0f, -3.5f, 0.0f, 1e-30f}},
        {"32-bit extensible", WaveBuilder().chunk("fmt ", fmtExtensible(2, 8000, 8, 32, 32, 3)).data(floats32({1.5f, 0.0f, -0.75f, 0.0f})).bytes(),
         32, {1.5f, -0.75f}},
        {"64-bit", WaveBuilder().fmt(2, 8000, 64, 3).data(floats64({4.0, 0.0, 1e300, 0.0, 0.1, 0.0, -1e-3, 0.0})).bytes(),
         64, {4.0f, 0.0f, 0.1f, -1e-3f}},
        {"64-bit extensible", WaveBuilder().chunk("fmt ", fmtExtensible(2, 8000, 16, 64, 64, 3)).data(floats64({-2.5, 0.0})).bytes(),
         64, {-2.5f}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("float.wav");
        writeFileBytes(path, c.file);
        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        EXPECT_EQ(document.fileType(), "Wave Audio");
        // The document holds 32-bit samples whatever the file's float width; kFloatSampleSizeKey
        // records whether that width was 32 or 64.
        EXPECT_EQ(document.sampleSize(), 32);
        EXPECT_EQ(metadataDouble(document.metadata(), kFloatSampleSizeKey), c.floatBits);
        EXPECT_EQ(document.numFrames(), static_cast<int64_t>(c.left.size()));
        EXPECT_EQ(trackSamples(document, 0), c.left);
    }
}

TEST(WaveFile, SavesSoundReadFromFloatsAsFloats)
{
    const Samples left = {2.0f, -3.5f, 0.5f, 1e-30f, -1.0f};
    const Samples right = {0.0f, 1.0f, -0.25f, 7.0f, 0.125f};
    struct Case {
        const char* name;
        MetadataPtr metadata;
        int32_t sampleSize;
        bool floats;
    };
    // Floats are written only when the metadata shows a float source (a WAVE float of 32 or 64
    // bits, or AIFF-C fl32/fl64) and the sample size is 32. Otherwise the fmt tag at 56 (12 + 36 +
    // 8) is PCM.
    const Case cases[] = {
        {"from a float WAVE", metadataWith(nullptr, kFloatSampleSizeKey, int64_t{32}), 32, true},
        {"from a 64-bit float WAVE", metadataWith(nullptr, kFloatSampleSizeKey, int64_t{64}), 32, true},
        {"from AIFF-C fl32", metadataWith(nullptr, AifcFile::kCompressionTypeKey, std::string("fl32")), 32, true},
        {"from AIFF-C fl64", metadataWith(nullptr, AifcFile::kCompressionTypeKey, std::string("fl64")), 32, true},
        {"from AIFF-C twos", metadataWith(nullptr, AifcFile::kCompressionTypeKey, std::string("twos")), 32, false},
        {"from integers", nullptr, 32, false},
        {"from floats, asked for 16 bits", metadataWith(nullptr, kFloatSampleSizeKey, int64_t{32}), 16, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWithTracks({left, right}, 8000.0);
        document->setSampleSize(c.sampleSize);
        document->setMetadata(c.metadata);
        const std::string path = dir.file("saved.wav");
        std::string error;
        ASSERT_TRUE(document->writeToFile(path, "Wave Audio", &error)) << error;
        const Bytes bytes = readFileBytes(path);
        if (!c.floats) {
            EXPECT_EQ(readLE16(&bytes[56]), 1);   // PCM
            continue;
        }
        // fmt with cbSize 0, then the frame count in 'fact', then the floats as they are.
        const Bytes header = cat({text("RIFF"), le32(4 + 36 + 26 + 12 + 8 + 40), text("WAVEJUNK"), le32(28), Bytes(28, 0),
                                  text("fmt "), le32(18), le16(3), le16(2),
                                  le32(8000), le32(64000), le16(8), le16(32), le16(0), text("fact"), le32(4), le32(5),
                                  text("data"), le32(40)});
        ASSERT_EQ(bytes.size(), header.size() + 40);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
        // The left and right samples alternate frame by frame and are stored unscaled, 7.0 and
        // 1e-30 included.
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(header.size()), bytes.end()),
                  floats32({2.0f, 0.0f, -3.5f, 1.0f, 0.5f, -0.25f, 1e-30f, 7.0f, -1.0f, 0.125f}));

        SoundDocument reread;
        ASSERT_TRUE(reread.readFromFile(path, "", &error)) << error;
        // Reading the file back gives both tracks exactly, with no clipping to full scale.
        EXPECT_EQ(trackSamples(reread, 0), left);
        EXPECT_EQ(trackSamples(reread, 1), right);
    }
}
