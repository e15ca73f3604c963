// The movie importer without outside tools: System 7 sound resources wherever a
// file carries them (companion, attribute, data fork), each compression decoded
// to the right length and values, sounds cut short kept and reported, cancels
// keeping the part decoded, and files that are not sound refused with a message
// that says what they seem to be.
#include "file/FileImporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/xattr.h>

#include "SoundResourceBuilder.h"
#include "TestSupport.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "file/AacFile.h"
#include "file/Mp3File.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// The resource type under which each sound below is stored and searched for.
constexpr FourCharCode kSnd = fourCC("snd ");

// The clip a decoded channel went into (the importer's sinks are the document's clips here).
std::shared_ptr<MutableAudioClip> clipOf(const std::shared_ptr<SampleSink>& sink)
{
    // dynamic_pointer_cast returns null for a sink that is not a MutableAudioClip, so callers rely
    // on MutableAudioClip::sinkFactory having made the sinks.
    return std::dynamic_pointer_cast<MutableAudioClip>(sink);
}

// A System 7 sound file: an empty data fork, the sound in the companion.
void writeSoundFile(const std::string& path, const Bytes& resource, FourCharCode type = fourCC("sfil"))
{
    // The empty data fork is written first, so the file exists before its companion is written
    // beside it.
    writeFileBytes(path, {});
    ResourceFork fork;
    fork.addResource(kSnd, 128, resource, "Beep");
    ASSERT_TRUE(ResourceFile::writeCompanion(path, fork, type, fourCC("movr")));
}

// Builds big-endian 16-bit samples interleaved by frame. The value (i*97 + c*5000) mod 60000 minus
// 30000 stays within -30000..29999, so it fits int16; frame 1 of channel 1 gives 5097 - 30000 =
// -24903.
Bytes ramp16(int frames, int channels)
{
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const auto v = static_cast<int16_t>((i * 97 + c * 5000) % 60000 - 30000);
            const Bytes s = be16(static_cast<uint16_t>(v));
            b.insert(b.end(), s.begin(), s.end());
        }
    }
    return b;
}

// The G.711 mu-law expansion.
// Stored integers as the document holds them: multiples of 1/127 (8 bits) and
// of 1/32767 (16 bits).
float stored8(int v)
{
    // The test computes the same float expression as the expected stored value, so comparisons can
    // be exact; v = 127 gives 1.0.
    return static_cast<float>(v) * static_cast<float>(1.0 / 127.0);
}

float stored16(int v)
{
    // v = 32767 gives 1.0, and negative values scale by the same factor.
    return static_cast<float>(v) * static_cast<float>(1.0 / 32767.0);
}

int16_t ulawToLinear(uint8_t byte)
{
    // As traced: byte 0xFF gives u = 0, t = 0x84, result 0; byte 0x00 gives u = 0xFF, t = (120 +
    // 132) << 7 = 32256, and the sign bit makes the result 132 - 32256 = -32124.
    const uint8_t u = static_cast<uint8_t>(~byte);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::vector<float> channel(const SoundDocument& document, int track)
{
    // Reads every frame of one track from frame 0 and dereferences the result directly.
    return *document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), track);
}

class RecordingSheet : public ProgressSheet {
public:
    // title must point at a string that outlives the sheet, because the destructor writes into it.
    explicit RecordingSheet(bool cancel, std::string* title) : mCancel(cancel), mTitle(title) {}
    // The title is copied when the sheet is destroyed, so the test can read it after the importer
    // has dropped the sheet.
    ~RecordingSheet() override { *mTitle = title(); }

protected:
    bool pollCancel() override { return mCancel; }

private:
    bool mCancel;
    std::string* mTitle;
};

struct FactoryGuard {
    // Resets the factory even when an ASSERT returns early, so later tests do not get the
    // cancelling sheet.
    ~FactoryGuard() { FileImporter::setProgressSheetFactory({}); }
};

} // namespace

