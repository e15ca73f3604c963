// Sound Designer II: the three 'STR ' resources in an AppleDouble companion,
// the samples alone in the data fork, opening by type only, and saves that
// replace the file and its companion together or not at all.
#include "file/SoundDesigner2File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "AiffTestHelpers.h"
#include "TestSupport.h"
#include "document/DocumentTypes.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "platform/appledouble/AppleDouble.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"

using namespace aurovel;
using namespace aurovel::test;
namespace fs = std::filesystem;

namespace {

// A sample value that the given sample size stores exactly.
float exactSample(int bits, int k)
{
    // At 16 bits and below the sample is k/32767; above 16 bits it is k·2^-23. For example, k =
    // -10000 gives about -0.00119 at 24 bits.
    if (bits <= 16) return static_cast<float>(k) * static_cast<float>(1.0 / 32767.0);
    return std::ldexp(static_cast<float>(k), -23);
}

// Samples are filled first, and the size and rate are set afterwards. The undo history is then
// cleared, so the document starts with no recorded edits.
std::unique_ptr<SoundDocument> documentWith(int channels, int frames, double rate, int bits)
{
    auto document = std::make_unique<SoundDocument>();
    document->setNumTracks(channels);
    for (int t = 0; t < channels; ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        // The value k = (i·37 + t·1000) % 20000 − 10000 stays within −10000 to 9999, and t shifts
        // each track. For example, i = 1 and t = 1 give 1037 − 10000 = −8963.
        for (int i = 0; i < frames; ++i) clip->appendFloat(exactSample(bits, (i * 37 + t * 1000) % 20000 - 10000));
        // This inserts the clip at frame 0 of track t, replacing zero frames.
        document->replaceDataAtOffset(0, 0, t, clip);
    }
    document->setSampleSize(bits);
    document->setSampleRate(rate);
    document->undoManager().removeAllActions();
    return document;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Sorting makes the comparison independent of directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

// Resources 1000, 1001 and 1002 carry the byte size, rate and channel count as text. An empty
// argument leaves that resource out, so tests can drop any one of them.
void writeCompanion(const std::string& path, const std::string& bytes, const std::string& rate, const std::string& channels)
{
    ResourceFork fork;
    if (!bytes.empty()) fork.addStringResource(1000, bytes);
    if (!rate.empty()) fork.addStringResource(1001, rate);
    if (!channels.empty()) fork.addStringResource(1002, channels);
    // An ASSERT inside a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(ResourceFile::writeCompanion(path, fork, fourCC("Sd2f"), fourCC("Aurv")));
}

class CancellingSheet : public ProgressSheet {
protected:
    // Every poll reports a cancel, so a save using this sheet stops at its first check.
    bool pollCancel() override { return true; }
};

} // namespace

TEST(SoundDesigner2, SavesTheResourcesBesideTheSamplesAndReadsThemBack)
{
    struct Case {
        int channels;
        int bits;
        double rate;
        const char* bytesText;
        const char* rateText;
        int bitsRead;
    };
    // 44100.4 is saved as the text "44100" with no decimals and reopens as round(rate). 12 bits
    // take two bytes and read back as 16.
    const Case cases[] = {
        {2, 24, 48000.0, "3", "48000", 24},
        {1, 16, 44100.4, "2", "44100", 16},   // no decimals
        {2, 16, 22050.0, "2", "22050", 16},
        {1, 12, 8000.0, "2", "8000", 16},     // 12 bits take two bytes and reopen as 16
        {3, 32, 96000.0, "4", "96000", 32},
        {1, 8, 11025.0, "1", "11025", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        TempDir dir;
        const std::string path = dir.file("take.sd2");
        const int frames = 1000;
        auto document = documentWith(c.channels, frames, c.rate, c.bits);
        std::string error;
        ASSERT_TRUE(document->writeToFile(path, "", &error)) << error;
        // A save leaves exactly the data file and its "._" companion, with nothing else beside
        // them.
        EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"._take.sd2", "take.sd2"}));
        // The data fork holds only samples. In the first case that is 1000 frames × 2 channels × 3
        // bytes = 6000.
        EXPECT_EQ(fs::file_size(path), uint64_t(frames) * c.channels * ((c.bits + 7) / 8));   // no header

