/*
 * Tests the AIFF-C reader and writer through SoundDocument, AifcFile and EncodingController.
 * Helpers build a document from a sine on the 16-bit grid, save it with a compression chosen
 * through the document's metadata, and read every track back. The tests cover the exact header
 * layout, which forms are recognised, Pascal string padding, round trips for each writable
 * compression, and equality with the AIFF writer for 'NONE'. They also cover corpus and hand-made
 * hostile files, damaged packets, refused or cancelled saves, saving a selection, compression
 * names, and the encoder dialog. EncodingController's presenter is global state, so each test that
 * sets it clears it afterwards.
 */
#include "file/AifcFile.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AiffTestHelpers.h"
#include "TestSupport.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "file/EncodingController.h"
#include "foundation/ByteOrder.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "values/AudioMarker.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A sine of `frames` frames per channel (a different frequency per channel) on the
// 16-bit grid k / 32767, so that 16-bit storage holds it exactly.
std::vector<std::vector<float>> gridSine(int64_t frames, int channels, double amplitude = 0.8)
{
    // One vector per channel, each filled with `frames` samples.
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        for (int64_t i = 0; i < frames; ++i) {
            // The frequency is 0.03 * (c + 1) radians per frame, so channel 0 and channel 1 hold
            // different sines and a swapped channel would show.
            const double x = amplitude * std::sin(0.03 * (c + 1) * static_cast<double>(i));
            // Rounding to an integer before scaling by 1/32767 puts each sample on k / 32767. For
            // example, x = 0.25 gives lround(8191.75) = 8192, stored as 8192 / 32767.
            out[static_cast<size_t>(c)].push_back(static_cast<float>(std::lround(x * 32767.0)) *
                                                  static_cast<float>(1.0 / 32767.0));
        }
    }
    return out;
}

// Builds a document with one track per channel vector, each holding a new clip inserted at frame
// 0, then sets rate, sample size and markers.
std::unique_ptr<SoundDocument> documentWith(const std::vector<std::vector<float>>& channels, double rate,
                                            int32_t sampleSize, const MarkerList& markers = {})
{
    auto document = std::make_unique<SoundDocument>();
    document->setNumTracks(static_cast<int32_t>(channels.size()));
    for (size_t t = 0; t < channels.size(); ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        clip->appendData(channels[t]);
        document->replaceDataAtOffset(0, 0, static_cast<int32_t>(t), clip);
    }
    document->setSampleRate(rate);
    document->setSampleSize(sampleSize);
    document->setMarkers(markers);
    // Clears the undo history, so the setup edits leave no undoable actions in the document under
    // test.
    document->undoManager().removeAllActions();
    return document;
}

// The compression is not a writeToFile argument. It travels as the metadata value under
// AifcFile::kCompressionTypeKey, so it must be set before the write. Returns writeToFile's result,
// with `error` filled on failure.
bool saveAifc(SoundDocument& document, const std::string& path, const std::string& compression, std::string* error)
{
    document.setMetadata(metadataWith(document.metadata(), AifcFile::kCompressionTypeKey, compression));
    return document.writeToFile(path, "AIFF-C Audio", error);
}

// Reads frames 0 to numFrames of every track into one vector per track, in track order.
std::vector<std::vector<float>> channelsOf(const SoundDocument& document)
{
    std::vector<std::vector<float>> out;
    for (uint32_t t = 0; t < document.countOfTracks(); ++t) {
        out.push_back(*document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), static_cast<int32_t>(t)));
    }
    return out;
}

// A common chunk with a compression type and name.
Bytes commC(int16_t channels, uint32_t count, int16_t bits, double rate, const std::string& type,
            const std::string& name = "")
{
    // COMM body: channels (2 bytes), frame or packet count (4), bits (2), 80-bit extended rate
    // (10), compression type (4), then a Pascal name. That is 23 + name length bytes before
    // padding.
    Bytes data = cat({be16(static_cast<uint16_t>(channels)), be32(count), be16(static_cast<uint16_t>(bits)), ext80(rate),
                      text(type), Bytes{static_cast<uint8_t>(name.size())}, text(name)});
    // Pads the name's Pascal string to an even size. An empty name gives 23 bytes, padded to 24;
    // "Mystery" gives 30, left as is.
    if (data.size() & 1) data.push_back(0);
    return data;
}

FourCharCode code(const std::string& text)
{
    // Takes the first four bytes of `text` as a four-char code, so `text` needs at least four
    // characters.
    return fourCCFromBytes(reinterpret_cast<const uint8_t*>(text.data()));
}

