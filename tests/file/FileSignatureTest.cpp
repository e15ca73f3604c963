// Telling files apart by their first bytes: the header tests of the importer's
// types, the demuxer each is opened with, and what refused files seem to be.
#include "file/FileSignature.h"

#include <gtest/gtest.h>

#include "AiffTestHelpers.h"
#include "TestSupport.h"
#include "document/DocumentTypes.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

using Kind = FileSignature::Kind;

// Builds count back-to-back MPEG-1 Layer III frames of 417 bytes, the length their header gives
// (144 × 128000 / 44100 = 417.96, truncated, with the padding bit clear), so each next header
// starts exactly where the frame before it ends.
Bytes mp3Frames(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        Bytes frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;   // MPEG-1 Layer III
        frame[2] = 0x90;   // 128 kbit/s, 44100 Hz
        b.insert(b.end(), frame.begin(), frame.end());
    }
    return b;
}

// Builds count ADTS frames whose 7-byte header states a 20-byte frame, so each frame is exactly 20
// bytes and the next sync word follows straight after it.
Bytes adtsFrames(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        Bytes frame(20, 0);
        const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x9F, 0xFC};   // 20-byte frame, 44.1 kHz
        std::copy(header, header + 7, frame.begin());
        b.insert(b.end(), frame.begin(), frame.end());
    }
    return b;
}

// Wraps body in an MP4/QuickTime atom: a big-endian 32-bit size that counts the 8 header bytes,
// then the four-character type, then the body, so atom("free", {}) is just 8 bytes.
Bytes atom(const std::string& type, const Bytes& body)
{
    return cat({be32(uint32_t(8 + body.size())), text(type), body});
}

} // namespace

TEST(FileSignature, TellsKindsFromTheFirstBytes)
{
    // Each case pairs a byte prefix with the kind it must be told as and the name demuxerFor gives
    // that kind; kinds such as AIFF, WAVE, Ogg, PNG and text expect an empty demuxer string.
    struct Case {
        const char* name;
        Bytes bytes;
        Kind kind;
        const char* demuxer;
    };
    // m4a and mp4 differ only in the ftyp major brand, and a QuickTime movie is also recognised
    // with no ftyp when its first atom is wide or moov. A lone MP3 header followed by spaces stays
    // Unknown, while three chained frames, or an ID3 tag before a single frame, count as Mp3.
    const Case cases[] = {
        {"m4a", cat({atom("ftyp", cat({text("M4A "), be32(0), text("M4A isom")})), atom("free", {})}), Kind::Mpeg4Audio, "mov"},
        {"mp4", atom("ftyp", cat({text("isom"), be32(0), text("mp41")})), Kind::QuickTimeMovie, "mov"},
        {"mov without ftyp", cat({atom("wide", {}), atom("mdat", Bytes(10, 1))}), Kind::QuickTimeMovie, "mov"},
        {"moov first", atom("moov", Bytes(10, 0)), Kind::QuickTimeMovie, "mov"},
        {"mp3 frames", mp3Frames(3), Kind::Mp3, "mp3"},
        {"id3", cat({text("ID3"), Bytes{4, 0, 0, 0, 0, 0, 10}, Bytes(10, 0), mp3Frames(1)}), Kind::Mp3, "mp3"},
        {"adts", adtsFrames(3), Kind::Adts, "aac"},
        {"sun", cat({text(".snd"), be32(24), be32(0xFFFFFFFF), be32(3), be32(8000), be32(1), Bytes(8, 0)}), Kind::SunAudio, "au"},
        {"aiff", cat({text("FORM"), be32(4), text("AIFF")}), Kind::Aiff, ""},
        {"aifc", cat({text("FORM"), be32(4), text("AIFC")}), Kind::Aifc, ""},
        {"wave", cat({text("RIFF"), be32(4), text("WAVE")}), Kind::Wave, ""},
        {"avi", cat({text("RIFF"), be32(4), text("AVI ")}), Kind::OtherRiff, ""},
        {"ogg", cat({text("OggS"), Bytes(30, 0)}), Kind::Ogg, ""},
        {"flac", cat({text("fLaC"), Bytes(30, 0)}), Kind::Flac, "flac"},
        {"rf64", cat({text("RF64"), be32(0xFFFFFFFF), text("WAVE")}), Kind::Rf64, "wav"},
        {"caf", cat({text("caff"), Bytes{0, 1, 0, 0}, Bytes(8, 0)}), Kind::Caf, "caf"},
        {"text", text("hello, world\n\tindented\r\n"), Kind::Text, ""},
        {"utf-8 text", text("caf\xC3\xA9 cr\xC3\xA8me\n"), Kind::Text, ""},
        {"png", cat({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(8, 0)}), Kind::Png, ""},
        {"one mp3 header only", cat({Bytes{0xFF, 0xFB, 0x90, 0x00}, Bytes(5000, 0x20)}), Kind::Unknown, ""},
        {"binary", Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, Kind::Unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is 1000 above the buffer's size, so each kind is told from a prefix
        // of something longer rather than from complete content.
        EXPECT_EQ(FileSignature::kindOfBytes(c.bytes.data(), c.bytes.size(), c.bytes.size() + 1000), c.kind);
        EXPECT_EQ(FileSignature::demuxerFor(c.kind), c.demuxer);
    }
    // A null pointer with zero sizes gives Empty rather than Unknown.
    EXPECT_EQ(FileSignature::kindOfBytes(nullptr, 0, 0), Kind::Empty);
}

TEST(FileSignature, GivesMpegAudioFrameLengths)
{
    struct Case {
        uint8_t header[4];
        size_t length;
    };
    // A result of 0 marks a header that is not a valid frame; the first case gives 144 × 128000 /
    // 44100 truncated to 417, and setting the padding bit adds one byte for 418.
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 417},   // MPEG-1 Layer III 128k 44.1k
        {{0xFF, 0xFB, 0x92, 0x64}, 418},   // padded
        {{0xFF, 0xFB, 0xE4, 0x00}, 960},   // 320k 48k
        {{0xFF, 0xF3, 0x84, 0x00}, 192},   // MPEG-2 Layer III 64k 24k
        {{0xFF, 0xFD, 0x90, 0x00}, 522},   // MPEG-1 Layer II 160k 44.1k
        {{0xFF, 0xFF, 0x90, 0x00}, 312},   // MPEG-1 Layer I 288k 44.1k
        {{0xFF, 0xFB, 0xF0, 0x00}, 0},     // bad bit rate
        {{0xFF, 0xFB, 0x9C, 0x00}, 0},     // bad sample rate
        {{0xFF, 0xF9, 0x90, 0x00}, 0},     // layer 0
        {{0xFF, 0xEB, 0x90, 0x00}, 0},     // reserved version
        {{0xFE, 0xFB, 0x90, 0x00}, 0},     // no sync
    };
    for (const Case& c : cases) EXPECT_EQ(FileSignature::mpegAudioFrameLength(c.header), c.length);
}

