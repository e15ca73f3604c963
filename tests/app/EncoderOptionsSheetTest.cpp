// The options sheet of a save through an encoder, driven from the keyboard: OK
// keeps the typed values in the document's settings and stops asking, a bad
// value keeps the sheet open with the reason and changes nothing, Escape changes
// nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/EncoderOptionsSheet.h"
#include "document/SoundDocument.h"
#include "file/EncoderOptions.h"

using namespace aurovel;

namespace {

// key1 and value1 are checked only when the case expects the sheet to accept.
struct SheetCase {
    const char* name;
    const char* type;
    const char* field;        // the typed field, or null
    const char* typed;
    Qt::Key key;              // Return or Escape
    bool accepted;
    const char* key1;         // an entry expected after OK ("" for none)
    MetadataValue value1;
};

// "96k" is stored as the integer 96000, while quality and level are stored as doubles. A quality
// of 42 and a FLAC level of 9 are refused.
const SheetCase kCases[] = {
    {"mp3 quality", "MP3 Audio", "quality", "4", Qt::Key_Return, true, "encoder quality", 4.0},
    {"flac level", "FLAC Audio", "level", "8", Qt::Key_Return, true, "encoder level", 8.0},
    {"opus bit rate", "Opus Audio", "bitrate", "96k", Qt::Key_Return, true, "encoder bitrate", int64_t{96000}},
    {"mp3 bad quality", "MP3 Audio", "quality", "42", Qt::Key_Return, false, "", 0.0},
    {"flac bad level", "FLAC Audio", "level", "9", Qt::Key_Return, false, "", 0.0},
    {"escape", "Ogg Vorbis Audio", "quality", "7", Qt::Key_Escape, false, "", 0.0},
};

// Tests whether any key starts with the encoder option prefix; rfind from position 0 checks only
// the start of the key. Null metadata counts as having no entries.
bool hasEncoderEntries(const MetadataPtr& metadata)
{
    if (!metadata) return false;
    for (const auto& [key, value] : *metadata)
        if (key.rfind(kEncoderOptionPrefix, 0) == 0) return true;
    return false;
}

} // namespace

// Each case uses a fresh document with "ask on save" turned on, types into one field and presses
// Return or Escape. On acceptance the value is stored and the flag is cleared. On refusal neither
// happens.
TEST(EncoderOptionsSheet, KeysTakeOrRefuseTheValues)
{
    for (const SheetCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SoundDocument document;
        // Starting with the flag set lets an accepted sheet show that it clears it.
        document.setShowOptionsWindowOnSave(true);
        EncoderOptionsSheet sheet(document, c.type);
        sheet.show();
        auto* edit = qobject_cast<QLineEdit*>(sheet.control(c.field));
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(edit->accessibleName().isEmpty());
        edit->setFocus();
        // Selecting all makes the typed text replace the field's default value.
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, c.key);
        if (c.accepted) {
            EXPECT_EQ(sheet.result(), QDialog::Accepted);
            const MetadataPtr metadata = document.metadata();
            ASSERT_TRUE(metadata);
            const auto it = metadata->find(c.key1);
            ASSERT_NE(it, metadata->end());
            EXPECT_EQ(it->second, c.value1);
            EXPECT_FALSE(document.showOptionsWindowOnSave());
        } else {
            EXPECT_FALSE(hasEncoderEntries(document.metadata()));
            EXPECT_TRUE(document.showOptionsWindowOnSave());
            if (c.key == Qt::Key_Return) {
                EXPECT_TRUE(sheet.isVisible());
                EXPECT_TRUE(sheet.problemLabel()->isVisible());
                // The reason shown in the problem label must name the field that was refused.
                EXPECT_TRUE(sheet.problemLabel()->text().contains(c.field)) << sheet.problemLabel()->text().toStdString();
            } else {
                EXPECT_EQ(sheet.result(), QDialog::Rejected);
            }
        }
    }
}

// MP3 starts in VBR mode, where only the quality field is enabled. Switching to CBR enables only
// the bit rate field, which shows 192k.
TEST(EncoderOptionsSheet, Mp3ModeChoosesWhichFieldApplies)
{
    SoundDocument document;
    EncoderOptionsSheet sheet(document, "MP3 Audio");
    auto* mode = qobject_cast<QComboBox*>(sheet.control("mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentData().toString(), "vbr");
    EXPECT_EQ(mode->currentText(), "Variable bit rate (VBR)");
    EXPECT_TRUE(sheet.control("quality")->isEnabled());
    EXPECT_FALSE(sheet.control("bitrate")->isEnabled());
    mode->setCurrentIndex(mode->findData("cbr"));
    EXPECT_FALSE(sheet.control("quality")->isEnabled());
    EXPECT_TRUE(sheet.control("bitrate")->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit*>(sheet.control("bitrate"))->text(), "192k");
}