// A progress sheet that reports a cancel whenever it is polled, so any operation checking it
// stops.
class CancellingSheet : public ProgressSheet {
protected:
    bool pollCancel() override { return true; }
};

} // namespace

TEST(AifcFile, WritesTheHeaderLayoutByteForByte)
{
    // One expected layout per compression; the offsets checked below follow from these fields.
    struct Case {
        const char* compression;
        int channels;
        int64_t frames;
        MarkerList markers;
        std::string name;          // as stored (Mac OS Roman)
        uint32_t commonSize;       // C
        uint32_t countField;       // packets (frames for NONE)
        uint16_t sampleSize;
        uint64_t dataLength;       // L
        uint64_t dataOffset;       // 48 + C + M
    };
    // Data offset = 12 (FORM header) + 12 (FVER chunk) + 8 + C (COMM) + M (MARK) + 16 (SSND
    // header, offset and block size) = 48 + C + M. For IMA 4:1, 1000 frames round up to 16 packets
    // of 64 frames at 34 bytes each. 'NONE' stereo at 16 bits is 2 * 1000 * 2 = 4000 bytes. 'fl32'
    // stereo is 2 * 10 * 4 = 80 bytes.
    const Case cases[] = {
        // "IMA 4:1" has 7 bytes: C = 23 + 7 = 30; 1000 frames keep all 16 packets.
        {"ima4", 1, 1000, {}, "IMA 4:1", 30, 16, 16, 16 * 34, 78},
        {"NONE", 2, 1000, {}, "not compressed", 38, 1000, 16, 4000, 86},
        // µ is one byte in Mac OS Roman; a marker "In" makes M = 20; L is odd and padded.
        {"ulaw", 1, 999, makeMarkers({{5, "In"}}), "\xB5Law 2:1", 32, 999, 16, 999, 100},
        {"fl32", 2, 10, {}, "32-bit floating point", 44, 10, 32, 80, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        TempDir dir;
        auto document = documentWith(gridSine(c.frames, c.channels), 22050.0, 16, c.markers);
        std::string error;
        ASSERT_TRUE(saveAifc(*document, dir.file("out.aifc"), c.compression, &error)) << error;
        const Bytes bytes = readFileBytes(dir.file("out.aifc"));
        // An odd SSND body is followed by one pad byte that its chunk size does not count. The
        // µ-law case's 999 bytes add 1.
        const uint64_t pad = c.dataLength & 1;
        ASSERT_EQ(bytes.size(), c.dataOffset + c.dataLength + pad);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FORM");
        // The FORM size counts every byte after its own 8-byte header.
        EXPECT_EQ(readBE32(&bytes[4]), bytes.size() - 8);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "AIFCFVER");
        // The FVER chunk has a 4-byte body whose value is checked exactly.
        EXPECT_EQ(readBE32(&bytes[16]), 4u);
        EXPECT_EQ(readBE32(&bytes[20]), 0xA2805140u);
        EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 28), "COMM");
        EXPECT_EQ(readBE32(&bytes[28]), c.commonSize);
        // The COMM body starts at byte 32: channels at 32, count at 34, bits at 38, rate at 40–49,
        // type at 50, name length at 54 and name from 55.
        EXPECT_EQ(readBE16(&bytes[32]), c.channels);
        EXPECT_EQ(readBE32(&bytes[34]), c.countField);
        EXPECT_EQ(readBE16(&bytes[38]), c.sampleSize);
        EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.begin() + 50), ext80(22050.0));
        EXPECT_EQ(std::string(bytes.begin() + 50, bytes.begin() + 54), c.compression);
        EXPECT_EQ(bytes[54], c.name.size());
        EXPECT_EQ(std::string(bytes.begin() + 55, bytes.begin() + 55 + static_cast<long>(c.name.size())), c.name);
        // The SSND chunk header plus its offset and block-size fields take the 16 bytes just
        // before the sample data.
        const uint64_t ssnd = c.dataOffset - 16;
        if (!c.markers.empty()) {
            // MARK follows COMM directly: 32 bytes of headers before COMM's body, plus its size C.
            EXPECT_EQ(std::string(bytes.begin() + 32 + c.commonSize, bytes.begin() + 36 + c.commonSize), "MARK");
        }
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(ssnd), bytes.begin() + static_cast<long>(ssnd) + 4), "SSND");
        // The SSND size covers the offset and block-size fields (8 bytes) and the data, but not
        // the pad byte.
        EXPECT_EQ(readBE32(&bytes[ssnd + 4]), c.dataLength + 8);
        EXPECT_EQ(readBE32(&bytes[ssnd + 8]), 0u);
        EXPECT_EQ(readBE32(&bytes[ssnd + 12]), 0u);
    }
}