TEST(FileSignature, DescribesWhatIsNotSound)
{
    // Text, Empty and Png are refused outright, while Ogg and Unknown are not counted as never
    // being sound.
    EXPECT_TRUE(FileSignature::isNeverSound(Kind::Text));
    EXPECT_TRUE(FileSignature::isNeverSound(Kind::Empty));
    EXPECT_TRUE(FileSignature::isNeverSound(Kind::Png));
    EXPECT_FALSE(FileSignature::isNeverSound(Kind::Ogg));
    EXPECT_FALSE(FileSignature::isNeverSound(Kind::Unknown));
    // describe gives an article-led phrase for recognised kinds and an empty string for Unknown.
    EXPECT_EQ(FileSignature::describe(Kind::Text), "a text file");
    EXPECT_EQ(FileSignature::describe(Kind::Empty), "an empty file");
    EXPECT_EQ(FileSignature::describe(Kind::QuickTimeMovie), "a QuickTime movie");
    EXPECT_EQ(FileSignature::describe(Kind::Unknown), "");
}

TEST(FileSignature, HeaderTestsRunInTheDocumentTypesOrder)
{
    // The importer's types come after AIFF, AIFF-C, Sound Designer II and WAVE;
    // MP3 is tested last of the readable types.
    std::vector<std::string> order;
    // DocumentTypes::all() is the order in which header tests are tried, and the names must match
    // the expected list exactly.
    for (const DocumentType& type : DocumentTypes::all()) order.emplace_back(type.name);
    const std::vector<std::string> expected{"AIFF Audio", "AIFF-C Audio", "Sound Designer II", "Wave Audio",
                                            "MPEG-4 AAC Audio", "QuickTime Movie", "System 7 Sound", "Sun Audio",
                                            "FLAC Audio", "Ogg Vorbis Audio", "Opus Audio", "WavPack Audio",
                                            "Core Audio Format", "Wave64 Audio",
                                            "MP3 Audio", "Tab-delimited Text"};
    EXPECT_EQ(order, expected);
    // Sound Designer II carries a null header validator.
    EXPECT_EQ(DocumentTypes::named("Sound Designer II")->validateFileHeader, nullptr);

    TempDir dir;
    struct Case {
        const char* file;
        Bytes bytes;
        const char* type;
    };
    // typeForHeader reads each written file and returns the matching type's name or an empty
    // string: ADTS is taken as MPEG-4 AAC and RF64 as Wave, while plain text, an empty file and an
    // Ogg stream whose first packet is Theora get no type. Vorbis and Opus are told apart by the
    // first packet, after the 28-byte page header with its single lacing value.
    const Case cases[] = {
        {"a", cat({atom("ftyp", cat({text("M4A "), be32(0), text("M4A ")})), atom("free", {})}), "MPEG-4 AAC Audio"},
        {"b", atom("ftyp", cat({text("qt  "), be32(0), text("qt  ")})), "QuickTime Movie"},
        {"c", adtsFrames(3), "MPEG-4 AAC Audio"},
        {"d", cat({text(".snd"), be32(24), be32(0xFFFFFFFF), be32(3), be32(8000), be32(1), Bytes(8, 0)}), "Sun Audio"},
        {"e", mp3Frames(2), "MP3 Audio"},
        {"f", text("plain text\n"), ""},
        {"h", cat({text("fLaC"), Bytes(30, 0)}), "FLAC Audio"},
        {"i", cat({text("OggS"), Bytes(22, 0), Bytes{1, 30}, text("\x01vorbis"), Bytes(23, 0)}), "Ogg Vorbis Audio"},
        {"j", cat({text("OggS"), Bytes(22, 0), Bytes{1, 19}, text("OpusHead"), Bytes(11, 0)}), "Opus Audio"},
        {"k", cat({text("wvpk"), Bytes(40, 0)}), "WavPack Audio"},
        {"l", cat({text("caff"), Bytes{0, 1, 0, 0}, Bytes(8, 0)}), "Core Audio Format"},
        {"m", cat({text("RF64"), be32(0xFFFFFFFF), text("WAVE")}), "Wave Audio"},
        {"n", cat({text("OggS"), Bytes(22, 0), Bytes{1, 30}, text("\x80theora"), Bytes(23, 0)}), ""},
        {"g", {}, ""},
    };
    for (const Case& c : cases) {
        writeFileBytes(dir.file(c.file), c.bytes);
        EXPECT_EQ(DocumentTypes::typeForHeader(dir.file(c.file)), c.type) << c.file;
    }
}