        const Bytes companion = readFileBytes(ResourceFile::companionPath(path));
        auto container = AppleDouble::parse(companion.data(), companion.size());
        ASSERT_TRUE(container && container->resourceFork());
        EXPECT_EQ(container->fileType(), fourCC("Sd2f"));
        EXPECT_EQ(container->creator(), fourCC("Aurv"));
        auto fork = ResourceFork::parse(*container->resourceFork());
        ASSERT_TRUE(fork);
        EXPECT_EQ(fork->stringResource(1000), c.bytesText);
        EXPECT_EQ(fork->stringResource(1001), c.rateText);
        EXPECT_EQ(fork->stringResource(1002), std::to_string(c.channels));

        SoundDocument reopened;
        ASSERT_TRUE(reopened.readFromFile(path, "", &error)) << error;
        EXPECT_EQ(reopened.fileType(), "Sound Designer II");
        EXPECT_EQ(reopened.countOfTracks(), uint32_t(c.channels));
        EXPECT_EQ(reopened.sampleSize(), c.bitsRead);
        EXPECT_EQ(reopened.sampleRate(), std::round(c.rate));
        EXPECT_EQ(reopened.numFrames(), frames);
        // The tolerance is 2/127 for 8 bits and 1/2048 for 12 bits. Other sizes store exactSample
        // values, so they must match exactly.
        const float tolerance = c.bits == 8 ? 2.0f / 127 : c.bits == 12 ? 1.0f / 2048 : 0.0f;
        for (int t = 0; t < c.channels; ++t) {
            const auto got = *reopened.sampleDataAtOffset(0, frames, t);
            const auto want = *document->sampleDataAtOffset(0, frames, t);
            for (int i = 0; i < frames; ++i) ASSERT_NEAR(got[i], want[i], tolerance) << "track " << t << " frame " << i;
        }
    }
}

// The "2" gives 2-byte mono frames, so 1001 bytes hold 500 whole frames. The samples start at 0
// because the data fork has no header.
TEST(SoundDesigner2, ReadsTheFormatFromTheResourcesAndCountsWholeFrames)
{
    TempDir dir;
    const std::string path = dir.file("odd.sd2");
    writeFileBytes(path, Bytes(1001, 0x40));
    writeCompanion(path, "2", "32000", "1");
    std::string error;
    auto file = SoundDesigner2File::initWithContentsOfFile(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->numFrames(), 500u);   // the odd byte is ignored
    EXPECT_EQ(file->sampleSizeInBits(), 16);
    EXPECT_EQ(file->numChannels(), 1);
    EXPECT_EQ(file->sampleRate(), 32000.0);
    EXPECT_EQ(file->dataOffset(), 0u);
    // formatSource names where the format came from, here the companion file.
    EXPECT_EQ(file->formatSource(), "._odd.sd2");
}

TEST(SoundDesigner2, TakesWhatTheResourcesDoNotSayOnlyFromTheUser)
{
    struct Case {
        const char* bytes;
        const char* rate;
        const char* channels;
        const char* unknown;   // what opening without an assumed format names; empty: it opens
        int32_t wantBits;
        double wantRate;
        int32_t wantChannels;
    };
    // Told 8 bits, 8000 Hz, 1 channel where the resources do not say.
    const Case cases[] = {
        {"0", "0", "0", "sample size, sample rate, channels", 8, 8000.0, 1},
        {"-3", "-48000", "-1", "sample size, sample rate, channels", 8, 8000.0, 1},
        {"0.5", "0.9", "0.2", "sample size, sample rate, channels", 8, 8000.0, 1},
        {"abc", "", "x2", "sample size, sample rate, channels", 8, 8000.0, 1},
        {"nan", "inf", "nan", "sample size, sample rate, channels", 8, 8000.0, 1},
        {"9", "1e300", "1e9", "sample size, sample rate, channels", 8, 8000.0, 1},   // beyond what a file holds
        {"2", "1e8", "2", "sample rate", 16, 8000.0, 2},                           // above 10 MHz
        {"3", "22050.5", " 1", "", 24, 22050.5, 1},        // read in the C locale, spaces allowed
        {"1.5", "+8000", "4.9", "", 12, 8000.0, 4},         // converted toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " / " + c.rate + " / " + c.channels);
        TempDir dir;
        const std::string path = dir.file("x.sd2");
        // Frame counts come from 96 bytes divided by the frame size. For example, 16-bit stereo
        // frames are 4 bytes, giving 24 frames.
        writeFileBytes(path, Bytes(96, 0));
        writeCompanion(path, c.bytes, c.rate, c.channels);
        std::string error;
        auto file = SoundDesigner2File::initWithContentsOfFile(path, &error);
        // The file opens on its own only when every resource is usable. needsAssumedFormat must
        // give the opposite answer.
        EXPECT_EQ(bool(file), *c.unknown == 0);
        EXPECT_EQ(SoundDesigner2File::needsAssumedFormat(path), *c.unknown != 0);
        if (*c.unknown) {
            EXPECT_EQ(error, std::string("its Sound Designer II resources give no usable ") + c.unknown);
        }

        // The assumed format fills in only the fields the resources lack. For example, "2", "1e8",
        // "2" keeps 16 bits and 2 channels but takes 8000 Hz.
        file = SoundDesigner2File::initWithContentsOfFile(path, &error, {AssumedFormat{8000.0, 8, 1}});
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->sampleSizeInBits(), c.wantBits);
        EXPECT_EQ(file->sampleRate(), c.wantRate);
        EXPECT_EQ(file->numChannels(), c.wantChannels);
        EXPECT_EQ(file->numFrames(), 96u / uint64_t(file->frameSize()));
    }
}

