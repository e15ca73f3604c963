// The tags sheet on a document window: filled from the document, driven from the
// keyboard, OK as one undo step that a save writes into the file, Cancel and
// refused texts changing nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/SoundController.h"
#include "app/TagsSheet.h"
#include "document/SoundDocument.h"
#include "file/Metadata.h"
#include "file/WaveFile.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

class TagsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("tone.wav");
        // 4410 mono frames at the default 44100 Hz is a tenth of a second of sine at amplitude
        // 8000.
        writeWave16(path, 4410, 1, [](int f, int) { return static_cast<int16_t>(8000 * std::sin(f * 0.05)); });
        std::string error;
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        // The starting tags are set on the document directly, not through the sheet; the second
        // test's canUndo check relies on this leaving nothing undoable.
        document().setMetadata(metadataWithTags(document().metadata(), {{"title", "Tone"}, {"comment", "a test"}}));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (window) {
            document().undoManager().removeAllActions();
            window->close();
            QApplication::processEvents();
        }
    }
    SoundDocument& document() const { return window->document(); }
    // Triggers the tags action and returns the first visible TagsSheet among the window's
    // children, skipping hidden sheets; nullptr if none is visible.
    TagsSheet* openSheet()
    {
        window->action("tags")->trigger();
        QApplication::processEvents();
        for (TagsSheet* sheet : window->findChildren<TagsSheet*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
};

} // namespace

TEST_F(TagsSheetTest, ShowsTheTagsAndOkReplacesThemAsOneStepASaveWrites)
{
    EXPECT_EQ(window->action("tags")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    TagsSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const char* names[] = {"Title", "Artist", "Album", "Date", "Comment", "Track"};
    const char* shown[] = {"Tone", "", "", "", "a test", ""};
    // The fields come in the order title, artist, album, date, comment, track, and a tag the
    // document lacks shows as empty text.
    for (size_t i = 0; i < TagsModel::kFieldCount; ++i) {
        EXPECT_EQ(sheet->field(i)->accessibleName(), names[i]);
        EXPECT_EQ(sheet->field(i)->text(), shown[i]) << names[i];
    }
    // Opening the sheet puts focus in the title field.
    EXPECT_TRUE(sheet->field(0)->hasFocus());

    // From the keyboard alone: the title is selected, Tab walks the fields in order.
    QTest::keyClicks(sheet->field(0), "Night");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->field(1));
    QTest::keyClicks(sheet->field(1), "Ann");
    // Three tabs pass the empty album and date fields to reach the comment field at index 4.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->field(4));
    // Clearing the comment removes the comment tag from the result rather than storing an empty
    // value.
    sheet->field(4)->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(sheet->field(5), "7");
    // Return in the last field accepts the sheet as OK.
    QTest::keyClick(sheet->field(5), Qt::Key_Return);
    QApplication::processEvents();

    // Empty fields produce no tag, so only three pairs remain, in field order.
    const Tags after = {{"title", "Night"}, {"artist", "Ann"}, {"track", "7"}};
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(tagsOfMetadata(document().metadata()), after);
    EXPECT_EQ(document().undoManager().undoActionName(), "Change Tags");
    EXPECT_TRUE(document().isDocumentEdited());
    EXPECT_TRUE(window->action("undo")->text().contains("Change Tags")) << window->action("undo")->text().toStdString();

    // Reading the saved file back checks that the tags reached the WAVE file, not just the
    // document.
    ASSERT_TRUE(window->saveDocument());
    std::string error;
    auto file = WaveFile::initWithContentsOfFile(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->tags(), after);

    // A single undo restores both original tags, so the whole edit was one step.
    document().undoManager().undo();
    EXPECT_EQ(tagsOfMetadata(document().metadata()), (Tags{{"title", "Tone"}, {"comment", "a test"}}));
}

TEST_F(TagsSheetTest, CancelAndRefusedTextsChangeNothing)
{
    const Tags before = {{"title", "Tone"}, {"comment", "a test"}};
    struct Case {
        const char* name;
        bool cancel;
        QString title;
    };
    // Escape cancels with a changed title; Return with a tab inside the title is refused.
    for (const Case& c : {Case{"Escape", true, "Other"}, Case{"a tab in the title", false, "a\tb"}}) {
        SCOPED_TRACE(c.name);
        TagsSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->field(0)->setText(c.title);
        QTest::keyClick(sheet->field(0), c.cancel ? Qt::Key_Escape : Qt::Key_Return);
        QApplication::processEvents();
        // A refused text keeps the sheet open, while Escape closes it.
        EXPECT_EQ(sheet->isVisible(), !c.cancel);
        EXPECT_EQ(tagsOfMetadata(document().metadata()), before);
        // Neither case may leave anything to undo.
        EXPECT_FALSE(document().undoManager().canUndo());
        if (!c.cancel) {
            EXPECT_TRUE(sheet->refusalLabel()->isVisible());
            EXPECT_TRUE(sheet->refusalLabel()->text().contains("The Title holds")) << sheet->refusalLabel()->text().toStdString();
            // After a refusal, Escape still closes the sheet without changing the tags.
            QTest::keyClick(sheet->field(0), Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_FALSE(sheet->isVisible());
        }
    }
}
