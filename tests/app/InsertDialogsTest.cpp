// The Insert menu's dialogs driven from the keyboard: what lands in the document,
// the undo step, what is remembered, and the piano keyboard filling the tone's
// frequency.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/InsertSheets.h"
#include "app/KeyboardSheet.h"
#include "app/SoundController.h"
#include "app/TimeField.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// All frame arithmetic below is in this rate: 11025 frames is 0.25 s, 22050 is 0.5 s and 4410 is
// 0.1 s.
constexpr int kRate = 44100;

// One second of 16-bit stereo at 44100 Hz: left a slow ramp, right its negative.
void writeStereoWave(const std::string& path)
{
    // The callback gets a frame and a channel. `f % 20000` keeps values inside int16's range;
    // frame 25000, for example, gives 5000. The right channel is the negation, so writing to the
    // wrong track shows up in any comparison.
    writeWave16(path, kRate, 2, [](int f, int c) {
        const auto v = static_cast<int16_t>(f % 20000);
        return c == 0 ? v : static_cast<int16_t>(-v);
    });
}

// These are the settings the Insert dialogs remember. SetUp and TearDown clear them so one test's
// stored values never become another test's defaults.
const char* const kKeys[] = {"insert.duration", "insert.amplitude", "insert.frequency", "insert.waveShape",
                             "insert.modulation", "insert.deviation", "insert.carrier"};

// Lets the events run and the dialogs that ended go away.
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The dialog of class T open on `parent`, if any.
template <typename T>
T* findDialog(QObject* parent)
{
    // Only direct children are searched and the first of type T wins. A dialog opened over another
    // dialog, such as the keyboard sheet over the tone dialog, is found by passing that dialog as
    // the parent.
    for (QDialog* dialog : parent->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (auto* found = dynamic_cast<T*>(dialog)) return found;
    return nullptr;
}

// Returns null for any other dialog type; durationField dereferences the result, so it is only
// used on these two kinds.
TimeField* timeFieldOf(QWidget* dialog)
{
    if (auto* basic = dynamic_cast<BasicSheet*>(dialog)) return basic->timeField();
    if (auto* generator = dynamic_cast<InsertGeneratorDialog*>(dialog)) return generator->timeField();
    return nullptr;
}

// Clears and retypes through key events, as a user would, so the field's editing signals fire.
// This is how the amplitude slider gets to follow its field.
void replaceText(QLineEdit* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

class InsertDialogs : public ::testing::Test {
protected:
    // Opens a one-second stereo ramp and snapshots both tracks. Each test compares against
    // `before`, and the size check confirms the file loaded with kRate frames.
    void SetUp() override
    {
        for (const char* key : kKeys) store().removeObjectForKey(key);
        writeStereoWave(dir.file("ramp.wav"));
        std::string error;
        window = AurovelApp::instance()->openFile(dir.file("ramp.wav"), &error);
        ASSERT_NE(window, nullptr) << error;
        window->resize(900, 560);
        window->show();
        settle();
        before[0] = trackSamples(0);
        before[1] = trackSamples(1);
        ASSERT_EQ(before[0].size(), static_cast<size_t>(kRate));
    }
    void TearDown() override
    {
        // Open dialogs are rejected and allowed to finish before the undo history is emptied and
        // the window closes, so none outlives its window.
        for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) dialog->reject();
        settle();
        window->document().undoManager().removeAllActions();
        window->close();
        settle();
        for (const char* key : kKeys) store().removeObjectForKey(key);
    }
    static Defaults& store() { return ApplicationSettings::standard().store(); }
    std::vector<float> trackSamples(int32_t track) const
    {
        const SoundDocument& document = window->document();
        // A failed read becomes an empty vector, so comparisons against `before` fail instead of
        // throwing.
        return document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), track).value_or(std::vector<float>());
    }
    // Chooses the menu item and answers the dialog it opens.
    template <typename Dialog>
    Dialog* open(const char* action)
    {
        // Triggers the action and settles before looking. A null return means no dialog of that
        // type opened; callers assert on it.
        window->action(action)->trigger();
        settle();
        auto* dialog = findDialog<Dialog>(window);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }
    QLineEdit* durationField(QWidget* dialog) const
    {
        return timeFieldOf(dialog)->lineEdit();
    }
    // Both tracks match their snapshot and no undo step exists.
    void expectUnchanged() const
    {
        EXPECT_EQ(trackSamples(0), before[0]);
        EXPECT_EQ(trackSamples(1), before[1]);
        EXPECT_EQ(window->document().undoManager().undoCount(), 0u);
    }

    TempDir dir;
    SoundController* window = nullptr;
    std::vector<float> before[2];
};

} // namespace