TEST(SoundDesigner2, WithoutAnyForkOpensOnlyAsTold)
{
    TempDir dir;
    const std::string path = dir.file("bare.sd2");
    writeFileBytes(path, Bytes(400, 0));
    std::string error;
    // With neither a companion nor an attribute, opening fails and the error names the missing
    // resources.
    EXPECT_FALSE(SoundDesigner2File::initWithContentsOfFile(path, &error));
    EXPECT_NE(error.find("resources, which say its sample rate, size and channels, are missing"), std::string::npos)
        << error;
    EXPECT_TRUE(SoundDesigner2File::needsAssumedFormat(path));
    EXPECT_TRUE(SoundDocument::needsAssumedFormat(path));
    // The answer depends on the type: the same path named as Wave Audio needs no assumed format.
    EXPECT_FALSE(SoundDocument::needsAssumedFormat(path, "Wave Audio"));

    LogCapture log;
    auto file = SoundDesigner2File::initWithContentsOfFile(path, &error, {AssumedFormat{48000.0, 24, 1}});
    ASSERT_TRUE(file) << error;
    // 24-bit mono frames are 3 bytes, so 400 bytes hold 133 whole frames with 1 byte left.
    EXPECT_EQ(file->numFrames(), 133u);
    EXPECT_EQ(file->sampleRate(), 48000.0);
    // An assumed format leaves formatSource empty, and the log notes the missing resources.
    EXPECT_TRUE(file->formatSource().empty());
    EXPECT_TRUE(log.contains("No Sound Designer II resources")) << log.text();

    SoundDocument document;
    ASSERT_TRUE(document.readFromFile(path, "", &error, {AssumedFormat{48000.0, 16, 2}})) << error;
    // At 16 bits stereo, frames are 4 bytes, so 400 bytes give 100 frames.
    EXPECT_EQ(document.numFrames(), 100);
    EXPECT_EQ(document.countOfTracks(), 2u);

    // An empty file, a companion opened by itself and a missing file are refused
    // for what they are, and no assumption makes them need one.
    struct Refused {
        std::string path;
        const char* why;
    };
    writeFileBytes(dir.file("empty.sd2"), {});
    writeCompanion(dir.file("song.sd2"), "2", "44100", "2");
    for (const Refused& r : {Refused{dir.file("empty.sd2"), "the file is empty"},
                             Refused{dir.file("._song.sd2"), "AppleDouble companion"},
                             Refused{dir.file("absent.sd2"), "No such file"}}) {
        SCOPED_TRACE(r.path);
        EXPECT_FALSE(SoundDesigner2File::initWithContentsOfFile(r.path, &error));
        EXPECT_NE(error.find(r.why), std::string::npos) << error;
        // These files fail for their own reasons, and no assumed format would help, so
        // needsAssumedFormat stays false.
        EXPECT_FALSE(SoundDesigner2File::needsAssumedFormat(r.path));
    }
    // A data file of zeros with no resources does not pass the header check.
    EXPECT_FALSE(SoundDesigner2File::validateFileHeader(path));
}

