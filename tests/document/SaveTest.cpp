/*
 * Saves documents to AIFF files in a temporary folder and reads them back. It checks samples,
 * track count, sample size and markers, and that a save can overwrite the file the document is
 * still reading from. Samples are built from 16-bit steps so a round trip gives the same floats
 * and vectors compare exactly. Failed or cancelled saves must leave the old file's bytes unchanged
 * and no stray files in the folder. Other tests check the reasons in error messages and that
 * saving a one-track selection writes a mono file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ClipFixtures.h"
#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "file/AudioFile.h"
#include "foundation/ProgressSheet.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;
namespace fs = std::filesystem;

namespace {

// Samples that 16-bit storage holds exactly: k steps of 1/32767, as reading makes them.
float step16(int k)
{
    // Multiplying by the float form of 1/32767 gives the value the test expects reading to
    // produce, so comparisons can use exact equality.
    return static_cast<float>(k) * static_cast<float>(1.0 / 32767.0);
}

std::shared_ptr<MutableDataAudioClip> storableClip(int first, int count)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    for (int i = 0; i < count; ++i) clip->appendFloat(step16(first + i));
    return clip;
}

std::vector<float> storable(int first, int count)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i) v.push_back(step16(first + i));
    return v;
}

std::unique_ptr<SoundDocument> stereoDocument(int frames)
{
    auto document = std::make_unique<SoundDocument>();
    // Each track gets its clip at offset 0 with 0 frames replaced. Track t starts at step t ×
    // 5000, so track 0 reads 0, 1, 2… and track 1 reads 5000, 5001….
    for (int t = 0; t < 2; ++t) document->replaceDataAtOffset(0, 0, t, storableClip(t * 5000, frames));
    MarkerList markers{std::make_shared<AudioMarker>(0, 100, "In"), std::make_shared<AudioMarker>(0, 900, "Out")};
    document->setMarkers(markers);
    // Undo is cleared so the saved and reopened documents begin with no undo steps.
    document->undoManager().removeAllActions();
    return document;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    // The names are sorted so the comparison does not depend on directory order. The tests use
    // this to show no temporary files are left behind.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class CancellingSheet : public ProgressSheet {
protected:
    // Returns true on every poll, so a save that checks this sheet stops at its first check.
    bool pollCancel() override { return true; }
};

} // namespace

TEST(Save, RoundTripKeepsSamplesFormatAndMarkers)
{
    TempDir dir;
    auto document = stereoDocument(1000);
    std::string error;
    ASSERT_TRUE(document->writeToFile(dir.file("a.aif"), "", &error)) << error;
    // A successful save gives the document the new file name.
    EXPECT_EQ(document->fileName(), dir.file("a.aif"));

    SoundDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(dir.file("a.aif"), "", &error)) << error;
    EXPECT_EQ(reopened.fileType(), "AIFF Audio");
    EXPECT_EQ(reopened.countOfTracks(), 2u);
    EXPECT_EQ(reopened.numFrames(), 1000);
    // The document was built from floats, and it is written and read back as 16-bit.
    EXPECT_EQ(reopened.sampleSize(), 16);
    EXPECT_EQ(*reopened.sampleDataAtOffset(0, 1000, 1), storable(5000, 1000));
    ASSERT_EQ(reopened.markers()->size(), 2u);
    EXPECT_EQ((*reopened.markers())[1]->position(), 900);
    EXPECT_EQ((*reopened.markers())[1]->name(), "Out");
    EXPECT_FALSE(reopened.undoManager().canUndo());
}

// Saving onto the file the document reads from must not destroy what it reads.
TEST(Save, SaveOntoItsOwnSourceFile)
{
    TempDir dir;
    const std::string path = dir.file("song.aif");
    std::string error;
    ASSERT_TRUE(stereoDocument(1000)->writeToFile(path, "", &error)) << error;

    SoundDocument document;
    ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
    {
        // The group ends at the closing brace, so deleting from both tracks is a single undo step.
        UndoManager::Group group(document.undoManager(), "Delete");
        for (int t = 0; t < 2; ++t) document.replaceDataAtOffset(0, 300, t, ClipList{});
    }
    ASSERT_TRUE(document.writeToFile(path, "", &error)) << error;
    // Only song.aif remains, so the save left no other file in the folder.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"song.aif"});

    SoundDocument saved;
    ASSERT_TRUE(saved.readFromFile(path, "", &error)) << error;
    EXPECT_EQ(saved.numFrames(), 700);
    EXPECT_EQ(*saved.sampleDataAtOffset(0, 700, 0), storable(300, 700));
    // Deleting frames 0–299 removes the marker at 100 and moves the one at 900 to 600.
    ASSERT_EQ(saved.markers()->size(), 1u);   // "In" fell inside the deleted range
    EXPECT_EQ((*saved.markers())[0]->position(), 600);

    // The open document still reads the old data through its clips, and undo works.
    EXPECT_EQ(*document.sampleDataAtOffset(0, 700, 1), storable(5300, 700));
    document.undoManager().undo();
    EXPECT_EQ(document.numFrames(), 1000);
    EXPECT_EQ(*document.sampleDataAtOffset(0, 1000, 0), storable(0, 1000));
    EXPECT_EQ(*document.sampleDataAtOffset(0, 1000, 1), storable(5000, 1000));
}

TEST(Save, FailedOrCancelledSaveLeavesTheOldFileIntact)
{
    TempDir dir;
    const std::string path = dir.file("keep.aif");
    std::string error;
    ASSERT_TRUE(stereoDocument(50000)->writeToFile(path, "", &error)) << error;
    const std::vector<uint8_t> original = readFileBytes(path);

    {
        SCOPED_TRACE("cancelled");
        auto document = stereoDocument(100000);
        CancellingSheet sheet;
        EXPECT_FALSE(document->writeToFile(path, "", &error, &sheet));
        EXPECT_NE(error.find("cancelled"), std::string::npos);
    }
    {
        SCOPED_TRACE("too large for the format");
        SoundDocument document;
        // Two tracks of 2^30 frames each; the save must fail and the message must mention the 4
        // GiB limit.
        for (int t = 0; t < 2; ++t) document.replaceDataAtOffset(0, 0, t, AudioClip::silence(int64_t(1) << 30));
        EXPECT_FALSE(document.writeToFile(path, "", &error));
        EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
    }
    {
        SCOPED_TRACE("unwritable sample size");
        auto document = stereoDocument(10);
        document->setSampleSize(40);
        EXPECT_FALSE(document->writeToFile(path, "", &error));
    }
    // After all three failures the original bytes are unchanged and keep.aif is still the only
    // entry.
    EXPECT_EQ(readFileBytes(path), original);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"keep.aif"});
}

TEST(Save, ErrorsNameTheReason)
{
    TempDir dir;
    auto document = stereoDocument(10);
    std::string error;
    EXPECT_FALSE(document->writeToFile(dir.file("missing/folder/x.aif"), "", &error));
    // A missing folder gives the system's "No such file or directory" text in the message.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(document->writeToFile(dir.file("x.unknown"), "", &error));
    EXPECT_FALSE(error.empty());

    SoundDocument other;
    EXPECT_FALSE(other.readFromFile(dir.file("absent.aif"), "", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    writeFileBytes(dir.file("junk.aif"), std::vector<uint8_t>(100, 'x'));
    EXPECT_FALSE(other.readFromFile(dir.file("junk.aif"), "", &error));
    EXPECT_FALSE(error.empty());
    // A failed read leaves the document as it was, still with two tracks.
    EXPECT_EQ(other.countOfTracks(), 2u);   // unchanged
}

TEST(Save, SelectionOfOneTrackWritesAMonoFile)
{
    TempDir dir;
    auto document = stereoDocument(1000);
    // Selects 100/44100 s to 300/44100 s on track 1 only: frames 100 to 300 at 44100 Hz, 200
    // frames in all.
    SoundSelection selection{100.0 / 44100, 300.0 / 44100, 1, 1};
    std::string error;
    ASSERT_TRUE(document->writeToFile(dir.file("sel.aif"), "", &error, nullptr, &selection)) << error;
    EXPECT_EQ(document->fileName(), "");   // saving a selection does not rename the document

    SoundDocument part;
    ASSERT_TRUE(part.readFromFile(dir.file("sel.aif"), "", &error)) << error;
    EXPECT_EQ(part.countOfTracks(), 1u);
    // The mono file holds track 1's frames 100–299, starting at step 5100, and it carries no
    // markers.
    EXPECT_EQ(*part.sampleDataAtOffset(0, 200, 0), storable(5100, 200));
    EXPECT_TRUE(part.markers()->empty());
}