TEST(FileSignature, TellsAnOggFileCutShortByItsLastPage)
{
    // A page: header (flags at 5), one segment of `body` bytes.
    auto page = [](uint8_t flags, uint8_t body) {
        // One Ogg page: the capture pattern, version 0, header-type flags at byte 5 (2 begins a
        // stream, 4 ends it), 20 zero bytes up to the segment count, one lacing value of body,
        // then body bytes, 28 + body bytes in all.
        return cat({text("OggS"), Bytes{0, flags}, Bytes(20, 0), Bytes{1, body}, Bytes(body, 0x55)});
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool complete;
    };
    // A stream counts as complete only when its last page carries the end flag and finishes
    // exactly at the end of the file. A missing flag, a last page 5 bytes short, trailing bytes or
    // a bare capture pattern all give false.
    const Case cases[] = {
        {"last page ends the stream", cat({page(2, 30), page(0, 40), page(4, 20)}), true},
        {"no end-of-stream flag", cat({page(2, 30), page(0, 40)}), false},
        {"last page cut", [&] { Bytes b = cat({page(2, 30), page(4, 40)}); b.resize(b.size() - 5); return b; }(), false},
        {"bytes after the last page", cat({page(2, 30), page(4, 20), Bytes(3, 1)}), false},
        {"too short", text("OggS"), false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same path, because oggEndsItsStream reads from a file rather
        // than from memory.
        writeFileBytes(dir.file("a.ogg"), c.bytes);
        EXPECT_EQ(FileSignature::oggEndsItsStream(dir.file("a.ogg")), c.complete);
    }
}