TEST(AifcFile, RecognisesOnlyTheAifcForm)
{
    TempDir dir;
    // An AIFC form with a COMM chunk is accepted. A plain AIFF form and a FORM header with nothing
    // after its size are refused.
    const struct {
        Bytes bytes;
        bool aifc;
    } cases[] = {
        {AiffBuilder("AIFC").chunk("COMM", commC(1, 0, 16, 8000, "NONE")).bytes(), true},
        {AiffBuilder("AIFF").comm(1, 0, 16, 8000).bytes(), false},
        {cat({text("FORM"), be32(4)}), false},
    };
    for (const auto& c : cases) {
        writeFileBytes(dir.file("f"), c.bytes);
        EXPECT_EQ(AifcFile::validateFileHeader(dir.file("f")), c.aifc);
        std::string error;
        EXPECT_EQ(AifcFile::initWithContentsOfFile(dir.file("f"), &error) != nullptr, c.aifc) << error;
        if (!c.aifc) {
            // A refusal names the expected form, so an AIFF file offered to this reader gets a
            // telling message.
            EXPECT_NE(error.find("AIFF-C"), std::string::npos) << error;
        }
    }
}

TEST(AifcFile, PaddedPascalStringsHaveAnEvenSize)
{
    // The count byte plus characters is kept even: "" is 1 byte and gets a pad, "a" is 2 and needs
    // none, "ab" is 3 and gets one.
    EXPECT_EQ(AifcFile::paddedPascalString(""), (Bytes{0, 0}));
    EXPECT_EQ(AifcFile::paddedPascalString("a"), (Bytes{1, 'a'}));
    EXPECT_EQ(AifcFile::paddedPascalString("ab"), (Bytes{2, 'a', 'b', 0}));
    // A 300-character string is cut to the 255 a count byte can hold: 1 + 255 = 256 bytes, already
    // even.
    EXPECT_EQ(AifcFile::paddedPascalString(std::string(300, 'x')).size(), 256u);
}

// Every compression we write reads back as what was written, within the codec's
// tolerance, with its markers and the document type the file calls for.
TEST(AifcFile, RoundTripsEveryWritableCompression)
{
    struct Case {
        const char* compression;
        int32_t sampleSize;      // the document's
        int channels;
        float tolerance;         // largest difference allowed per sample
        int32_t readSampleSize;  // the reopened document's
        const char* type;        // the reopened document's
        int64_t framesPerPacket;   // ADPCM also needs a packet to settle
    };
    // 'NONE', 'twos' and 'sowt' reopen as plain "AIFF Audio"; the rest keep "AIFF-C Audio". 'fl32'
    // and 'fl64' both reopen with a 32-bit sample size. The 24-bit tolerance of 1/8388608 is one
    // step of a 24-bit sample.
    const Case cases[] = {
        {"NONE", 16, 2, 0.0f, 16, "AIFF Audio", 1},
        {"NONE", 24, 1, 1.0f / 8388608, 24, "AIFF Audio", 1},
        {"twos", 16, 2, 0.0f, 16, "AIFF Audio", 1},
        {"sowt", 16, 1, 0.0f, 16, "AIFF Audio", 1},
        // 'sowt' is written as 16-bit samples whatever the document's size.
        {"sowt", 24, 2, 0.0f, 16, "AIFF Audio", 1},
        {"fl32", 16, 2, 0.0f, 32, "AIFF-C Audio", 1},
        {"fl64", 16, 1, 0.0f, 32, "AIFF-C Audio", 1},
        {"in24", 24, 2, 1.0f / 8388608, 24, "AIFF-C Audio", 1},
        {"in32", 32, 1, 1e-7f, 32, "AIFF-C Audio", 1},
        {"ulaw", 16, 2, 0.016f, 16, "AIFF-C Audio", 1},
        {"alaw", 16, 1, 0.016f, 16, "AIFF-C Audio", 1},
        {"ima4", 16, 2, 0.01f, 16, "AIFF-C Audio", 64},
        {"ima4", 16, 1, 0.01f, 16, "AIFF-C Audio", 64},
    };
    // 3001 is not a multiple of 64, so IMA 4:1 ends with a partly filled packet and the padding
    // checks below have frames to examine.
    const int64_t frames = 3001;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compression) + " " + std::to_string(c.channels) + " ch");
        TempDir dir;
        const auto signal = gridSine(frames, c.channels, 0.5);
        // The markers include the first frame, a name outside ASCII and an empty name. All three
        // must survive the writer's text encoding and come back in order.
        auto document = documentWith(signal, 32000.0, c.sampleSize, makeMarkers({{0, "start"}, {1234, "Caf\u00e9"}, {3000, ""}}));
        std::string error;
        ASSERT_TRUE(saveAifc(*document, dir.file("x.aifc"), c.compression, &error)) << error;

        SoundDocument reopened;
        ASSERT_TRUE(reopened.readFromFile(dir.file("x.aifc"), "", &error)) << error;
        EXPECT_EQ(reopened.fileType(), c.type);
        EXPECT_EQ(reopened.sampleSize(), c.readSampleSize);
        EXPECT_EQ(reopened.sampleRate(), 32000.0);
        // The last packet is filled with silence: every frame survives.
        const int64_t expectedFrames = (frames + c.framesPerPacket - 1) / c.framesPerPacket * c.framesPerPacket;
        ASSERT_EQ(reopened.numFrames(), expectedFrames);
        const auto read = channelsOf(reopened);
        ASSERT_EQ(read.size(), static_cast<size_t>(c.channels));
        // For ADPCM, the first packet is left out of the error check, and the padding check is
        // skipped.
        const int64_t settle = c.framesPerPacket > 1 ? c.framesPerPacket : 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            float worst = 0.0f;
            for (int64_t i = settle; i < frames; ++i) worst = std::max(worst, std::fabs(read[ch][i] - signal[ch][i]));
            EXPECT_LE(worst, c.tolerance) << "channel " << ch;
            // The padding is silence (which ADPCM only approaches).
            if (settle == 0) {
                // Frames added to fill the last packet must be exact zeros.
                for (int64_t i = frames; i < expectedFrames; ++i) EXPECT_EQ(read[ch][i], 0.0f);
            }
        }
        const auto markers = reopened.markers();
        ASSERT_EQ(markers->size(), 3u);
        EXPECT_EQ((*markers)[1]->position(), 1234);
        EXPECT_EQ((*markers)[1]->name(), "Caf\u00e9");
        EXPECT_EQ((*markers)[2]->position(), 3000);
        // Even when the document type is "AIFF Audio", the audio file behind it must be an
        // AifcFile.
        auto* file = dynamic_cast<AifcFile*>(reopened.audioFile().get());
        ASSERT_NE(file, nullptr);
        // An empty decoding note means nothing was cut short or replaced while reading.
        EXPECT_TRUE(file->decodingNote().empty()) << file->decodingNote();
    }
}

