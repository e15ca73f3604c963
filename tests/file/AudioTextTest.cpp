// Tab-delimited text export: one line per frame, one column per channel, nine
// decimals with a point whatever the locale, no header and no extra line. The
// Sound Designer II resources are read and written in the C locale too.
#include "file/AudioText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <cmath>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "document/DocumentTypes.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "file/SoundDesigner2File.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Builds an in-memory document with one track per inner vector, each track holding that vector's
// samples as a single clip placed at frame 0; two vectors of two samples give two tracks of two
// frames.
std::unique_ptr<SoundDocument> documentOf(const std::vector<std::vector<float>>& channels)
{
    auto document = std::make_unique<SoundDocument>();
    // The track count is set before any clip is placed, so each index t passed to
    // replaceDataAtOffset below names a track that exists.
    document->setNumTracks(static_cast<int32_t>(channels.size()));
    for (size_t t = 0; t < channels.size(); ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        clip->appendData(channels[t]);
        document->replaceDataAtOffset(0, 0, static_cast<int32_t>(t), clip);
    }
    return document;
}

// Returns the whole file as a string, so a complete export can be compared with the expected text
// in one assertion.
std::string fileText(const std::string& path)
{
    const auto bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Switches LC_ALL to a locale with a decimal comma for the object's lifetime:
// an installed one, or one compiled into a private folder with localedef.
class CommaLocale {
public:
    // Tries the installed names in order and stops at the first one setlocale accepts; if none is
    // accepted and localedef exists, it compiles de_DE into the private folder and points LOCPATH
    // there. If every step fails, mActive stays false and the test skips.
    CommaLocale()
    {
        // Querying with a null name changes nothing; the current name is saved so the destructor
        // can restore it.
        mPrevious = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name)) {
                mActive = true;
                return;
            }
        }
        if (!toolAvailable("localedef")) return;
        // A nonzero exit from localedef is tolerated when the compiled locale folder exists
        // anyway; the locale is given up only when both checks fail.
        if (runCommand("localedef -i de_DE -f UTF-8 " + shellQuote(mFolder.file("de_DE.UTF-8")) + " >/dev/null 2>&1") != 0 &&
            !std::filesystem::exists(mFolder.file("de_DE.UTF-8"))) {
            return;
        }
        // A LOCPATH that was already set is remembered, so the destructor puts it back instead of
        // removing a variable the environment had.
        const char* previous = std::getenv("LOCPATH");
        if (previous) mPreviousLocPath = previous;
        ::setenv("LOCPATH", mFolder.path().c_str(), 1);
        mActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // The destructor body runs before the members are destroyed, so the private folder still
    // exists while the locale switches back.
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, mPrevious.c_str());
        if (mPreviousLocPath) ::setenv("LOCPATH", mPreviousLocPath->c_str(), 1);
        else ::unsetenv("LOCPATH");
    }
    bool active() const { return mActive; }

private:
    TempDir mFolder;
    // Copied into a string because the pointer setlocale returns may be overwritten by later
    // setlocale calls.
    std::string mPrevious;
    std::optional<std::string> mPreviousLocPath;
    bool mActive = false;
};

} // namespace

TEST(AudioText, FormatsFramesAsTabSeparatedColumns)
{
    struct Case {
        std::vector<float> interleaved;
        int32_t channels;
        const char* text;
    };
    // Each case gives interleaved samples, a channel count and the exact text expected; {0.5,
    // -0.25} with 2 channels is one frame, so one line with two columns. The -0.0f case shows that
    // negative zero keeps its sign.
    const Case cases[] = {
        {{0.5f, -0.25f}, 2, "0.500000000\t-0.250000000\n"},
        {{0.0f, 1.0f, -1.0f}, 1, "0.000000000\n1.000000000\n-1.000000000\n"},
        {{0.1f}, 1, "0.100000001\n"},                           // the float itself, nine decimals
        {{1.0f / 3, -0.0f, 2.5f}, 3, "0.333333343\t-0.000000000\t2.500000000\n"},
        {{0.5f, 0.25f, 0.125f}, 2, "0.500000000\t0.250000000\n"},   // a partial frame is left out
        {{}, 2, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioText::formatFrames(c.interleaved.data(), c.interleaved.size(), c.channels), c.text);
    }
    const float big[] = {std::numeric_limits<float>::max()};
    // FLT_MAX in fixed notation has 39 integer digits, then the point, nine decimals and the
    // newline: 39 + 1 + 9 + 1 = 50 characters. This shows no exponent form is used.
    EXPECT_EQ(AudioText::formatFrames(big, 1, 1).size(), 39u + 1 + 9 + 1);
}

