// The piano keyboard dialog without its widgets: reading and naming notes,
// their frequencies, the drawn keys and what a point on them picks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dialogs/KeyboardNotes.h"

using namespace aurovel;

TEST(KeyboardNotes, NoteTextsGiveNoteNumbersOrMinusOne)
{
    const struct {
        const char* text;
        int note;
    } cases[] = {
        {"C4", 48},  {"A4", 57},  {"a4", 57},  {"Bb3", 46}, {"A#3", 46}, {"C#", -1},  {"C", -1},   {"", -1},
        {"Cx", 48},  {"C#x", 49}, {"BB", 59},  {"B5", 71},  {"Cb", -1},  {"Cb1", 11}, {"Cb0", -1}, {"C0", 0},
        {"B#9", 120}, {"G9", 115}, {"D 3", 50}, {"C45", 48}, {"x5", -1},  {"#5", -1},  {"H4", -1},  {"E#4", 53},
        {"\xc3\xa9" "4", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(noteValueFromString(c.text), c.note) << c.text;
}

TEST(KeyboardNotes, NamesUseSharps)
{
    const struct {
        int note;
        const char* name;
    } cases[] = {{48, "C4"}, {57, "A4"}, {46, "A#3"}, {12, "C1"}, {0, "C0"}, {11, "B0"}, {60, "C5"}, {-1, ""}, {-13, ""}};
    for (const auto& c : cases) EXPECT_EQ(nameOfNote(c.note), c.name) << c.note;
    // A flat comes back as the sharp of the same note.
    EXPECT_EQ(nameOfNote(noteValueFromString("Bb3")), "A#3");
    for (int n = 0; n < 120; ++n) EXPECT_EQ(noteValueFromString(nameOfNote(n)), n) << n;
}

TEST(KeyboardNotes, FrequenciesFollowTheTuningReference)
{
    const struct {
        int note, tuning;
        double tuningFrequency, hertz;
    } cases[] = {
        {57, 57, 440.0, 440.0},  {69, 57, 440.0, 880.0},  {45, 57, 440.0, 220.0},
        {48, 57, 440.0, 440.0 * std::pow(2.0, -9.0 / 12.0)}, {57, 57, 415.0, 415.0},
        {57, -1, 440.0, -1.0},   {-1, 57, 440.0, -1.0},   {57, 57, 0.0, -1.0},
        {57, 57, std::numeric_limits<double>::quiet_NaN(), -1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(frequencyFromNote(c.note, c.tuning, c.tuningFrequency), c.hertz, 1e-9) << c.note << " " << c.tuning;
}

TEST(KeyboardLayout, KeysAreCentredWhiteThenBlack)
{
    // 14 white keys of 8 pixels and one to spare: no margin.
    KeyboardLayout exact(KeyboardLayout::widthForWhiteKeys(14), 60.0);
    EXPECT_EQ(exact.whiteKeyCount(), 14);
    EXPECT_DOUBLE_EQ(exact.left(), 0.5);
    const auto& keys = exact.keys();
    ASSERT_EQ(keys.size(), 14u + 10u);
    const int whites[] = {12, 14, 16, 17, 19, 21, 23, 24, 26, 28, 29, 31, 33, 35};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(keys[i].note, whites[i]);
        EXPECT_FALSE(keys[i].black);
        EXPECT_DOUBLE_EQ(keys[i].x, 8.0 * i);
        EXPECT_DOUBLE_EQ(keys[i].width, 9.0);
        EXPECT_DOUBLE_EQ(keys[i].height, 60.0);
    }
    const int blacks[] = {13, 15, 18, 20, 22, 25, 27, 30, 32, 34};
    for (int i = 0; i < 10; ++i) {
        const auto& key = keys[14 + i];
        EXPECT_EQ(key.note, blacks[i]);
        EXPECT_TRUE(key.black);
        EXPECT_TRUE(isBlackKey(key.note));
        EXPECT_DOUBLE_EQ(key.height, 40.0);
        EXPECT_DOUBLE_EQ(key.width, 4.8);
    }
    EXPECT_DOUBLE_EQ(keys[14].x, 0.5 + 8.0 - 0.67 * 4.0 + 0.5);   // C#1 over the C1/D1 border

    // A wider view centres the same keys.
    KeyboardLayout wide(KeyboardLayout::widthForWhiteKeys(14) + 6.0, 60.0);
    EXPECT_EQ(wide.whiteKeyCount(), 14);
    EXPECT_DOUBLE_EQ(wide.left(), 3.5);
    EXPECT_EQ(KeyboardLayout(0.0, 60.0).keys().size(), 0u);
    EXPECT_EQ(KeyboardLayout(std::numeric_limits<double>::quiet_NaN(), 60.0).whiteKeyCount(), 0);
}

TEST(KeyboardLayout, APointPicksTheKeyDrawnThere)
{
    const double w = KeyboardLayout::widthForWhiteKeys(14);
    const struct {
        double widthExtra, x, y;
        int note;
    } cases[] = {
        {0, 0.0, 59.0, 12},     // the lower third of the first white key: C1
        {0, 0.0, 1.0, 12},      // its upper part at the very left: still C1
        {0, 9.0, 10.0, 13},     // over the C1/D1 border, high: C#1
        {0, 9.0, 50.0, 14},     // the same x low down: D1
        {0, 4.0, 10.0, 12},     // left half of C1, high: C1
        {0, 20.0, 10.0, 16},    // E1 has no black key on its right
        {0, 24.5, 10.0, 17},    // F1, left edge: no black key between E and F
        {0, 32.0, 30.0, 18},    // F#1
        {0, 60.0, 59.0, 24},    // the eighth white key: C2
        {0, 111.0, 59.0, 35},   // the last white key: B2
        {0, 200.0, 30.0, -1},   // right of the keys
        {0, 50.0, -1.0, -1},    // above the view
        {0, 50.0, 61.0, -1},    // below the view
        {6, 2.5, 59.0, -1},     // in the left margin of a wider view
        {6, 4.0, 59.0, 12},     // the first key of a wider view, moved right by 3
        {6, 12.0, 10.0, 13},
    };
    for (const auto& c : cases) {
        KeyboardLayout layout(w + c.widthExtra, 60.0);
        EXPECT_EQ(layout.noteAtPoint(c.x, c.y), c.note) << c.widthExtra << " " << c.x << "," << c.y;
    }
}

TEST(KeyboardSheetModel, KeysAndTypedNotesGiveFrequencies)
{
    KeyboardSheetModel sheet;
    EXPECT_EQ(sheet.noteText(), "A4");
    EXPECT_EQ(sheet.frequencyText(), "440");
    EXPECT_EQ(sheet.selectedKey(), 57);
    EXPECT_EQ(sheet.frequency(), 250.0);

    sheet.setSelectedKey(69);
    EXPECT_EQ(sheet.noteText(), "A5");
    EXPECT_EQ(sheet.frequencyText(), "880");
    EXPECT_EQ(sheet.selectedKey(), 69);

    EXPECT_TRUE(sheet.setNoteText("A3"));
    EXPECT_EQ(sheet.frequencyText(), "220");
    EXPECT_EQ(sheet.selectedKey(), 45);
    // No note: the frequency and key stay.
    EXPECT_FALSE(sheet.setNoteText("C#"));
    EXPECT_EQ(sheet.frequencyText(), "220");
    EXPECT_EQ(sheet.selectedKey(), 45);
    EXPECT_TRUE(sheet.setNoteText("A3"));

    // Tuning: a frequency of 0 or less, or a note that names nothing, changes nothing.
    EXPECT_FALSE(sheet.setTuningFrequencyText("0"));
    EXPECT_FALSE(sheet.setTuningFrequencyText("nan"));
    EXPECT_EQ(sheet.frequencyText(), "220");
    EXPECT_TRUE(sheet.setTuningFrequencyText("432"));
    EXPECT_EQ(sheet.frequencyText(), "216");
    EXPECT_FALSE(sheet.setTuningNoteText("zz"));
    EXPECT_EQ(sheet.frequencyText(), "216");
    EXPECT_TRUE(sheet.setTuningNoteText("A3"));
    EXPECT_EQ(sheet.frequencyText(), "432");

    // OK takes the frequency field; 0 or text keeps the dialog open.
    sheet.setFrequencyText("0");
    EXPECT_FALSE(sheet.ok());
    sheet.setFrequencyText("abc");
    EXPECT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.frequency(), 250.0);
    sheet.setFrequencyText("261.5");
    EXPECT_TRUE(sheet.ok());
    EXPECT_EQ(sheet.frequency(), 261.5);
    sheet.cancel();
    EXPECT_EQ(sheet.frequency(), -1.0);
}