TEST(SoundDesigner2, AnAssumedFormatIsParsedAndChecked)
{
    struct Case {
        const char* text;
        const char* error;   // empty: accepted
    };
    // The text must be exactly three comma-separated fields with no spaces. The rate must be 1 Hz
    // to 10 MHz, the size 8, 16, 24 or 32 bits, and the channels 1 to 65535.
    const Case cases[] = {
        {"44100,16,2", ""},
        {"22050.5,24,1", ""},
        {"1,8,65535", ""},
        {"10000000,32,1", ""},
        {"44100,16", "is not RATE,BITS,CHANNELS"},
        {"44100,16,2,1", "is not RATE,BITS,CHANNELS"},
        {"44100, 16,2", "is not RATE,BITS,CHANNELS"},
        {"fast,16,2", "is not RATE,BITS,CHANNELS"},
        {"", "is not RATE,BITS,CHANNELS"},
        {"0.5,16,2", "sample rate must be 1 Hz to 10 MHz"},
        {"1e300,16,2", "sample rate must be 1 Hz to 10 MHz"},
        {"nan,16,2", "sample rate must be 1 Hz to 10 MHz"},
        {"44100,12,2", "sample size must be 8, 16, 24 or 32 bits"},
        {"44100,16,0", "channels must be 1 to 65535"},
        {"44100,16,65536", "channels must be 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto format = parseAssumedFormat(c.text, &error);
        EXPECT_EQ(bool(format), *c.error == 0);
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // The error argument can be omitted when only the result matters.
    const auto format = parseAssumedFormat("22050.5,24,1");
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate, 22050.5);
    EXPECT_EQ(format->sampleSize, 24);
    EXPECT_EQ(format->channels, 1);
}

TEST(SoundDesigner2, RoundTripsThroughTheResourceForkAttribute)
{
    TempDir dir;
    const std::string path = dir.file("mac.sd2");
    std::string error;
    auto document = documentWith(2, 500, 48000.0, 24);
    ASSERT_TRUE(document->writeToFile(path, "", &error)) << error;

    // As a file copied from a Mac keeps it: the fork in an attribute, no companion.
    const Bytes companion = readFileBytes(ResourceFile::companionPath(path));
    // The fork is taken out of the written companion, the companion is deleted, and the fork is
    // put back as the extended attribute.
    const Bytes fork = *AppleDouble::parse(companion.data(), companion.size())->resourceFork();
    ResourceFile::removeCompanion(path);
    // If the file system refuses user extended attributes, the test is skipped instead of failed.
    if (::setxattr(path.c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    SoundDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(path, "", &error)) << error;
    EXPECT_EQ(reopened.sampleSize(), 24);
    EXPECT_EQ(reopened.sampleRate(), 48000.0);
    EXPECT_EQ(reopened.countOfTracks(), 2u);
    // At 24 bits exactSample values survive the trip exactly, so the samples are compared for
    // equality.
    EXPECT_EQ(*reopened.sampleDataAtOffset(0, 500, 1), *document->sampleDataAtOffset(0, 500, 1));
    auto file = std::dynamic_pointer_cast<SoundDesigner2File>(reopened.audioFile());
    ASSERT_TRUE(file);
    // formatSource names the attribute when the fork came from there.
    EXPECT_EQ(file->formatSource(), "user.com.apple.ResourceFork");
}

TEST(SoundDesigner2, IsOpenedByItsExtensionAndNeverDecodedAsSomethingElse)
{
    TempDir dir;
    // Data that starts like an MP3 stream (two frame headers): still Sound Designer II.
    Bytes data(2 * 417, 0);
    // The same 4-byte frame header sits at offset 0 and at offset 417.
    const Bytes frameHeader{0xFF, 0xFB, 0x90, 0x64};
    std::copy(frameHeader.begin(), frameHeader.end(), data.begin());
    std::copy(frameHeader.begin(), frameHeader.end(), data.begin() + 417);
    const std::string path = dir.file("looks-like.sd2");
    writeFileBytes(path, data);
    EXPECT_EQ(DocumentTypes::typeForExtension(path), "Sound Designer II");
    // Content sniffing alone would call the file MP3, but the .sd2 extension decides.
    EXPECT_EQ(DocumentTypes::typeForHeader(path), "MP3 Audio");   // what the header alone would say

    // Without its resources it is refused, not decoded.
    SoundDocument document;
    std::string error;
    EXPECT_FALSE(document.readFromFile(path, "", &error));
    EXPECT_NE(error.find("Sound Designer II resources"), std::string::npos) << error;

    writeCompanion(path, "2", "44100", "2");
    ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
    EXPECT_EQ(document.fileType(), "Sound Designer II");
    // 834 bytes in 4-byte frames (16-bit stereo) give 208 frames.
    EXPECT_EQ(document.numFrames(), int64_t(data.size() / 4));
    EXPECT_EQ(document.countOfTracks(), 2u);

    // A missing .sd2 file fails as missing, without trying the importer.
    SoundDocument other;
    EXPECT_FALSE(other.readFromFile(dir.file("gone.sd2"), "", &error));
    // The error reports the file as missing, not as an import failure.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(SoundDesigner2, ASaveReplacesFileAndCompanionTogetherOrNotAtAll)
{
    TempDir dir;
    const std::string path = dir.file("song.sd2");
    std::string error;
    ASSERT_TRUE(documentWith(2, 2000, 44100.0, 16)->writeToFile(path, "", &error)) << error;
    const Bytes oldData = readFileBytes(path);
    const Bytes oldCompanion = readFileBytes(ResourceFile::companionPath(path));

    {
        SCOPED_TRACE("cancelled");
        // At 100000 frames the save is long enough for the cancelling sheet to be polled.
        auto document = documentWith(1, 100000, 22050.0, 24);
        CancellingSheet sheet;
        EXPECT_FALSE(document->writeToFile(path, "", &error, &sheet));
    }
    {
        SCOPED_TRACE("refused before writing");
        auto document = documentWith(1, 10, 22050.0, 16);
        // A 40-bit sample size is refused before anything is written.
        document->setSampleSize(40);
        EXPECT_FALSE(document->writeToFile(path, "", &error));
    }
    // Neither failed save touched the old data or companion, and no temporary files are left.
    EXPECT_EQ(readFileBytes(path), oldData);
    EXPECT_EQ(readFileBytes(ResourceFile::companionPath(path)), oldCompanion);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"._song.sd2", "song.sd2"}));

    // A save that succeeds replaces both; the open document keeps reading its old data.
    SoundDocument document;
    // This document is opened before the overwrite. After the new save it still reports its 2000
    // frames and 2 tracks.
    ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
    auto changed = documentWith(1, 300, 22050.0, 24);
    ASSERT_TRUE(changed->writeToFile(path, "", &error)) << error;
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"._song.sd2", "song.sd2"}));
    SoundDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(path, "", &error)) << error;
    EXPECT_EQ(reopened.countOfTracks(), 1u);
    EXPECT_EQ(reopened.sampleSize(), 24);
    EXPECT_EQ(reopened.sampleRate(), 22050.0);
    EXPECT_EQ(reopened.numFrames(), 300);
    EXPECT_EQ(document.numFrames(), 2000);
    EXPECT_EQ(document.countOfTracks(), 2u);
}