TEST(AudioText, SavesTheWholeDocumentOrASelectionOfTracks)
{
    TempDir dir;
    // Two tracks of two samples each are interleaved frame by frame, so track 0's 0.5 and track
    // 1's -0.25 share the first line.
    auto stereo = documentOf({{0.5f, 0.0f}, {-0.25f, 1.0f}});
    std::string error;
    ASSERT_TRUE(stereo->writeToFile(dir.file("s.txt"), "", &error)) << error;
    EXPECT_EQ(fileText(dir.file("s.txt")), "0.500000000\t-0.250000000\n0.000000000\t1.000000000\n");

    auto mono = documentOf({{0.25f, -0.5f, 0.75f}});
    ASSERT_TRUE(mono->writeToFile(dir.file("m.txt"), "Tab-delimited Text", &error)) << error;
    EXPECT_EQ(fileText(dir.file("m.txt")), "0.250000000\n-0.500000000\n0.750000000\n");   // three lines, no more

    // The end time is 2.0/44100 and the last two fields are both 1; the expected output holds only
    // the second track's two samples, one per line.
    SoundSelection secondTrack{0.0, 2.0 / 44100, 1, 1};
    ASSERT_TRUE(stereo->writeToFile(dir.file("one.txt"), "", &error, nullptr, &secondTrack)) << error;
    EXPECT_EQ(fileText(dir.file("one.txt")), "-0.250000000\n1.000000000\n");
}

TEST(AudioText, WritesLongDocumentsInOrderAcrossBlocks)
{
    TempDir dir;
    // The ramp repeats every 1000 frames, so frame i holds (i mod 1000)/1000; the last frame,
    // 69999, holds 999/1000.
    std::vector<float> ramp(70000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 1000) / 1000.0f;
    auto document = documentOf({ramp});
    std::string error;
    ASSERT_TRUE(document->writeToFile(dir.file("long.txt"), "", &error)) << error;
    const std::string text = fileText(dir.file("long.txt"));
    // Exactly one newline per frame shows that no frame was lost or repeated between the writer's
    // blocks and that no extra line was added.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 70000);
    // Each line is 12 characters (digit, point, nine decimals, newline), so 24 characters cover
    // frames 0 and 1.
    EXPECT_EQ(text.substr(0, 24), "0.000000000\n0.001000000\n");
    EXPECT_EQ(text.substr(text.size() - 12), "0.999000013\n");   // the float nearest 0.999
}

TEST(AudioText, PrintsAPointInEveryLocale)
{
    CommaLocale locale;
    // Without a comma locale the check would prove nothing, so the test skips rather than passes.
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    // The C library's own formatting confirms that the comma is in effect, so a point from
    // formatFrames below comes from the formatter itself.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");   // the locale is in effect
    const float frame[] = {0.5f, -0.25f};
    EXPECT_EQ(AudioText::formatFrames(frame, 2, 2), "0.500000000\t-0.250000000\n");

    // The whole save, and the Sound Designer II resources, under that locale.
    TempDir dir;
    auto document = documentOf({{0.5f}, {-0.25f}});
    // A fractional rate makes the locale matter for the resources: a write or read that used the
    // comma would change the rate that is reopened.
    document->setSampleRate(22050.5);
    std::string error;
    ASSERT_TRUE(document->writeToFile(dir.file("c.txt"), "", &error)) << error;
    EXPECT_EQ(fileText(dir.file("c.txt")), "0.500000000\t-0.250000000\n");
    ASSERT_TRUE(document->writeToFile(dir.file("c.sd2"), "", &error)) << error;
    SoundDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(dir.file("c.sd2"), "", &error)) << error;
    EXPECT_EQ(reopened.sampleRate(), 22050.0);   // written "%1.0f", ties to even

    // A rate with decimals in the resources is read with its point.
    ResourceFork fork;
    fork.addStringResource(1000, "2");
    fork.addStringResource(1001, "22050.5");
    fork.addStringResource(1002, "1");
    ASSERT_TRUE(ResourceFile::writeCompanion(dir.file("c.sd2"), fork, fourCC("Sd2f"), fourCC("Aurv")));
    auto file = SoundDesigner2File::initWithContentsOfFile(dir.file("c.sd2"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sampleRate(), 22050.5);
}

TEST(AudioText, IsWrittenButNeverRead)
{
    // The type is looked up by its name; its flags say it can be created but never opened, and no
    // file header is checked for it.
    const DocumentType* type = DocumentTypes::named("Tab-delimited Text");
    ASSERT_TRUE(type);
    EXPECT_FALSE(type->open);
    EXPECT_FALSE(type->validateFileHeader);
    EXPECT_TRUE(type->create);
    // The .txt extension still maps to this type, so the extension alone cannot choose a reader
    // for text.
    EXPECT_EQ(DocumentTypes::typeForExtension("x.txt"), "Tab-delimited Text");

    // Opening text asks the importer, which says what the file is.
    TempDir dir;
    // The file holds text that reads like a sample value; it is not parsed back, and the importer
    // reports it as text.
    writeFileBytes(dir.file("a.txt"), {'0', '.', '5', '\n'});
    SoundDocument document;
    std::string error;
    EXPECT_FALSE(document.readFromFile(dir.file("a.txt"), "", &error));
    EXPECT_EQ(error, "not a sound file: it seems to be a text file");
}
