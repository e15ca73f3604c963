/*
 * Checks the model behind the split-by-markers dialog: how it reads and stores the number-prefix
 * setting, which folder it starts in, and what split() writes. The first test stores the prefix
 * choice and reads it back through a second model built on the same settings, then shows the start
 * folder follows the document's file. The second test puts two markers in a 1000-frame document,
 * so there are three sections. It first has split() refuse bad folders, then write one file per
 * section, named with and without numbers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "dialogs/SplitByMarkersModel.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// True only when stat() succeeds and the path is a regular file, so a missing path or a folder
// both give false.
bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

TEST(SplitByMarkersModel, PrefixSettingAndFolderToStartIn)
{
    // Each test builds its own store and settings, so the prefix value set here is read back only
    // through this store.
    Defaults store("");
    ApplicationSettings settings(store);
    auto document = documentWithTracks({Samples(100, 0.5f)}, 100.0, Caches::Off);
    SplitByMarkersModel fresh(*document, settings);
    EXPECT_TRUE(fresh.addPrefix()) << "numbered unless the user said otherwise";
    EXPECT_FALSE(fresh.folder().empty());
    EXPECT_EQ(fresh.folder(), SplitByMarkersModel::initialFolder(*document));
    fresh.setAddPrefix(false);
    // The choice is kept in the store as an integer, 0 for off and 1 for on, under this key.
    EXPECT_EQ(store.integerForKey("splitByMarkers.addPrefix"), 0);
    // A second model built from the same settings starts with the stored choice, not the default.
    EXPECT_FALSE(SplitByMarkersModel(*document, settings).addPrefix());
    fresh.setAddPrefix(true);
    EXPECT_EQ(store.integerForKey("splitByMarkers.addPrefix"), 1);

    TempDir dir;
    document->setFileName(dir.file("take.aif"));
    // rfind(prefix, 0) == 0 is a starts-with test: once the document has a file name, the start
    // folder lies inside that file's folder.
    EXPECT_EQ(SplitByMarkersModel::initialFolder(*document).rfind(dir.path(), 0), 0u)
        << SplitByMarkersModel::initialFolder(*document);
}

TEST(SplitByMarkersModel, WritesOneFilePerSectionOrSaysWhyNot)
{
    Defaults store("");
    ApplicationSettings settings(store);
    TempDir dir;
    // 10 s at 100 Hz with markers at 2 s and 5 s.
    auto document = documentWithTracks({Samples(1000, 0.25f)}, 100.0, Caches::Off);
    document->setFileName(dir.file("song.aif"));
    document->addMarker(std::make_shared<AudioMarker>(0, 200, "A"));
    document->addMarker(std::make_shared<AudioMarker>(0, 500, "B/C"));
    SplitByMarkersModel model(*document, settings);
    // The markers at frames 200 and 500 cut the 1000 frames into 0–200, 200–500 and 500–1000.
    EXPECT_EQ(model.expectedSections(), 3u);

    const struct {
        const char* folder;
        bool ok;
    } refused[] = {{"", false}, {"/no/such/folder", false}};
    // Both an empty folder and a folder that does not exist must fail. Each must give a message
    // and report no written paths.
    for (const auto& c : refused) {
        model.setFolder(c.folder);
        std::vector<std::string> written;
        std::string error;
        EXPECT_FALSE(model.split(written, nullptr, &error)) << c.folder;
        EXPECT_FALSE(error.empty()) << c.folder;
        EXPECT_TRUE(written.empty());
    }
    // This path names the document's own file, so it is refused as a target folder.
    model.setFolder(dir.file("song.aif"));   // a file, not a folder
    std::vector<std::string> written;
    std::string error;
    EXPECT_FALSE(model.split(written, nullptr, &error));

    model.setFolder(dir.path());
    ASSERT_TRUE(model.split(written, nullptr, &error)) << error;
    // The first section is named after the document's file and later ones after their markers.
    // Each name gets a two-digit number and a space. "B/C" becomes "B:C" because '/' cannot appear
    // in a file name.
    EXPECT_EQ(written, (std::vector<std::string>{dir.file("01 song.aif"), dir.file("02 A.aif"), dir.file("03 B:C.aif")}));
    for (const auto& path : written) EXPECT_TRUE(isFile(path)) << path;

    // Again, without numbers: nothing is written over.
    model.setAddPrefix(false);
    ASSERT_TRUE(model.split(written, nullptr, &error)) << error;
    // Without the prefix, the first section is expected as song-1.aif, not song.aif, while the
    // marker names stay as they are.
    EXPECT_EQ(written, (std::vector<std::string>{dir.file("song-1.aif"), dir.file("A.aif"), dir.file("B:C.aif")}));
}
