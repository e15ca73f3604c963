/*
 * Drives the Sound menu's sheets and long operations by keystrokes through Qt's modal machinery.
 * The fixture writes a 44100 Hz, 16-bit sine WAVE file of a chosen length and track count and
 * opens it as a window. openSheet triggers a menu action, processes events once, and returns the
 * visible sheet of the wanted class. Tests cover relabelling against resampling the rate, refused
 * entries, pitch, menu check marks and enabled states, track and mixdown steps, cancelling the
 * progress sheet shown by long operations under a fake clock, the AIFF-C codec choice, and saving
 * a selection. TearDown empties the undo history, resets the clock and closes the window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/EncodingDialog.h"
#include "app/SoundController.h"
#include "app/SoundFormatSheets.h"
#include "app/WaveformView.h"
#include "app/WindowProgressSheet.h"
#include "document/SoundDocument.h"
#include "file/Metadata.h"
#include "foundation/ProgressSheet.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit WAVE file at 44100 Hz of `seconds` of a quiet sine on `channels` channels.
void writeWave(const std::string& path, double seconds, int channels)
{
    // The frame count is the duration times 44100, rounded: 1.0 s gives 44100 frames, 10.0 s gives
    // 441000 and 0.1 s gives 4410.
    const auto frames = static_cast<int>(std::lround(seconds * 44100));
    writeWave16(path, frames, channels,
                [](int f, int) { return static_cast<int16_t>(8000 * std::sin(static_cast<uint32_t>(f) * 0.05)); });
}

std::string contents(const std::string& path)
{
    // Returns an empty string when the file cannot be opened.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `answer` on the next modal window that opens, which it must close.
void answerNextModal(std::function<void(QWidget*)> answer)
{
    // Same self-rearming poller as in the save tests: the first active modal widget is answered,
    // and the poller then clears itself.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, poll] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, [poll] { if (*poll) (*poll)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// The sheet of that type up on the window (ended ones wait for deletion hidden).
template <class Sheet>
Sheet* shownSheet(SoundController* window)
{
    // findChildren also returns ended sheets that wait hidden for deletion, so only a visible one
    // counts; null means none is up.
    for (Sheet* sheet : window->findChildren<Sheet*>())
        if (sheet->isVisible()) return sheet;
    return nullptr;
}

template <class Sheet>
Sheet* openSheet(SoundController* window, const char* action)
{
    // A single processEvents lets the triggered sheet show before it is searched for.
    window->action(action)->trigger();
    QApplication::processEvents();
    return shownSheet<Sheet>(window);
}

class SoundMenu : public ::testing::Test {
protected:
    void open(double seconds, int channels)
    {
        path = dir.file("tone.wav");
        writeWave(path, seconds, channels);
        std::string error;
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        // Events are processed so the new window settles before the tests read its views and
        // actions.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // Clears any fake clock set by a test, so later tests use the default one.
        WindowProgressSheet::setDefaultClock({});
        if (window) {
            window->document().undoManager().removeAllActions();
            window->close();
            QApplication::processEvents();
        }
    }
    SoundDocument& document() const { return window->document(); }
    std::string undoName() const { return document().undoManager().undoActionName(); }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
};

} // namespace

// Relabelling keeps the 44100 frames and reads them at 22050 Hz: 44100 / 22050 = 2.0 s, and the
// change is one undo step.
TEST_F(SoundMenu, RelabellingByKeysChangesTheDurationAndUndoes)
{
    open(1.0, 2);
    auto* sheet = openSheet<ChangeSampleRateSheet>(window, "sampleRate");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The field opens with the current rate, and typing replaces it (checked at 526) because that
    // text is selected.
    EXPECT_EQ(sheet->newRateField()->text(), "44100");
    EXPECT_TRUE(sheet->newRateField()->hasFocus() || QApplication::focusWidget() == nullptr);
    QTest::keyClicks(sheet->newRateField(), "22050");
    EXPECT_EQ(sheet->newRateField()->text(), "22050");   // typed over the selected text
    // The sheet's model updates the new duration while typing, before Return: 44100 frames at
    // 22050 Hz is 2.0 s.
    EXPECT_DOUBLE_EQ(sheet->model().newTime(), 2.0);
    QTest::keyClick(sheet->newRateField(), Qt::Key_Return);
    QApplication::processEvents();

    EXPECT_EQ(document().sampleRate(), 22050.0);
    EXPECT_EQ(document().numFrames(), 44100);
    EXPECT_DOUBLE_EQ(document().totalTime(), 2.0);
    EXPECT_EQ(undoName(), "Sample Rate");
    EXPECT_EQ(shownSheet<ChangeSampleRateSheet>(window), nullptr);
    window->undo();
    EXPECT_EQ(document().sampleRate(), 44100.0);
    // One undo restores the rate and leaves nothing to undo, so the change was a single step.
    EXPECT_FALSE(document().undoManager().canUndo());
}

TEST_F(SoundMenu, ResamplingByKeysKeepsTheDuration)
{
    open(1.0, 2);
    auto* sheet = openSheet<ChangeSampleRateSheet>(window, "sampleRate");
    ASSERT_NE(sheet, nullptr);
    // Tab to the check box, tick it with the space bar, then type the rate:
    // the duration shown (1 s) stays while the rate changes.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->resampleButton());
    QTest::keyClick(sheet->resampleButton(), Qt::Key_Space);
    EXPECT_TRUE(sheet->resampleButton()->isChecked());
    QTest::keyClick(sheet->resampleButton(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), sheet->newRateField());
    sheet->newRateField()->selectAll();
    QTest::keyClicks(sheet->newRateField(), "22050");
    // With resampling on, the time field keeps showing 0:01.000 while the rate changes, so the
    // frame count must change instead.
    EXPECT_EQ(sheet->newTimeField()->text(), "0:01.000");
    QTest::keyClick(sheet->newRateField(), Qt::Key_Return);
    QApplication::processEvents();

    EXPECT_EQ(document().sampleRate(), 22050.0);
    // Resampling 44100 frames from 44100 Hz to 22050 Hz gives about 22050 frames; a difference of
    // up to 2 frames is allowed.
    EXPECT_NEAR(static_cast<double>(document().numFrames()), 22050.0, 2.0);
    EXPECT_NEAR(document().totalTime(), 1.0, 1e-4);
    EXPECT_EQ(document().countOfTracks(), 2u);
    EXPECT_EQ(undoName(), "Sample Rate");
    window->undo();
    EXPECT_EQ(document().numFrames(), 44100);
    EXPECT_EQ(document().sampleRate(), 44100.0);
}

TEST_F(SoundMenu, RefusedValuesKeepTheSheetOpenAndCancelChangesNothing)
{
    open(1.0, 1);
    const struct {
        const char* rate;
    } cases[] = {{"0"}, {"-8000"}, {"nan"}, {"99999999"}};
    for (const auto& c : cases) {
        auto* sheet = openSheet<ChangeSampleRateSheet>(window, "sampleRate");
        ASSERT_NE(sheet, nullptr) << c.rate;
        // No selectAll is needed: the prefilled rate is selected when the sheet opens, so the
        // typed value replaces it.
        QTest::keyClicks(sheet->newRateField(), c.rate);
        QTest::keyClick(sheet->newRateField(), Qt::Key_Return);
        QApplication::processEvents();
        // A refused value keeps the sheet up and shows kRateRefusal; Escape then closes it with no
        // change and no undo step.
        EXPECT_TRUE(sheet->isVisible()) << c.rate;
        EXPECT_TRUE(sheet->refusalLabel()->isVisible()) << c.rate;
        EXPECT_EQ(sheet->refusalLabel()->text().toStdString(), ChangeSampleRate::kRateRefusal);
        QTest::keyClick(sheet->newRateField(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(shownSheet<ChangeSampleRateSheet>(window), nullptr) << c.rate;
        EXPECT_EQ(document().sampleRate(), 44100.0);
        EXPECT_FALSE(document().undoManager().canUndo());
    }
}

TEST_F(SoundMenu, PitchByKeysChangesTheLength)
{
    open(1.0, 2);
    const struct {
        const char* pitch;
        double frames;
    } cases[] = {{"200", 22050.0}, {"50", 88200.0}};
    for (const auto& c : cases) {
        auto* sheet = openSheet<AdjustPitchSheet>(window, "adjustPitch");
        ASSERT_NE(sheet, nullptr);
        // The expected lengths hold only if the typed pitch replaces the initial 100.
        EXPECT_EQ(sheet->pitchField()->text(), "100");
        QTest::keyClicks(sheet->pitchField(), c.pitch);
        QTest::keyClick(sheet->pitchField(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(document().sampleRate(), 44100.0);
        EXPECT_NEAR(static_cast<double>(document().numFrames()), c.frames, 2.0) << c.pitch;
        EXPECT_EQ(undoName(), "Adjust Pitch");
        // Undo restores 44100 frames, so each case starts from the same sound.
        window->undo();
        EXPECT_EQ(document().numFrames(), 44100);
    }
    // An empty pitch field is refused; Escape then leaves.
    auto* sheet = openSheet<AdjustPitchSheet>(window, "adjustPitch");
    ASSERT_NE(sheet, nullptr);
    // Backspace removes the selected 100, leaving the field empty for the refusal check.
    QTest::keyClick(sheet->pitchField(), Qt::Key_Backspace);
    QTest::keyClick(sheet->pitchField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->refusalLabel()->isVisible());
    QTest::keyClick(sheet->pitchField(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(document().undoManager().canUndo());
}

TEST_F(SoundMenu, ItemsAreCheckedAndEnabledByTheSound)
{
    open(0.5, 2);
    // Called before the marks are read; it is called again after the undo at 655 for the same
    // reason.
    window->validateMenuItems();
    const struct {
        const char* item;
        bool checked;
    } marks[] = {{"takeSampleRateValueFrom:44100", true}, {"takeSampleRateValueFrom:48000", false},
                 {"takeSampleRateValueFrom:8000", false}, {"takeSampleSizeValueFrom:16", true},
                 {"takeSampleSizeValueFrom:24", false}};
    for (const auto& m : marks) {
        ASSERT_NE(window->action(m.item), nullptr) << m.item;
        EXPECT_EQ(window->action(m.item)->isChecked(), m.checked) << m.item;
    }
    EXPECT_TRUE(window->action("removeTrack")->isEnabled());
    EXPECT_TRUE(window->action("mixdownToMono")->isEnabled());

    window->action("takeSampleSizeValueFrom:24")->trigger();
    EXPECT_EQ(document().sampleSize(), 24);
    EXPECT_TRUE(window->action("takeSampleSizeValueFrom:24")->isChecked());
    EXPECT_FALSE(window->action("takeSampleSizeValueFrom:16")->isChecked());
    EXPECT_FALSE(document().undoManager().canUndo());   // a size names no step

    // The menu rate resamples: the duration stays 0.5 s, and the undo step is named after the
    // rate.
    window->action("takeSampleRateValueFrom:22050")->trigger();
    EXPECT_EQ(document().sampleRate(), 22050.0);
    EXPECT_NEAR(document().totalTime(), 0.5, 1e-4);
    EXPECT_EQ(undoName(), "22050 Hz");
    EXPECT_TRUE(window->action("takeSampleRateValueFrom:22050")->isChecked());
    EXPECT_FALSE(window->action("takeSampleRateValueFrom:44100")->isChecked());
    window->undo();
    window->validateMenuItems();
    EXPECT_TRUE(window->action("takeSampleRateValueFrom:44100")->isChecked());
}

TEST_F(SoundMenu, TracksAndMixdownsAreNamedStepsAndFollowTheTrackCount)
{
    open(0.5, 2);
    window->action("mixdownToMono")->trigger();
    EXPECT_EQ(document().countOfTracks(), 1u);
    EXPECT_EQ(window->mainView()->geometry().numTracks(), 1);
    EXPECT_EQ(undoName(), "Mixdown to Mono");
    // With one track left, both mixdown to mono and track removal are disabled.
    EXPECT_FALSE(window->action("mixdownToMono")->isEnabled());
    EXPECT_FALSE(window->action("removeTrack")->isEnabled());

    window->action("insertTrack")->trigger();
    EXPECT_EQ(document().countOfTracks(), 2u);
    EXPECT_EQ(window->mainView()->geometry().numTracks(), 2);
    EXPECT_EQ(undoName(), "Insert Track");
    EXPECT_TRUE(window->action("removeTrack")->isEnabled());

    window->action("removeTrack")->trigger();
    EXPECT_EQ(document().countOfTracks(), 1u);
    EXPECT_EQ(undoName(), "Remove Track");

    window->action("mixdownToStereo")->trigger();
    EXPECT_EQ(document().countOfTracks(), 2u);
    EXPECT_EQ(undoName(), "Mixdown to Stereo");

    // Undoes stereo mixdown, remove, insert and mono mixdown in turn, returning to two tracks with
    // an empty history; the view's track count follows.
    for (int i = 0; i < 4; ++i) window->undo();
    EXPECT_EQ(document().countOfTracks(), 2u);
    EXPECT_FALSE(document().undoManager().canUndo());
    EXPECT_EQ(window->mainView()->geometry().numTracks(), 2);
}

// Operations long enough to show the sheet (a clock that jumps a tenth of a
// second a reading), cancelled from it by its button or by Escape, change
// nothing: the old file stays as it was, the sound keeps its tracks and no undo
// step is made. Input meant for the window meanwhile is dropped.
TEST_F(SoundMenu, LongOperationsCancelledFromTheSheetChangeNothing)
{
    open(10.0, 2);
    // The file's bytes are kept so a cancelled save can be shown to have left them untouched.
    const std::string before = contents(path);
    const struct {
        const char* what;
        const char* title;
        // Only the save returns a real result; the triggered ones return false, so the
        // EXPECT_FALSE below tests the save alone.
        std::function<bool(SoundController*)> run;
    } operations[] = {
        {"save", "Saving file", [&](SoundController* w) { return w->saveDocumentAs(path, "Wave Audio"); }},
        {"mixdown", "Mixing down to mono", [](SoundController* w) { w->action("mixdownToMono")->trigger(); return false; }},
        {"resample", "Resampling Audio",
         [](SoundController* w) { w->action("takeSampleRateValueFrom:22050")->trigger(); return false; }},
    };
    for (const auto& operation : operations) {
        for (bool byEscape : {false, true}) {
            SCOPED_TRACE(std::string(operation.what) + (byEscape ? " by Escape" : " by Cancel"));
            // A fresh clock for each pass adds 100000 on every reading; the comment above calls
            // this a tenth of a second, so the unit is microseconds.
            auto now = std::make_shared<uint64_t>(0);
            WindowProgressSheet::setDefaultClock([now] { return *now += 100000; });
            // An empty selection at 0 makes any Select All that reaches the window show up as a
            // nonzero end.
            window->mainView()->setSelectionStart(0.0, 0.0);
            const int shownBefore = WindowProgressSheet::timesShown();

            bool sawSheet = false;
            QString shownTitle;
            // The zero-interval timer fires during the operation's own event processing. It looks
            // for a visible top-level window named "Progress", acts on it only once, and cancels
            // it by Escape or the Cancel button.
            QTimer poll;
            poll.setInterval(0);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QDialog* progress = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->accessibleName() == "Progress") progress = qobject_cast<QDialog*>(w);
                if (!progress || sawSheet) return;
                sawSheet = true;
                EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
                if (auto* title = progress->findChild<QLabel*>()) shownTitle = title->text();
                // Select All aimed at the window does nothing while the sheet is up.
                QTest::keyClick(window->mainView(), Qt::Key_A, Qt::ControlModifier);
                if (byEscape) {
                    QTest::keyClick(progress, Qt::Key_Escape);
                } else {
                    for (auto* button : progress->findChildren<QPushButton*>())
                        if (button->accessibleName() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
                }
            });
            poll.start();
            // run blocks until the cancel takes effect; the poll is stopped afterwards so it
            // cannot fire in a later pass.
            EXPECT_FALSE(operation.run(window));
            poll.stop();

            EXPECT_TRUE(sawSheet);
            EXPECT_EQ(shownTitle.toStdString(), operation.title);
            // Exactly one sheet is shown for each run.
            EXPECT_EQ(WindowProgressSheet::timesShown(), shownBefore + 1);
            EXPECT_EQ(contents(path), before);
            EXPECT_EQ(document().countOfTracks(), 2u);
            // 441000 frames is the unchanged 10 s at 44100 Hz.
            EXPECT_EQ(document().numFrames(), 441000);
            EXPECT_EQ(document().sampleRate(), 44100.0);
            EXPECT_FALSE(document().undoManager().canUndo());
            double start = -1, end = -1;
            window->mainView()->selectionStart(start, end);
            EXPECT_EQ(end, 0.0) << "input reached the window while the sheet was up";
            // Processing events lets the cancelled sheet go away; no visible Progress window may
            // remain.
            QApplication::processEvents();
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(w->isVisible() && w->accessibleName() == "Progress");
        }
    }
}

TEST_F(SoundMenu, AShortOperationShowsNoSheet)
{
    // 0.1 s is 4410 frames; with the default clock, saving and a stereo mixdown of it finish
    // without a progress sheet.
    open(0.1, 1);
    const int shownBefore = WindowProgressSheet::timesShown();
    EXPECT_TRUE(window->saveDocumentAs(dir.file("copy.wav"), "Wave Audio"));
    window->action("mixdownToStereo")->trigger();
    EXPECT_EQ(WindowProgressSheet::timesShown(), shownBefore);
}

TEST_F(SoundMenu, SavingAsAifcAsksForTheCodecAndCancelSavesNothing)
{
    open(0.2, 1);
    const std::string target = dir.file("packed.aifc");

    // Cancel: nothing is written.
    QStringList offered;
    QString preselected;
    bool shown = false;
    answerNextModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<EncodingDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = true;
        for (int i = 0; i < dialog->popup()->count(); ++i) offered << dialog->popup()->itemText(i);
        preselected = dialog->popup()->currentText();
        // Escape cancels the codec dialog, so saveDocumentAs returns false and no file is created.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(window->saveDocumentAs(target, "AIFF-C Audio"));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(std::ifstream(target).good());
    EXPECT_TRUE(preselected.contains("IMA")) << preselected.toStdString();
    EXPECT_GE(offered.size(), 1);

    // OK at once takes IMA 4:1, and the next Save asks nothing.
    answerNextModal([&](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_TRUE(window->saveDocumentAs(target, "AIFF-C Audio"));
    EXPECT_TRUE(std::ifstream(target).good());
    const MetadataPtr metadata = document().metadata();
    ASSERT_TRUE(metadata && metadata->count("compression type"));
    EXPECT_EQ(std::get<std::string>(metadata->at("compression type")), "ima4");
    EXPECT_FALSE(document().showOptionsWindowOnSave());
    EXPECT_TRUE(window->saveDocument());   // no dialog: it would wait for an answer
}

TEST_F(SoundMenu, SaveSelectionAsWritesTheRangeOnly)
{
    open(1.0, 2);
    // Selecting 0.25 to 0.75 s of a 1 s sound at 44100 Hz gives 22050 frames on both tracks.
    window->mainView()->setSelectionStart(0.25, 0.75);
    bool answered = false;
    answerNextModal([&](QWidget* modal) {
        auto* panel = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(panel, nullptr);
        answered = true;
        // Only the .aif name is given, with no filter chosen; the file is read back below as AIFF
        // Audio.
        panel->selectFile(QString::fromStdString(dir.file("part.aif")));
        QMetaObject::invokeMethod(panel, "accept");
    });
    window->saveSelectionAs();
    EXPECT_TRUE(answered);
    SoundDocument part;
    part.stopCaches();
    std::string error;
    ASSERT_TRUE(part.readFromFile(dir.file("part.aif"), "AIFF Audio", &error)) << error;
    EXPECT_EQ(part.numFrames(), 22050);
    EXPECT_EQ(part.countOfTracks(), 2u);
    // Saving the selection does not change the file name of the window's document.
    EXPECT_EQ(document().fileName(), path);   // the window's document keeps its file
}

TEST(SoundMenuEmpty, AnEmptySoundOpensBothDialogsWithTheirTimeControlsOff)
{
    SoundController* window = AurovelApp::instance()->newDocument();
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();

    auto* rate = openSheet<ChangeSampleRateSheet>(window, "sampleRate");
    ASSERT_NE(rate, nullptr);
    // With no frames, the time controls and the resample box are disabled, while the rate field
    // still accepts 8000 as an undoable step.
    EXPECT_FALSE(rate->newTimeField()->isEnabled());
    EXPECT_FALSE(rate->timeUnitsPopUp()->isEnabled());
    EXPECT_FALSE(rate->resampleButton()->isEnabled());
    EXPECT_FALSE(rate->resampleButton()->isChecked());
    EXPECT_TRUE(rate->newRateField()->isEnabled());
    QTest::keyClicks(rate->newRateField(), "8000");
    QTest::keyClick(rate->newRateField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(window->document().sampleRate(), 8000.0);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Sample Rate");

    auto* pitch = openSheet<AdjustPitchSheet>(window, "adjustPitch");
    ASSERT_NE(pitch, nullptr);
    EXPECT_FALSE(pitch->pitchField()->isEnabled());
    EXPECT_FALSE(pitch->newTimeField()->isEnabled());
    EXPECT_FALSE(pitch->timeUnitsPopUp()->isEnabled());
    QTest::keyClick(pitch, Qt::Key_Return);
    QApplication::processEvents();
    // The count stays at the one Sample Rate step, so Return on the pitch sheet of an empty sound
    // adds none.
    EXPECT_EQ(window->document().undoManager().undoCount(), 1u);

    // No fixture owns this window, so the test empties its history and closes it itself.
    window->document().undoManager().removeAllActions();
    window->close();
    QApplication::processEvents();
}