// The 0.25 s selected on the right track is replaced by a 0.5 s tone. The document grows by the
// difference, to 1.25 s or 55125 frames. Samples after the tone are the original ones from 0.5 s
// onward.
TEST_F(InsertDialogs, AToneLandsInTheSelectedTracksOnlyAndUndoRestores)
{
    window->setSelection({0.25, 0.5, 1, 1});   // the right track
    auto* dialog = open<InsertToneDialog>("insertTone");
    ASSERT_NE(dialog, nullptr);
    EXPECT_DOUBLE_EQ(dialog->timeField()->time(), 0.25);   // the selection's length
    replaceText(durationField(dialog), "0.5");
    replaceText(dialog->frequencyField(), "1000");
    replaceText(dialog->amplitudeControl()->field(), "-6");
    EXPECT_EQ(dialog->amplitudeControl()->slider()->value(), -6);   // the slider follows the field
    QTest::keyClick(dialog->frequencyField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(findDialog<InsertToneDialog>(window), nullptr);

    // -6 dB as a linear amplitude, 10^(-6/20) ≈ 0.501.
    const double a = std::pow(10.0, -6.0 / 20.0);
    EXPECT_EQ(window->document().numFrames(), kRate + kRate / 4);
    const std::vector<float> left = trackSamples(0);
    const std::vector<float> right = trackSamples(1);
    // The left track keeps its samples and, past its end, reads as silence.
    EXPECT_TRUE(std::equal(before[0].begin(), before[0].end(), left.begin()));
    for (int k = 0; k < 11025; ++k) ASSERT_EQ(right[k], before[1][k]) << k;
    for (int k = 0; k < 22050; ++k)
        ASSERT_NEAR(right[11025 + k], a * std::sin(2.0 * std::numbers::pi * k * 1000.0 / kRate), 1e-5) << k;
    // After the tone, frame 11025+k holds the original frame k for k from 22050. The replaced
    // 0.25–0.5 s stretch is gone and the rest is shifted later by 0.25 s.
    for (int k = 22050; k < kRate; ++k) ASSERT_EQ(right[11025 + k], before[1][k]) << k;
    const SoundSelection sel = window->selection();
    // The selection becomes the inserted range, 0.25 to 0.75 s.
    EXPECT_DOUBLE_EQ(sel.startTime, 0.25);
    EXPECT_DOUBLE_EQ(sel.endTime, 0.75);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Tone");
    // What was used is remembered.
    EXPECT_EQ(store().doubleForKey("insert.duration"), 0.5);
    EXPECT_EQ(store().doubleForKey("insert.frequency"), 1000.0);
    EXPECT_EQ(store().doubleForKey("insert.amplitude"), -6.0);

    window->undo();
    EXPECT_EQ(trackSamples(1), before[1]);
    // Undo also restores the original selection end of 0.5 s.
    EXPECT_DOUBLE_EQ(window->selection().endTime, 0.5);
}

// Each dialog inserts 0.1 s (4410 frames) at a cursor at 0.5 s on both tracks. The step must have
// the dialog's own name, and the samples on either side must be the originals, shifted by 4410
// frames after the insertion.
TEST_F(InsertDialogs, EachDialogInsertsWhatItIsGivenAsOneNamedStep)
{
    struct Case {
        const char* action;
        const char* undoName;
        std::function<void(QWidget*)> fill;
        std::function<void(const std::vector<float>&)> check;   // the 0.1 s inserted at 0.5 s
    };
    // -12 dB is about 0.251 linear, the bound for noise and the peak for the FM sine.
    const double a = std::pow(10.0, -12.0 / 20.0);
    const Case cases[] = {
        {"insertSilence", "Silence", [](QWidget*) {},
         [](const std::vector<float>& s) {
             for (float v : s) ASSERT_EQ(v, 0.0f);
         }},
        {"insertNoise", "Noise",
         [](QWidget* d) { replaceText(static_cast<InsertNoiseSheet*>(d)->amplitudeControl()->field(), "-12"); },
         [a](const std::vector<float>& s) {
             double energy = 0.0;
             for (float v : s) {
                 // Noise must stay within the chosen amplitude, with a little tolerance for float
                 // rounding, and must not be all zeros.
                 ASSERT_LE(std::fabs(v), a + 1e-6);
                 energy += v * v;
             }
             EXPECT_GT(energy, 0.0);
         }},
        {"insertFmSynthesis", "FM Tone",
         [](QWidget* d) {
             auto* fm = static_cast<InsertFMDialog*>(d);
             replaceText(fm->carrierField(), "500");
             replaceText(fm->modulationField(), "10");
             replaceText(fm->deviationField(), "0");   // a plain sine at the carrier
             replaceText(fm->amplitudeControl()->field(), "-12");
         },
         [a](const std::vector<float>& s) {
             // With zero deviation the FM result must equal a plain 500 Hz sine starting at phase
             // zero.
             for (size_t k = 0; k < s.size(); ++k)
                 ASSERT_NEAR(s[k], a * std::sin(2.0 * std::numbers::pi * 500.0 * k / kRate), 1e-5) << k;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        window->setSelection({0.5, 0.5, 0, 2});
        window->action(c.action)->trigger();
        settle();
        // Looking up the common Sheet base finds whichever dialog the action opened. The
        // static_casts in `fill` rely on each case's action opening the matching class.
        auto* dialog = findDialog<Sheet>(window);
        ASSERT_NE(dialog, nullptr);
        replaceText(durationField(dialog), "0.1");
        c.fill(dialog);
        // Return in the duration field accepts the dialog.
        QTest::keyClick(durationField(dialog), Qt::Key_Return);
        settle();
        EXPECT_EQ(window->document().numFrames(), kRate + 4410);
        for (int32_t t = 0; t < 2; ++t) {
            const std::vector<float> samples = trackSamples(t);
            c.check(std::vector<float>(samples.begin() + 22050, samples.begin() + 22050 + 4410));
            // Frame 22049 is the last sample before the insertion, and frame 22050+4410 is the
            // original frame 22050 after the shift.
            EXPECT_EQ(samples[22049], before[t][22049]);
            EXPECT_EQ(samples[22050 + 4410], before[t][22050]);
        }
        EXPECT_EQ(window->document().undoManager().undoCount(), 1u);
        EXPECT_EQ(window->document().undoManager().undoActionName(), c.undoName);
        // The selection ends at the inserted range's end, 0.5 + 0.1 s.
        EXPECT_DOUBLE_EQ(window->selection().endTime, 0.6);
        window->undo();
        EXPECT_EQ(trackSamples(0), before[0]);
        // The history is emptied so the next case's check for exactly one undo step holds.
        window->document().undoManager().removeAllActions();
    }
}

// Escape closes each dialog without changing samples, the undo history or the selection. The
// duration typed before cancelling is still stored.
TEST_F(InsertDialogs, CancelChangesNothingButRemembersWhatWasShown)
{
    for (const char* action : {"insertSilence", "insertNoise", "insertTone", "insertFmSynthesis"}) {
        SCOPED_TRACE(action);
        window->setSelection({0.25, 0.5, 0, 2});
        window->action(action)->trigger();
        settle();
        auto* dialog = findDialog<Sheet>(window);
        ASSERT_NE(dialog, nullptr);
        replaceText(durationField(dialog), "0.125");
        QTest::keyClick(durationField(dialog), Qt::Key_Escape);
        settle();
        EXPECT_EQ(findDialog<Sheet>(window), nullptr);
        expectUnchanged();
        EXPECT_DOUBLE_EQ(window->selection().endTime, 0.5);
        EXPECT_EQ(store().doubleForKey("insert.duration"), 0.125);
    }
}

// A selection with length opens each dialog showing that length (0.2 s); a plain cursor falls back
// to the stored duration (0.75 s).
TEST_F(InsertDialogs, DialogsOpenWithTheRangeElseTheStoredDuration)
{
    store().setDouble("insert.duration", 0.75);
    for (const char* action : {"insertSilence", "insertNoise", "insertTone", "insertFmSynthesis"}) {
        SCOPED_TRACE(action);
        for (double length : {0.0, 0.2}) {
            store().setDouble("insert.duration", 0.75);   // a cancelled dialog stores what it showed
            window->setSelection({0.1, 0.1 + length, 0, 2});
            window->action(action)->trigger();
            settle();
            auto* dialog = findDialog<Sheet>(window);
            ASSERT_NE(dialog, nullptr);
            EXPECT_NEAR(timeFieldOf(dialog)->time(), length > 0 ? 0.2 : 0.75, 1e-9);
            dialog->reject();
            settle();
        }
    }
    // With a cursor and nothing stored: 0, and inserting 0 seconds names a step.
    store().removeObjectForKey("insert.duration");
    window->setSelection({0.1, 0.1, 0, 2});
    auto* silence = open<InsertSilenceSheet>("insertSilence");
    ASSERT_NE(silence, nullptr);
    EXPECT_EQ(silence->timeField()->time(), 0.0);
    QTest::keyClick(durationField(silence), Qt::Key_Return);
    settle();
    EXPECT_EQ(trackSamples(0), before[0]);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Silence");
}

TEST_F(InsertDialogs, TextThatIsNoValueKeepsTheDialogOpenAndStoresNothing)
{
    store().setDouble("insert.duration", 0.75);
    // Each case enters text the dialogs refuse: "abc" and a lone "-" as durations, "nan" as an
    // amplitude, "1e999" as a frequency (it overflows a double), and 30000 as a frequency, a
    // well-formed number the dialog still turns down.
    struct Case {
        const char* action;
        const char* duration;
        std::function<void(QWidget*)> spoil;
    };
    const Case cases[] = {
        {"insertSilence", "abc", [](QWidget*) {}},
        {"insertNoise", "0.1", [](QWidget* d) { replaceText(static_cast<InsertNoiseSheet*>(d)->amplitudeControl()->field(), "nan"); }},
        {"insertTone", "0.1", [](QWidget* d) { replaceText(static_cast<InsertToneDialog*>(d)->frequencyField(), "1e999"); }},
        {"insertTone", "0.1", [](QWidget* d) { replaceText(static_cast<InsertToneDialog*>(d)->frequencyField(), "30000"); }},
        {"insertFmSynthesis", "-", [](QWidget*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        store().setDouble("insert.duration", 0.75);
        window->setSelection({0.25, 0.25, 0, 2});
        window->action(c.action)->trigger();
        settle();
        auto* dialog = findDialog<Sheet>(window);
        ASSERT_NE(dialog, nullptr);
        replaceText(durationField(dialog), c.duration);
        c.spoil(dialog);
        QTest::keyClick(durationField(dialog), Qt::Key_Return);
        settle();
        ASSERT_EQ(findDialog<Sheet>(window), dialog);   // still open
        // Starts from the first label and prefers the one whose accessible name is "Problem"; the
        // first label is used if none has that name.
        auto* problem = dialog->findChild<QLabel*>();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->accessibleName() == "Problem") problem = label;
        EXPECT_TRUE(problem->isVisible());
        EXPECT_FALSE(problem->text().isEmpty());
        expectUnchanged();
        dialog->reject();
        settle();
        expectUnchanged();
        // The stored duration is checked only when the duration itself was the bad field. When it
        // was valid ("0.1"), the test makes no claim about what was stored.
        if (std::string(c.duration) != "0.1") {
            EXPECT_EQ(store().doubleForKey("insert.duration"), 0.75);
        }
        // A refused amplitude or frequency must never reach the store.
        EXPECT_FALSE(std::isnan(store().doubleForKey("insert.amplitude")));
        EXPECT_NE(store().doubleForKey("insert.frequency"), 30000.0);
    }
}

TEST_F(InsertDialogs, TheKeyboardFillsTheToneFrequency)
{
    auto* dialog = open<InsertToneDialog>("insertTone");
    ASSERT_NE(dialog, nullptr);
    // Tab goes through the fields in the order they are shown, then to the buttons.
    std::vector<QString> order;
    QWidget* widget = durationField(dialog);
    // The for-step moves one widget on, and the inner loop skips widgets that do not take Tab
    // focus. Twelve stops cover every control once and wrap back to Duration after Cancel.
    for (int i = 0; i < 12; ++i, widget = widget->nextInFocusChain()) {
        while (!(widget->focusPolicy() & Qt::TabFocus)) widget = widget->nextInFocusChain();
        order.push_back(widget->accessibleName());
    }
    EXPECT_EQ(order, (std::vector<QString>{"Duration", "Duration units", "Frequency", "Keyboard", "Amplitude",
                                           "Amplitude slider", "Sine", "Square", "Triangle", "OK", "Cancel",
                                           "Duration"}));
    replaceText(dialog->frequencyField(), "123");

    // Cancelled: the frequency stays.
    QTest::mouseClick(dialog->keyboardButton(), Qt::LeftButton);
    settle();
    // The keyboard sheet is a direct child of the tone dialog, not of the window.
    auto* keyboard = findDialog<KeyboardSheet>(dialog);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->isVisible());
    QTest::keyClick(keyboard->noteField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(findDialog<KeyboardSheet>(dialog), nullptr);
    EXPECT_EQ(dialog->frequencyField()->text(), "123");

    // A click in the lower third of the first white key picks C1.
    QTest::mouseClick(dialog->keyboardButton(), Qt::LeftButton);
    settle();
    keyboard = findDialog<KeyboardSheet>(dialog);
    ASSERT_NE(keyboard, nullptr);
    KeyboardView* view = keyboard->keyboardView();
    const KeyboardLayout layout = view->layout();
    ASSERT_GT(layout.whiteKeyCount(), 14);
    const auto& first = layout.keys().front();
    // Clicking 3 px inside the first key's left edge and 3 px above the view's bottom lands in the
    // lower part of that key, away from any black key.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(static_cast<int>(first.x + 3), view->height() - 3));
    EXPECT_EQ(view->selectedKey(), 12);
    EXPECT_EQ(keyboard->noteField()->text(), "C1");
    // Key 69 reads as A5 at 880 Hz (checked below), so key 12 is 57 semitones lower:
    // 880·2^(-57/12) = 440·2^(-45/12) ≈ 32.7032.
    EXPECT_EQ(keyboard->frequencyField()->text(), "32.7032");   // 440 x 2^(-45 / 12)

    // Dragging across the keys follows every key passed.
    const auto& c2 = layout.keys()[7];
    const auto& e2 = layout.keys()[9];
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(static_cast<int>(c2.x + 3), view->height() - 3));
    EXPECT_EQ(keyboard->noteField()->text(), "C2");
    QTest::mouseMove(view, QPoint(static_cast<int>(e2.x + 4), view->height() - 3));
    EXPECT_EQ(keyboard->noteField()->text(), "E2");
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(static_cast<int>(e2.x + 4), view->height() - 3));

    // Typing a note name works too; the keys follow.
    replaceText(keyboard->noteField(), "A5");
    EXPECT_EQ(keyboard->frequencyField()->text(), "880");
    EXPECT_EQ(view->selectedKey(), 69);
    view->setFocus();
    // Up moves one octave: A5 at 880 Hz becomes A6 at 1760 Hz.
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(keyboard->noteField()->text(), "A6");
    EXPECT_EQ(keyboard->frequencyField()->text(), "1760");
    // Return in the note field accepts the sheet. Its frequency goes into the tone dialog, which
    // stays open.
    QTest::keyClick(keyboard->noteField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(findDialog<KeyboardSheet>(dialog), nullptr);
    EXPECT_EQ(dialog->frequencyField()->text(), "1760");
    EXPECT_TRUE(dialog->isVisible());
}