TEST(FileImporter, ReadsSystem7SoundsWhereverTheFileCarriesThem)
{
    TempDir dir;
    const double rate22k = 22254.54545;
    Bytes pcm8(300);
    // i*7 wraps modulo 256 as a byte, so 300 bytes run through the byte range several times.
    for (size_t i = 0; i < pcm8.size(); ++i) pcm8[i] = static_cast<uint8_t>(i * 7);
    const Bytes standard = soundResourceFormat1(standardSoundHeader(rate22k, pcm8, 300));
    const Bytes stereo16 = soundResourceFormat1(extendedSoundHeader(2, 400, 32000, 16, ramp16(400, 2)));

    // In the AppleDouble companion of a file of type 'sfil' with an empty data fork.
    writeSoundFile(dir.file("Beep"), standard);
    // In a bare resource fork as the companion.
    writeFileBytes(dir.file("Sosumi"), {});
    ResourceFork fork;
    fork.addResource(kSnd, 1, stereo16);
    // The companion here is only the raw fork bytes, with no header around them.
    writeFileBytes(ResourceFile::companionPath(dir.file("Sosumi")), fork.data());
    // A resource fork copied as the data fork.
    writeFileBytes(dir.file("Quack.rsrc"), fork.data());
    // A bare sound resource as the data fork.
    writeFileBytes(dir.file("Wild Eep"), soundResourceFormat2(standardSoundHeader(rate22k, pcm8, 300)));

    struct Case {
        const char* file;
        int32_t channels;
        int32_t bits;
        double rate;
        int64_t frames;
    };
    // Sosumi and Quack.rsrc carry the same stereo resource, so they must give identical results.
    const Case cases[] = {
        {"Beep", 1, 8, rate22k, 300},
        {"Sosumi", 2, 16, 32000, 400},
        {"Quack.rsrc", 2, 16, 32000, 400},
        {"Wild Eep", 1, 8, rate22k, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(dir.file(c.file), "", &error)) << error;
        EXPECT_EQ(document.fileType(), "System 7 Sound");
        EXPECT_EQ(int32_t(document.countOfTracks()), c.channels);
        EXPECT_EQ(document.sampleSize(), c.bits);
        EXPECT_NEAR(document.sampleRate(), c.rate, 1e-4);
        ASSERT_EQ(document.numFrames(), c.frames);
        if (c.bits == 8) {
            const auto got = channel(document, 0);
            // Each stored byte minus 128 is the signed value; byte 7 becomes -121, stored as
            // -121/127.
            for (int i = 0; i < c.frames; ++i) ASSERT_EQ(got[i], stored8(pcm8[i] - 128)) << i;
        } else {
            const Bytes raw = ramp16(400, 2);
            for (int t = 0; t < 2; ++t) {
                const auto got = channel(document, t);
                for (int i = 0; i < c.frames; ++i) {
                    // Frame i of track t starts at byte (i*2 + t)*2 of the interleaved big-endian
                    // data; frame 1 of track 1 is at byte 6.
                    const auto v = static_cast<int16_t>(readBE16(raw.data() + (i * 2 + t) * 2));
                    ASSERT_EQ(got[i], stored16(v)) << t << " " << i;
                }
            }
        }
    }
}