TEST(SoundDesigner2, RefusesFormatsTheResourcesCannotDescribe)
{
    struct Case {
        double rate;
        int32_t bits;
        int32_t channels;
        const char* reason;
    };
    const Case cases[] = {
        {44100.0, 0, 2, "bits"},
        {44100.0, 33, 2, "bits"},
        {44100.0, 16, 0, "channels"},
        {std::nan(""), 16, 2, "sample rate"},
        {0.0, 16, 2, "sample rate"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // writeHeader checks the rate, size and channels before creating anything, so the folder
        // stays empty.
        SoundDesigner2File writer(c.rate, c.bits, c.channels);
        writer.setFilePath(dir.file("x.sd2"));
        EXPECT_FALSE(writer.writeHeader());
        EXPECT_NE(writer.errorMessage().find(c.reason), std::string::npos) << writer.errorMessage();
        EXPECT_TRUE(folderEntries(dir.path()).empty());
    }
    // A folder that cannot be written: the save fails and says why.
    SoundDesigner2File writer(44100.0, 16, 2);
    writer.setFilePath("/nonexistent-folder/x.sd2");
    EXPECT_FALSE(writer.writeHeader());
    // When the folder is missing, the error names the companion file "._x.sd2".
    EXPECT_NE(writer.errorMessage().find("._x.sd2"), std::string::npos) << writer.errorMessage();
}