// 'NONE' holds exactly the samples the AIFF writer would.
TEST(AifcFile, NoneHoldsTheSamplesOfAiff)
{
    // 12 bits is included so a size that is not a whole number of bytes is compared too.
    for (int32_t bits : {12, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        auto document = documentWith(gridSine(500, 2), 44100.0, bits);
        std::string error;
        ASSERT_TRUE(document->writeToFile(dir.file("a.aif"), "AIFF Audio", &error)) << error;
        // The lowercase name "none" must select 'NONE', as compressionTypeNamed maps it.
        ASSERT_TRUE(saveAifc(*document, dir.file("c.aifc"), "none", &error)) << error;
        auto aiff = AiffFile::initWithContentsOfFile(dir.file("a.aif"));
        auto aifc = AifcFile::initWithContentsOfFile(dir.file("c.aifc"));
        ASSERT_TRUE(aiff && aifc);
        // 'NONE' data needs no conversion, and the file reports the document's own bit depth.
        EXPECT_FALSE(aifc->requiresFileConversion());
        EXPECT_EQ(aifc->sampleSizeInBits(), bits);
        // The raw sample bytes of both files must match, not just the decoded floats.
        EXPECT_EQ(readAllSampleBytes(*aifc), readAllSampleBytes(*aiff));
    }
}

TEST(AifcFile, ReadsCorpusFilesAsTheirManifestSays)
{
    // Skipped rather than failed when the shared corpus is not present.
    if (!corpusAvailable()) GTEST_SKIP() << "needs the shared corpus";
    struct Case {
        const char* file;
        const char* type;         // document type; empty: refused
        int channels;
        double rate;
        int64_t frames;
        int32_t sampleSize;
        const char* compression;
        std::vector<int64_t> markerPositions;
        const char* refusal;
    };
    // An empty `type` marks a file that must be refused with an error containing `refusal`. The
    // 16-bit size for A-law and µ-law matches the comment above.
    const Case cases[] = {
        // sampleSize 16 for an 8-bit codec: the data is sized by the codec.
        {"M1F1-AlawC-AFsp.aif", "AIFF-C Audio", 2, 8000, 23493, 16, "alaw", {}, ""},
        {"M1F1-float32C-AFsp.aif", "AIFF-C Audio", 2, 8000, 23493, 32, "fl32", {}, ""},
        {"M1F1-int16C-AFsp.aif", "AIFF Audio", 2, 8000, 23493, 16, "NONE", {}, ""},
        {"derived-twos-M1F1-int16C.aifc", "AIFF Audio", 2, 8000, 23493, 16, "twos", {}, ""},
        {"sowt.aif", "AIFF Audio", 2, 44100, 4064, 16, "sowt", {0, 1}, ""},
        // The SSND chunk ends the file without its pad byte.
        {"Fnonull.aif", "AIFF-C Audio", 1, 8000, 9, 16, "ULAW", {}, ""},
        // SSND offset 5 and trailing filler: 9 frames as the COMM chunk says.
        {"Pmiscck.aif", "AIFF-C Audio", 1, 8000, 9, 16, "ULAW", {}, ""},
        {"Poffset.aif", "AIFF-C Audio", 1, 8000, 9, 16, "ULAW", {}, ""},
        {"Porder.aif", "AIFF-C Audio", 1, 8000, 9, 16, "ULAW", {}, ""},
        {"Ptjunk.aif", "AIFF-C Audio", 1, 8000, 9, 16, "ULAW", {}, ""},
        // No SSND chunk and 0 frames: an empty sound.
        {"Pnossnd.aif", "AIFF-C Audio", 1, 8000, 0, 16, "ULAW", {}, ""},
        {"ableton.aif", "", 0, 0, 0, 0, "", {}, "unsupported compression type 'able'"},
        // Once made readers loop forever.
        {"CWE-835-01.aiff", "", 0, 0, 0, 0, "", {}, "COMM chunk is too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SoundDocument document;
        std::string error;
        const bool ok = document.readFromFile(corpusPath(c.file), "", &error);
        // A refusal only needs its message to contain `refusal`, so the wording around it may
        // vary.
        if (*c.type == '\0') {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(document.fileType(), c.type);
        EXPECT_EQ(document.countOfTracks(), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(document.sampleRate(), c.rate);
        EXPECT_EQ(document.numFrames(), c.frames);
        EXPECT_EQ(document.sampleSize(), c.sampleSize);
        auto* file = dynamic_cast<AifcFile*>(document.audioFile().get());
        ASSERT_NE(file, nullptr);
        // The type is compared as stored, so files using "ULAW" in upper case are told apart from
        // 'ulaw'.
        EXPECT_EQ(fourCCToString(file->compressionType()), c.compression);
        EXPECT_TRUE(file->decodingNote().empty()) << file->decodingNote();
        std::vector<int64_t> positions;
        for (const auto& marker : *document.markers()) positions.push_back(marker->position());
        EXPECT_EQ(positions, c.markerPositions);
    }
}

// Hand-made files: refused with a reason, or read as far as they hold data and
// saying so when that is less than they announce.
TEST(AifcFile, HostileFilesAreRefusedOrCutToTheirData)
{
    // Nine µ-law bytes are nine mono frames, one byte per sample.
    const Bytes ulaw9(9, 0xFF);
    // 85 bytes: two whole 34-byte IMA 4:1 packets and 17 bytes of a third. Only the two whole
    // packets, 128 frames, are read.
    Bytes ima(2 * 34 + 17, 0x11);   // two packets and half of a third
    struct Case {
        const char* name;
        Bytes bytes;
        const char* refusal;     // empty: opens
        int64_t frames;
        bool noted;              // a decoding note says the data ended early
    };
    // "COMM cut off" has a COMM chunk claiming 22 bytes while only 6 follow. "offset past chunk"
    // has an 8-byte SSND whose offset field says 100. For the short cases, COMM announces more
    // than SSND holds: 20 µ-law frames against 9 bytes, or 3 IMA packets against 2.5. The file
    // then opens with what is present and a note. The plain AIFF COMM is read as uncompressed
    // 8-bit with its 9 frames present, so no note.
    const Case cases[] = {
        {"COMM size 0", AiffBuilder("AIFC").rawChunk("COMM", 0, {}).ssnd(ulaw9).bytes(), "COMM chunk is too short", 0, false},
        {"COMM cut off", cat({text("FORM"), be32(30), text("AIFCCOMM"), be32(22), be16(1), be32(9)}), "cut off", 0, false},
        {"unknown type", AiffBuilder("AIFC").chunk("COMM", commC(1, 9, 16, 8000, "xyzw", "Mystery")).ssnd(ulaw9).bytes(),
         "unsupported compression type 'xyzw' (Mystery)", 0, false},
        {"no channels", AiffBuilder("AIFC").chunk("COMM", commC(0, 9, 16, 8000, "ulaw")).ssnd(ulaw9).bytes(),
         "invalid channel count", 0, false},
        {"NaN rate", AiffBuilder("AIFC").chunk("COMM", cat({be16(1), be32(9), be16(16), Bytes{0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, text("ulaw"), Bytes{0, 0}})).ssnd(ulaw9).bytes(),
         "invalid sample rate", 0, false},
        {"NONE of 0 bits", AiffBuilder("AIFC").chunk("COMM", commC(1, 9, 0, 8000, "NONE")).ssnd(ulaw9).bytes(),
         "unsupported sample size", 0, false},
        {"no SSND", AiffBuilder("AIFC").chunk("COMM", commC(1, 9, 16, 8000, "ulaw")).bytes(), "no SSND chunk", 0, false},
        {"offset past chunk", AiffBuilder("AIFC").chunk("COMM", commC(1, 9, 16, 8000, "ulaw")).rawChunk("SSND", 8, cat({be32(100), be32(0)})).bytes(),
         "offset lies past", 0, false},
        // Read as far as the data goes.
        {"µ-law shorter than announced", AiffBuilder("AIFC").chunk("COMM", commC(1, 20, 16, 8000, "ulaw")).ssnd(ulaw9).bytes(), "", 9, true},
        {"IMA cut inside a packet", AiffBuilder("AIFC").chunk("COMM", commC(1, 3, 16, 8000, "ima4")).ssnd(ima).bytes(), "", 128, true},
        {"IMA SSND claims more than the file", AiffBuilder("AIFC").chunk("COMM", commC(1, 3, 16, 8000, "ima4")).rawChunk("SSND", 8 + 3 * 34, cat({be32(0), be32(0), Bytes(2 * 34, 0)})).bytes(), "", 128, true},
        {"NONE shorter than announced", AiffBuilder("AIFC").chunk("COMM", commC(1, 20, 8, 8000, "NONE")).ssnd(ulaw9).bytes(), "", 9, true},
        {"COMM without a compression type", AiffBuilder("AIFC").comm(1, 9, 8, 8000).ssnd(ulaw9).bytes(), "", 9, false},
        {"empty", AiffBuilder("AIFC").chunk("COMM", commC(2, 0, 16, 8000, "ima4")).ssnd({}).bytes(), "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.file("in.aifc"), c.bytes);
        SoundDocument document;
        std::string error;
        const bool ok = document.readFromFile(dir.file("in.aifc"), "AIFF-C Audio", &error);
        // A non-empty `refusal` means the open must fail with a message containing it; no frames
        // are checked then.
        if (*c.refusal) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(document.numFrames(), c.frames);
        auto* file = dynamic_cast<AifcFile*>(document.audioFile().get());
        ASSERT_NE(file, nullptr);
        // A note must appear only in the cases that lost announced data.
        EXPECT_EQ(!file->decodingNote().empty(), c.noted) << file->decodingNote();
    }
}

// Where the codec library reads a container otherwise than its header says, the
// header wins; packets the codec rejects become silence of their length.
TEST(AifcFile, TheHeaderDecidesAndDamagedPacketsBecomeSilence)
{
    // A good IMA 4:1 packet: predictor 0, step index 0, every nibble +7.
    Bytes good = cat({Bytes{0x00, 0x00}, Bytes(32, 0x77)});
    // The same packet with its step index set to 127. This is the packet the comment above says
    // the codec rejects.
    Bytes damaged = cat({Bytes{0x00, 0x7F}, Bytes(32, 0x77)});   // step index 127
    // 24-bit little-endian 'sowt', which the library takes for 16-bit.
    Bytes sowt24 = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0};             // +0.5, -0.5
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<float> first;   // channel 0 from frame 0
        int64_t frames;
        const char* note;
    };
    // The 24-bit 'sowt' case must decode 24-bit samples as the COMM chunk says. The ANNO case has
    // a 3-byte chunk without its pad byte, yet COMM and SSND after it must still be found. The IMA
    // case has three 34-byte packets, 192 frames, with the damaged one in the middle.
    const Case cases[] = {
        {"sowt of 24 bits", AiffBuilder("AIFC").chunk("COMM", commC(1, 2, 24, 8000, "sowt")).ssnd(sowt24).bytes(), {0.5f, -0.5f}, 2, ""},
        {"odd chunk without its pad byte",
         AiffBuilder("AIFC").chunk("ANNO", text("abc"), false).chunk("COMM", commC(1, 2, 16, 8000, "fl32")).ssnd(cat({be32(0x3F000000), be32(0xBE800000)})).bytes(),
         {0.5f, -0.25f}, 2, ""},
        {"damaged IMA packet", AiffBuilder("AIFC").chunk("COMM", commC(1, 3, 16, 8000, "ima4")).ssnd(cat({good, damaged, good})).bytes(),
         {}, 192, "1 damaged packet of IMA 4:1 data was replaced by silence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.file("in.aifc"), c.bytes);
        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(dir.file("in.aifc"), "", &error)) << error;
        ASSERT_EQ(document.numFrames(), c.frames);
        const auto samples = channelsOf(document)[0];
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(samples[i], c.first[i]) << i;
        // The note counts the replaced packets and names the codec.
        EXPECT_EQ(dynamic_cast<AifcFile&>(*document.audioFile()).decodingNote(), c.note);
        if (*c.note) {
            // The damaged second packet covers frames 64–127 and must be silent. Frame 130, in the
            // third packet, must still be decoded and non-zero.
            for (int i = 64; i < 128; ++i) EXPECT_EQ(samples[i], 0.0f) << i;
            EXPECT_NE(samples[130], 0.0f);
        }
    }
}

TEST(AifcFile, SavesThatCannotBeDoneFailWithAReason)
{
    struct Case {
        const char* compression;
        int channels;
        const char* reason;
    };
    const Case cases[] = {
        {"MAC3", 1, "cannot be written as MACE 3:1"},
        {"raw ", 1, "cannot be written"},
        {"zzzz", 1, "unknown AIFF-C compression type"},
        // The IMA 4:1 encoder takes one or two channels.
        {"ima4", 3, "IMA 4:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        TempDir dir;
        // Puts an existing file at the destination so the test can check that a failed save leaves
        // it untouched.
        writeFileBytes(dir.file("keep.aifc"), text("old"));
        auto document = documentWith(gridSine(100, c.channels), 8000.0, 16);
        std::string error;
        // A compression the codec library can name but not encode ('MAC3'), one that cannot be
        // written ('raw '), and an unknown code must all fail. So must IMA 4:1 with three
        // channels.
        EXPECT_FALSE(saveAifc(*document, dir.file("keep.aifc"), c.compression, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The old bytes must remain: a failed save does not replace the destination.
        EXPECT_EQ(readFileBytes(dir.file("keep.aifc")), text("old"));
    }
}

TEST(AifcFile, ACancelledCompressedSaveReportsFailure)
{
    TempDir dir;
    // 400000 stereo frames of IMA 4:1 give the encoder real work, during which the sheet is
    // checked.
    auto document = documentWith(gridSine(400000, 2), 44100.0, 16);
    // Builds metadata from nothing but the compression key, instead of adding to the document's
    // own.
    document->setMetadata(metadataWith(nullptr, AifcFile::kCompressionTypeKey, "ima4"));
    CancellingSheet sheet;
    std::string error;
    EXPECT_FALSE(document->writeToFile(dir.file("c.aifc"), "AIFF-C Audio", &error, &sheet));
    // A cancelled save counts as a failure, and its error says it was cancelled.
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
}

// A selection is saved without the document's settings: as IMA 4:1.
TEST(AifcFile, ASavedSelectionHoldsItsTracksAndRange)
{
    TempDir dir;
    const auto signal = gridSine(1000, 2, 0.5);
    auto document = documentWith(signal, 8000.0, 16);
    // Times are in seconds: 100 / 8000 to 300 / 8000 is frames 100 to 300 at 8000 Hz. Track 1 is
    // the track compared below.
    SoundSelection selection{100.0 / 8000.0, 300.0 / 8000.0, 1, 1};
    std::string error;
    ASSERT_TRUE(document->writeToFile(dir.file("sel.aifc"), "AIFF-C Audio", &error, nullptr, &selection)) << error;
    SoundDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(dir.file("sel.aifc"), "", &error)) << error;
    ASSERT_EQ(reopened.countOfTracks(), 1u);
    // 200 selected frames round up to four IMA 4:1 packets: (200 + 63) / 64 * 64 = 256.
    ASSERT_EQ(reopened.numFrames(), 256);
    EXPECT_EQ(fourCCToString(dynamic_cast<AifcFile&>(*reopened.audioFile()).compressionType()), "ima4");
    const auto read = channelsOf(reopened);
    // Compared from frame 64 onward, past the first ADPCM packet, against track 1 shifted by the
    // selection's 100-frame start.
    for (int i = 64; i < 200; ++i) EXPECT_NEAR(read[0][i], signal[1][100 + i], 0.01f) << i;
}

TEST(AifcFile, CompressionNamesAndWritableTypes)
{
    // Lookup ignores case and returns the stored spelling: "IMA4" gives 'ima4', "none" gives
    // 'NONE'. "raw" is padded with a space to four characters.
    EXPECT_EQ(AifcFile::compressionTypeNamed("IMA4"), fourCC("ima4"));
    EXPECT_EQ(AifcFile::compressionTypeNamed("ULAW"), fourCC("ulaw"));
    EXPECT_EQ(AifcFile::compressionTypeNamed("none"), fourCC("NONE"));
    EXPECT_EQ(AifcFile::compressionTypeNamed("FL32"), fourCC("fl32"));
    EXPECT_EQ(AifcFile::compressionTypeNamed("raw"), fourCC("raw "));
    // Unknown names give a false, zero code rather than a guess.
    EXPECT_FALSE(AifcFile::compressionTypeNamed("able"));
    EXPECT_FALSE(AifcFile::compressionTypeNamed("imaadpcm"));
    const auto writable = AifcFile::writableCompressionTypes();
    // Every type the round-trip test writes must be listed as writable; MACE 3:1 must not be.
    for (const std::string type : {"NONE", "twos", "sowt", "fl32", "fl64", "in24", "in32", "ulaw", "alaw", "ima4"})
        EXPECT_NE(std::find(writable.begin(), writable.end(), code(type)), writable.end()) << type;
    EXPECT_EQ(std::find(writable.begin(), writable.end(), fourCC("MAC3")), writable.end());
}

// The codec choice: the formats offered and the answers of the dialog.
TEST(EncodingController, OffersTheEncodableCompressedFormats)
{
    auto controller = EncodingController::initWithDataFormat(fourCC("ima4"));
    ASSERT_NE(controller, nullptr);
    // Those of A-law, IMA 4:1, µ-law and MACE the codec library encodes.
    EXPECT_EQ(controller->formatIDs(), (std::vector<uint32_t>{fourCC("ima4"), fourCC("ulaw"), fourCC("alaw")}));
    EXPECT_EQ(controller->formatNames(), (std::vector<std::string>{"IMA 4:1", "\u00B5Law 2:1", "aLaw 2:1"}));
    EXPECT_EQ(controller->selectedIndex(), 0);
    // Without a presenter or window, ask() keeps the preselected format and reports success.
    controller->ask();   // no window: the preselected format stands
    EXPECT_TRUE(controller->success());
    EXPECT_EQ(controller->dataFormat(), fourCC("ima4"));
    // An index past the three offered formats is ignored, and the format stays 'ima4'.
    controller->takeSelectedIndex(7);
    EXPECT_EQ(controller->dataFormat(), fourCC("ima4"));
    controller->takeSelectedIndex(2);
    EXPECT_EQ(controller->dataFormat(), fourCC("alaw"));
    // cancel() turns the answer to false.
    controller->cancel();
    EXPECT_FALSE(controller->success());

    auto unknown = EncodingController::initWithDataFormat(fourCC("MAC3"));
    ASSERT_NE(unknown, nullptr);
    // A format that is not offered gives index -1 instead of falling back to the first entry.
    EXPECT_EQ(unknown->selectedIndex(), -1);

    LogCapture log;
    AifcFile::showListOfAvailableEncoders();
    // rfind with position 0 only matches at the start, so this checks that the log begins with the
    // heading and IMA 4:1.
    EXPECT_EQ(log.text().rfind("Encoders:\nIMA 4:1\n", 0), 0u) << log.text();
}

TEST(EncodingController, TheDialogDecidesTheWritersCompression)
{
    struct Case {
        int pick;                 // -1: cancel
        bool answer;
        const char* compression;
    };
    // Picking index 1 chooses 'ulaw' and the dialog answers true. Cancelling answers false and
    // leaves the writer's preselected 'ima4'.
    const Case cases[] = {{1, true, "ulaw"}, {-1, false, "ima4"}};
    for (const Case& c : cases) {
        // The presenter runs in place of a window when the dialog is shown. It captures `c` by
        // reference, so it must be replaced before `c` changes.
        EncodingController::setPresenter([&](EncodingController& controller) {
            EXPECT_EQ(controller.dataFormat(), fourCC("ima4"));   // preselected
            if (c.pick < 0) return controller.cancel();
            controller.takeSelectedIndex(c.pick);
            controller.ok();
        });
        // A new writer for 44100 Hz, 16-bit stereo. Its compression is 'ima4', as the presenter
        // checks.
        AifcFile writer(44100.0, 16, 2);
        EXPECT_EQ(writer.showOptionsDialog(), c.answer);
        EXPECT_EQ(fourCCToString(writer.compressionType()), c.compression);
        // Clears the global presenter so later dialogs, in this loop or other tests, do not run
        // this lambda.
        EncodingController::setPresenter({});
    }
}