TEST(FileImporter, ReadsASystem7SoundFromTheResourceForkAttribute)
{
    TempDir dir;
    const std::string path = dir.file("Indigo");
    writeFileBytes(path, {});
    ResourceFork fork;
    fork.addResource(kSnd, 8192, soundResourceFormat1(extendedSoundHeader(1, 250, 11025, 16, ramp16(250, 1))));
    const Bytes bytes = fork.data();
    // The fork goes only into the user attribute; a file system that refuses the attribute skips
    // the test.
    if (::setxattr(path.c_str(), "user.com.apple.ResourceFork", bytes.data(), bytes.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
    EXPECT_EQ(document.fileType(), "System 7 Sound");
    EXPECT_EQ(document.numFrames(), 250);
    EXPECT_EQ(document.sampleRate(), 11025.0);
}

TEST(FileImporter, DecodesEveryCompressionToItsLength)
{
    Bytes ulaw(256);
    // All 256 byte values are present, so every mu-law code is checked once.
    for (int i = 0; i < 256; ++i) ulaw[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* name;
        Bytes resource;
        int32_t channels;
        int64_t frames;
    };
    // The expected frames follow from the second argument: 256 bytes give 256 mono or 128 stereo
    // frames, MACE gives 6 frames per unit (100 to 600), IMA gives 64 (10 to 640, from 34 bytes
    // per channel per unit), and 24-bit gives 300 / 3 = 100.
    const Case cases[] = {
        {"mu-law", soundResourceFormat1(compressedSoundHeader(1, 256, 8000, "ulaw", -1, 16, ulaw)), 1, 256},
        {"A-law stereo", soundResourceFormat1(compressedSoundHeader(2, 128, 8000, "alaw", -1, 16, ulaw)), 2, 128},
        {"MACE 3:1", soundResourceFormat1(compressedSoundHeader(1, 100, 22050, "MAC3", 3, 8, Bytes(200, 0x55))), 1, 600},
        {"MACE 6:1 stereo", soundResourceFormat1(compressedSoundHeader(2, 100, 22050, "MAC6", 4, 8, Bytes(200, 0x55))), 2, 600},
        {"IMA 4:1", soundResourceFormat1(compressedSoundHeader(1, 10, 22050, "ima4", -1, 16, Bytes(340, 0x11))), 1, 640},
        {"IMA 4:1 stereo", soundResourceFormat1(compressedSoundHeader(2, 10, 22050, "ima4", -1, 16, Bytes(680, 0x11))), 2, 640},
        {"24-bit", soundResourceFormat1(extendedSoundHeader(1, 100, 48000, 24, Bytes(300, 0x12))), 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeSoundFile(dir.file("s"), c.resource);
        FileImporter importer(dir.file("s"));
        auto clips = importer.convertWithMessage("Opening s", MutableAudioClip::sinkFactory());
        ASSERT_TRUE(clips) << importer.errorMessage();
        EXPECT_EQ(int32_t(clips->size()), c.channels);
        EXPECT_EQ(importer.numFrames(), c.frames);
        for (const auto& sink : *clips) EXPECT_EQ(clipOf(sink)->numFrames(), c.frames);
        // A complete decode leaves no warning.
        EXPECT_TRUE(importer.warning().empty()) << importer.warning();
        EXPECT_TRUE(importer.isSystem7SoundFile());
        // Only mu-law is checked value by value, against the reference expansion above.
        if (std::string(c.name) == "mu-law") {
            const auto got = clipOf((*clips)[0])->sampleDataAtOffset(0, 256);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(got[i], stored16(ulawToLinear(static_cast<uint8_t>(i)))) << i;
        }
    }
}

TEST(FileImporter, KeepsWhatIsThereOfASoundCutShort)
{
    TempDir dir;
    // The header claims 1000 frames, but the data holds only 600.
    writeSoundFile(dir.file("cut"), soundResourceFormat1(extendedSoundHeader(1, 1000, 8000, 16, ramp16(600, 1))));
    LogCapture log;
    FileImporter importer(dir.file("cut"));
    auto clips = importer.convertWithMessage("Opening cut", MutableAudioClip::sinkFactory());
    ASSERT_TRUE(clips) << importer.errorMessage();
    EXPECT_EQ(importer.numFrames(), 600);
    EXPECT_NE(importer.warning().find("the file ends early: 600 of 1000 frames"), std::string::npos) << importer.warning();
    // The same warning also reaches the log.
    EXPECT_TRUE(log.contains("ends early")) << log.text();
}

TEST(FileImporter, ACancelKeepsThePartDecoded)
{
    FactoryGuard guard;
    TempDir dir;
    writeSoundFile(dir.file("long"), soundResourceFormat1(extendedSoundHeader(1, 100000, 44100, 16, ramp16(100000, 1))));
    std::string title;
    // Every sheet the importer makes reports a cancel at its first poll.
    FileImporter::setProgressSheetFactory([&title] { return std::make_unique<RecordingSheet>(true, &title); });
    std::string error;
    // The AAC class still decodes this sound file through the importer, which is why the recorded
    // title is the importer's "Opening long".
    auto file = AacFile::initWithContentsOfFile(dir.file("long"), MutableAudioClip::sinkFactory(), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(title, "Opening long");
    EXPECT_EQ(file->numFrames(), 32768u);   // the first block
    EXPECT_EQ(AudioClip::clipsOfFile(file).size(), 1u);
    EXPECT_EQ(AudioClip::clipsOfFile(file)[0]->numFrames(), 32768);
    // rfind from position 0 returns 0 only when the warning begins with this text.
    EXPECT_EQ(file->warning().rfind("decoding was cancelled after 32768 frames", 0), 0u) << file->warning();

    // The same file with a sheet that never cancels decodes all 100000 frames with no warning.
    FileImporter::setProgressSheetFactory([&title] { return std::make_unique<RecordingSheet>(false, &title); });
    file = AacFile::initWithContentsOfFile(dir.file("long"), MutableAudioClip::sinkFactory(), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->numFrames(), 100000u);
    EXPECT_TRUE(file->warning().empty());
}

TEST(FileImporter, RefusesFilesThatAreNotSoundSayingWhatTheySeemToBe)
{
    TempDir dir;
    // A movie holding only its header: no track at all.
    const Bytes movieHeader = cat({be32(108), text("mvhd"), Bytes(100, 0)});
    // ftyp is 20 bytes (8 + 4 + 4 + 4), and moov wraps the 108-byte header in 8 more.
    const Bytes emptyMovie = cat({be32(20), text("ftyp"), text("qt  "), be32(0), text("qt  "),
                                  be32(8 + uint32_t(movieHeader.size())), text("moov"), movieHeader});
    Bytes unknown(3000);
    // Setting the high bit of every byte keeps the data out of the ASCII range.
    for (size_t i = 0; i < unknown.size(); ++i) unknown[i] = static_cast<uint8_t>((i * 2654435761u) >> 13) | 0x80;
    struct Case {
        const char* file;
        Bytes bytes;
        const char* error;
    };
    // The extension does not decide the answer: song.mp3 holding HTML is reported as text, and
    // empty.mp3 as empty.
    const Case cases[] = {
        {"empty.mp3", {}, "the file is empty"},
        {"notes.txt", text("Take 3 was the best one.\nUse it.\n"), "not a sound file: it seems to be a text file"},
        {"song.mp3", text("<html><body>404</body></html>\n"), "not a sound file: it seems to be a text file"},
        {"cover.png", cat({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(100, 0)}),
         "not a sound file: it seems to be a PNG image"},
        {"score.mid", cat({text("MThd"), be32(6), Bytes(20, 0)}),
         "not a sound file: it seems to be a MIDI file (notes, not recorded sound)"},
        {"manual.pdf", text("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"), "not a sound file: it seems to be a PDF document"},
        {"backup.zip", cat({text("PK\x03\x04"), Bytes(60, 0)}), "not a sound file: it seems to be a ZIP archive"},
        {"clip.mov", emptyMovie, "the movie has no audio track"},
        {"noise.bin", unknown, "not a sound file of a known type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFileBytes(dir.file(c.file), c.bytes);
        SoundDocument document;
        std::string error;
        EXPECT_FALSE(document.readFromFile(dir.file(c.file), "", &error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // A missing file reports the system's error text rather than a guess about the contents.
    EXPECT_FALSE(Mp3File::initWithContentsOfFile(dir.file("absent.mp3"), MutableAudioClip::sinkFactory(), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(FileImporter, RefusesAMovieWithoutSound)
{
    if (!corpusAvailable()) GTEST_SKIP() << "no corpus";
    LogCapture log;
    SoundDocument document;
    std::string error;
    EXPECT_FALSE(document.readFromFile(corpusPath("sample_640x360_no_audio.mov"), "", &error));
    // The error counts the tracks the movie does hold, and the failure is also logged.
    EXPECT_EQ(error, "the movie has no audio track (it holds 1 video track)");
    EXPECT_TRUE(log.contains("Could not instantiate the movie:")) << log.text();
}

TEST(FileImporter, RefusesBrokenSystem7Sounds)
{
    TempDir dir;
    // An unsupported compression code is named, quoted, in the error.
    writeSoundFile(dir.file("bad"), soundResourceFormat1(compressedSoundHeader(1, 4, 8000, "QDM2", -1, 16, Bytes(8, 0))));
    FileImporter importer(dir.file("bad"));
    EXPECT_FALSE(importer.convertWithMessage("Opening bad", MutableAudioClip::sinkFactory()));
    EXPECT_EQ(importer.errorMessage(), "the System 7 sound cannot be read: the sound is compressed as 'QDM2', which cannot be read");

    // Finder type 'sfil' but no sound resource in the fork.
    writeFileBytes(dir.file("none"), {});
    ResourceFork fork;
    // The fork holds a string resource but no sound resource.
    fork.addStringResource(1, "nothing to hear");
    ASSERT_TRUE(ResourceFile::writeCompanion(dir.file("none"), fork, fourCC("sfil"), fourCC("movr")));
    FileImporter empty(dir.file("none"));
    EXPECT_FALSE(empty.convertWithMessage("Opening none", MutableAudioClip::sinkFactory()));
    EXPECT_EQ(empty.errorMessage(), "the System 7 sound file holds no sound resource");
}

TEST(FileImporter, CompressedTypesRefuseToSave)
{
    TempDir dir;
    writeSoundFile(dir.file("s"), soundResourceFormat1(standardSoundHeader(8000, Bytes(10, 0x80), 10)));
    auto aac = AacFile::initWithContentsOfFile(dir.file("s"), MutableAudioClip::sinkFactory());
    ASSERT_TRUE(aac);
    // The file opens but requires conversion before saving, and no options dialog is offered.
    EXPECT_TRUE(aac->requiresFileConversion());
    EXPECT_FALSE(aac->showOptionsDialog());
    EXPECT_EQ(aac->refusalTitle(), "MPEG-4 AAC Encoding Not Supported");
    EXPECT_EQ(aac->errorMessage(), "This version of Aurovel does not support saving in MPEG-4 AAC format.");
    EXPECT_EQ(aac->fileType(), "MPEG-4");

    // Constructed directly from a rate, bits and channels, with no file behind it.
    Mp3File mp3(44100, 16, 2);
    EXPECT_FALSE(mp3.showOptionsDialog());
    EXPECT_EQ(mp3.refusalTitle(), "MP3 Encoding Not Supported");
    EXPECT_EQ(mp3.errorMessage(), "This version of Aurovel does not support saving in MP3 format.");
    // Captures the log from here on, so only writeHeader's message is checked.
    LogCapture log;
    EXPECT_FALSE(mp3.writeHeader());
    EXPECT_TRUE(log.contains("Aurovel 2.2 does not have MP3 encoding capabilities.")) << log.text();

    // Saving a document in the types read only is refused, and nothing is
    // written (MP3 and MPEG-4 AAC have writers of their own).
    SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(dir.file("s"), "", &error)) << error;
    // Each read-only type is refused, and no type writes out even partly.
    for (const char* type : {"QuickTime Movie", "System 7 Sound", "Sun Audio", "WavPack Audio"}) {
        EXPECT_FALSE(document.writeToFile(dir.file("out"), type, &error)) << type;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}
