// The Markers menu, Go To, Set Selection, the grid, Paste Special and Split by
// Markers, driven from the keyboard on the document window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/EditGridSheet.h"
#include "app/GoToSheet.h"
#include "app/MixPasteDialog.h"
#include "app/SetSelectionSheet.h"
#include "app/SoundController.h"
#include "app/SplitByMarkersSheet.h"
#include "app/TimeField.h"
#include "app/WaveformView.h"
#include "document/ClipboardClip.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit stereo WAVE file at 44100 Hz: left a slow ramp, right its negative.
void writeStereoWave(const std::string& path, int frames)
{
    // The lambda gives the sample for frame f of channel c: (f % 20000) - 10000 runs from -10000
    // up to 9999 and wraps every 20000 frames, so frame 0 is -10000 on the left and 10000 on the
    // right, and frame 44100 is 4100 - 10000 = -5900 on the left and 5900 on the right.
    writeWave16(path, frames, 2, [](int f, int c) {
        const auto v = static_cast<int16_t>((f % 20000) - 10000);
        return c == 0 ? v : static_cast<int16_t>(-v);
    });
}

// The one sheet of type T open on the window.
template <class T>
T* openSheet(SoundController* window)
{
    // qWaitFor polls the lambda for up to 5000 ms; if several visible sheets of type T exist, the
    // last one found wins, and if none turns up the helper returns nullptr.
    T* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (T* sheet : window->findChildren<T*>())
            if (sheet->isVisible()) found = sheet;
        return found != nullptr;
    }, 5000);
    if (found) {
        // Keys go where they would for a user: to the sheet's focused control.
        found->activateWindow();
        // Returning nullptr when the sheet never becomes active makes the caller's ASSERT_NE stop
        // the test, instead of letting later key clicks land on the document window.
        if (!QTest::qWaitForWindowActive(found)) return nullptr;
    }
    return found;
}

// Reports whether every sheet of type T is hidden, then makes the document window active again so
// the next shortcut typed by a test reaches it.
template <class T>
bool noSheetLeft(SoundController* window)
{
    QApplication::processEvents();
    // Flushing deferred deletes removes sheets closed with deleteLater from findChildren, so only
    // sheets still alive and visible count against the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (T* sheet : window->findChildren<T*>())
        if (sheet->isVisible()) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

void retype(QLineEdit* field, const QString& text)
{
    // Clears the field with select-all and Backspace rather than setText, so the new text reaches
    // the field only through key events, as a user's typing would.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Each test gets a fresh four-second stereo file in its own temporary folder, opened in an active
// 900 by 560 window, with an empty audio clipboard.
class MarkersWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("tone.wav");
        // 4 * 44100 frames at 44100 Hz is exactly 4.0 s, the end that Go To clamps to and that
        // several frame counts below compare against.
        writeStereoWave(path, 4 * 44100);
        std::string error;
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        window->resize(900, 560);
        window->show();
        window->activateWindow();
        // Key clicks in the tests are sent to the window, so it must be the active one before any
        // test starts.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        view = window->mainView();
        // The clipboard is emptied here and again in TearDown, so a copy made by one test can
        // never be pasted by the next.
        AudioClipboard::clipboard().setContents(nullptr);
    }
    void TearDown() override
    {
        if (window) {
            // The undo history is dropped before the window closes.
            window->document().undoManager().removeAllActions();
            window->close();
            QApplication::processEvents();
        }
        AudioClipboard::clipboard().setContents(nullptr);
        Defaults& store = ApplicationSettings::standard().store();
        // These are the settings keys the grid and Split by Markers sheets write; removing them
        // keeps one test's choices out of the next.
        for (const char* key : {"view.grid.offset", "view.grid.spacing", "view.grid.units", "splitByMarkers.addPrefix"})
            store.removeObjectForKey(key);
    }
    void select(double start, double end, int first = 0, int count = 2)
    {
        // first and count choose the tracks: the default 0 and 2 covers both tracks, (0, 1) the
        // left track only and (1, 1) the right track only.
        view->setSoundSelection({start, end, first, count});
    }
    double centre() const
    {
        // The midpoint of the revealed range; with 0.75 s to 1.35 s revealed it is 1.05 s.
        return (view->geometry().revealedStartTime() + view->geometry().revealedEndTime()) / 2.0;
    }
    // Seconds covered by one pixel at the current zoom, used as the tolerance for where the view
    // is centred.
    double pixel() const { return view->geometry().secondsFromPixels(1.0); }
    std::vector<float> samples(int track, double from, int count) const
    {
        // The time is turned into a frame offset by rounding from * 44100, so 1.0 s reads from
        // frame 44100; if the document returns no data the result is an empty vector, which then
        // fails the comparisons instead of crashing.
        return window->document()
            .sampleDataAtOffset(std::llround(from * 44100.0), count, track)
            .value_or(std::vector<float>());
    }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
    WaveformView* view = nullptr;
};

} // namespace

TEST_F(MarkersWindow, GoToCentresATypedTimeOrAnEndOfTheSelection)
{
    // row is the radio button to choose, 0 meaning a typed time; typed is the text entered for
    // that row and centre is where the view should end up.
    const struct {
        int row;
        const char* typed;
        double centre;
        bool cursor;   // the selection becomes a cursor at the centre
    } cases[] = {
        {0, "2.5", 2.5, true},
        {0, "99", 4.0, true},     // past the end: the end
        {1, nullptr, 1.0, false},  // the selection start
        {2, nullptr, 1.5, false},  // the selection end; the selection stays
    };
    // Zoom, scroll and selection are reset for each case, so every case starts from the same view
    // and from a 1.0 to 1.5 s selection.
    for (const auto& c : cases) {
        view->setZoom(32.0);   // about 0.65 s across: room to centre anywhere
        view->scrollHome();
        select(1.0, 1.5);
        // Counted before the sheet opens, to show at the end that Go To adds no undo step.
        const size_t undoSteps = window->document().undoManager().undoCount();
        QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
        auto* sheet = openSheet<GoToSheet>(window);
        ASSERT_NE(sheet, nullptr);
        // The sheet's time field starts at the selection start, 1.0 s.
        EXPECT_EQ(sheet->timeField()->time(), 1.0) << "opens at the selection start";
        if (c.row != 0) {
            QTest::mouseClick(sheet->radio()->button(c.row), Qt::LeftButton);
            // Choosing the selection start or end disables the typed time field.
            EXPECT_FALSE(sheet->timeField()->lineEdit()->isEnabled());
        } else {
            retype(sheet->timeField()->lineEdit(), c.typed);
        }
        // Return goes to the control that has focus: the line edit after typing, or the radio
        // button that was just clicked.
        QTest::keyClick(c.row == 0 ? static_cast<QWidget*>(sheet->timeField()->lineEdit()) : sheet->radio()->button(c.row),
                        Qt::Key_Return);
        ASSERT_TRUE(noSheetLeft<GoToSheet>(window)) << c.row;
        double start = 0, end = 0;
        view->selectionStart(start, end);
        // The typed-time cases collapse the selection to a cursor at the centre, so start and end
        // both equal it; the other cases keep 1.0 to 1.5.
        if (c.cursor) {
            EXPECT_NEAR(start, c.centre, 1e-9);
            EXPECT_NEAR(end, c.centre, 1e-9);
        } else {
            EXPECT_DOUBLE_EQ(start, 1.0);
            EXPECT_DOUBLE_EQ(end, 1.5);
        }
        // Only a centre before the end of the sound is checked to within two pixels; for the 4.0 s
        // case the test only asks that 4.0 s be visible.
        if (c.centre < 4.0) EXPECT_NEAR(centre(), c.centre, 2 * pixel()) << c.row;
        else EXPECT_TRUE(view->geometry().isTimeVisible(4.0));
        EXPECT_EQ(window->document().undoManager().undoCount(), undoSteps) << "no undo step";
    }
}

TEST_F(MarkersWindow, GoToKeepsTheSheetOpenForTextThatIsNoTimeAndCancelChangesNothing)
{
    select(1.0, 1.5);
    // Triggering the menu action opens the same sheet as Ctrl+G.
    window->action("goTo")->trigger();
    auto* sheet = openSheet<GoToSheet>(window);
    ASSERT_NE(sheet, nullptr);
    retype(sheet->timeField()->lineEdit(), "soon");
    QTest::keyClick(sheet->timeField()->lineEdit(), Qt::Key_Return);
    // Processing events first gives the sheet the chance to close before its visibility is
    // checked.
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    // Escape cancels, so after it the 1.0 to 1.5 s selection must be untouched.
    QTest::keyClick(sheet->timeField()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(noSheetLeft<GoToSheet>(window));
    double start = 0, end = 0;
    view->selectionStart(start, end);
    EXPECT_DOUBLE_EQ(start, 1.0);
    EXPECT_DOUBLE_EQ(end, 1.5);
}

TEST_F(MarkersWindow, SetSelectionOrdersTheTimesAndRevealsThemWithRoom)
{
    // The view starts zoomed well out (32 gives about 0.65 s across), so the revealed range
    // checked below is set by Set Selection rather than left over from the starting view.
    view->setZoom(1024.0);
    select(0.0, 0.1);
    window->action("setSelectionTo")->trigger();
    auto* sheet = openSheet<SetSelectionSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // The end field starts at the current selection end, 0.1 s.
    EXPECT_EQ(sheet->endField()->time(), 0.1);
    retype(sheet->timeField()->lineEdit(), "3");
    QTest::keyClick(sheet->timeField()->lineEdit(), Qt::Key_Tab);   // to the units pop-up
    // The focus checks prove that Tab moves through the units pop-up before reaching the end
    // field, so the retype below targets the field a user would reach.
    ASSERT_EQ(sheet->focusWidget(), static_cast<QWidget*>(sheet->timeField()->unitsPopUp()));
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);   // to the end
    ASSERT_EQ(sheet->focusWidget(), static_cast<QWidget*>(sheet->endField()->lineEdit()));
    retype(sheet->endField()->lineEdit(), "1");
    QTest::keyClick(sheet->endField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(noSheetLeft<SetSelectionSheet>(window));
    double start = 0, end = 0;
    view->selectionStart(start, end);
    // The start was typed as 3 and the end as 1, and the sheet swaps them into 1.0 to 3.0.
    EXPECT_DOUBLE_EQ(start, 1.0);
    EXPECT_DOUBLE_EQ(end, 3.0);
    // A twentieth of the span on each side.
    EXPECT_NEAR(view->geometry().revealedStartTime(), 0.9, 0.02);
    EXPECT_NEAR(view->geometry().revealedEndTime(), 3.1, 0.02);

    // Cancel leaves the selection alone.
    window->action("setSelectionTo")->trigger();
    sheet = openSheet<SetSelectionSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // A changed start of 0.2 followed by Escape must leave the 1.0 to 3.0 selection as it was.
    retype(sheet->timeField()->lineEdit(), "0.2");
    QTest::keyClick(sheet->timeField()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(noSheetLeft<SetSelectionSheet>(window));
    view->selectionStart(start, end);
    EXPECT_DOUBLE_EQ(start, 1.0);
    EXPECT_DOUBLE_EQ(end, 3.0);
}

TEST_F(MarkersWindow, TheGridIsStoredOnlyWhenItIsOne)
{
    Defaults& store = ApplicationSettings::standard().store();
    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(&posted, "viewSettingsDidChange", nullptr,
                                                    [&posted](const Notification&) { ++posted; });
    window->action("editGrid")->trigger();
    auto* sheet = openSheet<EditGridSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // Spacing 0 is no grid: the window stays open and nothing is stored.
    retype(sheet->spacingField()->lineEdit(), "0");
    QTest::keyClick(sheet->spacingField()->lineEdit(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    // A zero spacing shows the error label and keeps the sheet open, and nothing is written to the
    // store or posted.
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_FALSE(store.objectExists("view.grid.units"));
    EXPECT_EQ(posted, 0);

    // Both fields are retyped before Return, so one commit stores the offset and the spacing
    // together.
    retype(sheet->offsetField()->lineEdit(), "0.25");
    retype(sheet->spacingField()->lineEdit(), "1.5");
    QTest::keyClick(sheet->spacingField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(noSheetLeft<EditGridSheet>(window));
    // The observer's lambda refers to this local counter, so it is removed before the checks, and
    // one successful commit must have posted exactly once.
    NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(store.doubleForKey("view.grid.offset"), 0.25);
    EXPECT_EQ(store.doubleForKey("view.grid.spacing"), 1.5);
    EXPECT_EQ(store.integerForKey("view.grid.units"), 1) << "time, as the field showed it";

    // It opens again on what was stored; Cancel stores nothing.
    window->action("editGrid")->trigger();
    sheet = openSheet<EditGridSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // Reopening reads the stored offset and spacing back into the fields.
    EXPECT_EQ(sheet->offsetField()->time(), 0.25);
    EXPECT_EQ(sheet->spacingField()->time(), 1.5);
    // A new spacing of 3 followed by Escape must leave the stored 1.5.
    retype(sheet->spacingField()->lineEdit(), "3");
    QTest::keyClick(sheet->spacingField()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(noSheetLeft<EditGridSheet>(window));
    EXPECT_EQ(store.doubleForKey("view.grid.spacing"), 1.5);
}

TEST_F(MarkersWindow, PasteSpecialAtZeroDecibelsSumsTheSamplesInOneUndoStep)
{
    // 22050 frames is 0.5 s; these capture the destination at 1.0 s and the source at 0.0 s, which
    // is what the copy below puts on the clipboard.
    const std::vector<float> left = samples(0, 1.0, 22050), right = samples(1, 1.0, 22050);
    const std::vector<float> pastedLeft = samples(0, 0.0, 22050), pastedRight = samples(1, 0.0, 22050);
    // Copies 0 to 0.5 s of both tracks, then sets a cursor at 1.0 s for the paste.
    select(0.0, 0.5);
    window->copy();
    select(1.0, 1.0);
    const size_t undoSteps = window->document().undoManager().undoCount();

    // Cancel first: nothing changes.
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    auto* dialog = openSheet<MixPasteDialog>(window);
    ASSERT_NE(dialog, nullptr);
    // Escape closes the dialog without mixing: the samples and the undo count stay as they were.
    QTest::keyClick(dialog->existingField(), Qt::Key_Escape);
    ASSERT_TRUE(noSheetLeft<MixPasteDialog>(window));
    EXPECT_EQ(samples(0, 1.0, 22050), left);
    EXPECT_EQ(window->document().undoManager().undoCount(), undoSteps);

    // A level that is no number keeps the dialog open; 0 dB both sums.
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    dialog = openSheet<MixPasteDialog>(window);
    ASSERT_NE(dialog, nullptr);
    // The existing audio's level starts at 0.
    EXPECT_EQ(dialog->existingField()->text(), "0");
    // Text that is not a number is rejected: the dialog stays open and shows its error label.
    retype(dialog->pasteboardField(), "nan");
    QTest::keyClick(dialog->pasteboardField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    // A gain of 0 dB is a factor of 10^(0/20) = 1, so each mixed sample should be the plain sum of
    // the two inputs.
    retype(dialog->pasteboardField(), "0");
    QTest::keyClick(dialog->pasteboardField(), Qt::Key_Return);
    ASSERT_TRUE(noSheetLeft<MixPasteDialog>(window));

    const std::vector<float> mixedLeft = samples(0, 1.0, 22050), mixedRight = samples(1, 1.0, 22050);
    // Every 97th frame is checked; at k = 0 the left track sums frame 44100 (-5900) and frame 0
    // (-10000) to -15900 in 16-bit steps, inside the 16-bit range, so no clipping is involved.
    for (size_t k = 0; k < left.size(); k += 97) {
        ASSERT_FLOAT_EQ(mixedLeft[k], left[k] + pastedLeft[k]) << k;
        ASSERT_FLOAT_EQ(mixedRight[k], right[k] + pastedRight[k]) << k;
    }
    // Mixing writes over the audio in place, so the sound stays 4 s long.
    EXPECT_EQ(window->document().numFrames(), 4 * 44100);
    // The whole mix is one undo step named Paste Special, and a single undo restores both tracks.
    EXPECT_EQ(window->document().undoManager().undoCount(), undoSteps + 1);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Paste Special");
    window->undo();
    EXPECT_EQ(samples(0, 1.0, 22050), left);
    EXPECT_EQ(samples(1, 1.0, 22050), right);
}

TEST_F(MarkersWindow, PasteSpecialIntoTheSelectionStaysInsideIt)
{
    // The whole left and right tracks are kept, to compare frame by frame after the paste.
    const std::vector<float> before = samples(0, 0.0, 4 * 44100), otherTrack = samples(1, 0.0, 4 * 44100);
    select(0.0, 2.0);
    window->copy();
    // 2 s is copied from both tracks, but only 0.5 s of one track is selected to receive it.
    select(3.0, 3.5, 0, 1);   // half a second of the left track only
    window->pasteSpecial();
    auto* dialog = openSheet<MixPasteDialog>(window);
    ASSERT_NE(dialog, nullptr);
    // With button 1 of the selection group chosen, the checks below show the 2 s clip being cut
    // off at the end of the 0.5 s selection.
    QTest::mouseClick(dialog->selectionRadio()->button(1), Qt::LeftButton);
    // -144 dB is a factor of 10^(-144/20), about 6.3e-8, so the audio already there adds next to
    // nothing to the pasted samples.
    retype(dialog->existingField(), "-144");
    QTest::keyClick(dialog->existingField(), Qt::Key_Return);
    ASSERT_TRUE(noSheetLeft<MixPasteDialog>(window));
    EXPECT_EQ(window->document().numFrames(), 4 * 44100) << "not lengthened";
    EXPECT_EQ(samples(1, 0.0, 4 * 44100), otherTrack);
    const std::vector<float> after = samples(0, 0.0, 4 * 44100);
    // Frame 10 of the selection (3 s + 10 frames) now carries frame 10 of the copied audio, within
    // 1e-4.
    EXPECT_NEAR(after[3 * 44100 + 10], before[10], 1e-4);     // the existing audio is all but silent
    // 3 * 44100 + 22050 is the first frame at 3.5 s, just past the selection; it is unchanged even
    // though the clip is 2 s long.
    EXPECT_EQ(after[3 * 44100 + 22050], before[3 * 44100 + 22050]) << "past the selection";
    // The frame just before 3.0 s is unchanged too, so the paste starts exactly at the selection.
    EXPECT_EQ(after[3 * 44100 - 1], before[3 * 44100 - 1]);
}

TEST_F(MarkersWindow, PasteTellsWhichClipboardTracksDidNotFit)
{
    select(0.0, 0.5);
    window->copy();
    // The paste starts on the right track and there is no track after it, so only one of the two
    // copied tracks can be placed.
    select(1.0, 1.0, 1, 1);   // the right track, the last one
    const std::vector<float> left = samples(0, 1.0, 100);
    window->action("paste")->trigger();
    QMessageBox* notice = nullptr;
    // QTRY_VERIFY polls until the notice, found by its object name, has appeared.
    QTRY_VERIFY((notice = window->findChild<QMessageBox*>("pasteNotice")) != nullptr);
    EXPECT_TRUE(notice->text().startsWith("Only 1 of the 2 tracks on the clipboard was pasted")) << notice->text().toStdString();
    EXPECT_EQ(samples(0, 1.0, 100), left) << "the left track is not touched";
    // The right track now starts with the first copied track, which is the left track from 0.0 s.
    EXPECT_EQ(samples(1, 1.0, 100), samples(0, 0.0, 100)) << "the right track got the first copied track";
    // Pasting does not add tracks to make room for the clipboard's second one.
    EXPECT_EQ(window->document().countOfTracks(), 2u);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Paste");
    QTest::keyClick(notice, Qt::Key_Return);
    // Return on the notice dismisses it, and the test waits until it is gone.
    QTRY_VERIFY(window->findChild<QMessageBox*>("pasteNotice") == nullptr);
}

TEST_F(MarkersWindow, InsertAndDeleteAllMarkersNameTheirUndoSteps)
{
    SoundDocument& document = window->document();
    // Menu items are validated first, so the disabled state checked next reflects a document with
    // no markers.
    window->validateMenuItems();
    EXPECT_FALSE(window->action("deleteAllMarkers")->isEnabled());

    select(1.0, 1.0);
    window->action("insertMarker")->trigger();
    ASSERT_EQ(document.markers()->size(), 1u);
    // A cursor at 1.0 s places one marker at frame 44100.
    EXPECT_EQ(document.markers()->front()->position(), 44100);
    EXPECT_EQ(document.markers()->front()->name().value_or(""), "Marker 1");
    EXPECT_EQ(document.undoManager().undoActionName(), "Add Marker");

    select(2.0, 3.0);
    // A 2.0 to 3.0 s range gets two markers, Start and End, bringing the total to three, with End
    // at frame 132300.
    window->action("insertMarker")->trigger();
    ASSERT_EQ(document.markers()->size(), 3u);
    EXPECT_EQ(document.orderedMarkers()[1]->name().value_or(""), "Start");
    EXPECT_EQ(document.orderedMarkers()[2]->name().value_or(""), "End");
    EXPECT_EQ(document.orderedMarkers()[2]->position(), 3 * 44100);

    EXPECT_TRUE(window->action("deleteAllMarkers")->isEnabled());
    window->action("deleteAllMarkers")->trigger();
    EXPECT_TRUE(document.markers()->empty());
    EXPECT_EQ(document.undoManager().undoActionName(), "Delete All Markers");
    EXPECT_FALSE(window->action("deleteAllMarkers")->isEnabled());
    // The first undo removes the Delete All Markers step; the second removes both range markers at
    // once.
    window->undo();
    EXPECT_EQ(document.markers()->size(), 3u);
    window->undo();
    EXPECT_EQ(document.markers()->size(), 1u) << "the pair was one step";
}

TEST_F(MarkersWindow, SplitByMarkersWritesOneFilePerSection)
{
    // The files are read back with soxi, so without it the test is skipped rather than failed.
    if (!toolAvailable("soxi")) GTEST_SKIP() << "soxi is needed to read the files back";
    window->document().addMarker(std::make_shared<AudioMarker>(0, 44100, "Intro"));
    window->document().addMarker(std::make_shared<AudioMarker>(0, 3 * 44100, "Coda"));
    // The marker additions are cleared from the undo history so that the final canUndo check sees
    // only what the split did.
    window->document().undoManager().removeAllActions();
    const std::string out = dir.file("parts");
    // The output folder has to exist, since a missing folder is rejected further down.
    ASSERT_EQ(runCommand("mkdir " + shellQuote(out)), 0);

    window->action("splitByMarkers")->trigger();
    auto* sheet = openSheet<SplitByMarkersSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // rfind(prefix, 0) == 0 is a starts-with test: the folder field starts out under the temporary
    // folder that holds tone.wav.
    EXPECT_EQ(sheet->folderField()->text().toStdString().rfind(dir.path(), 0), 0u) << "the document's folder";
    // A folder that is not there keeps the sheet open.
    retype(sheet->folderField(), QString::fromStdString(dir.file("missing")));
    QTest::keyClick(sheet->folderField(), Qt::Key_Return);
    QApplication::processEvents();
    // A missing folder leaves the sheet open with its error label shown.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->errorLabel()->isVisible());

    retype(sheet->folderField(), QString::fromStdString(out));
    // The box stores its state as soon as it changes.
    EXPECT_TRUE(sheet->addPrefixButton()->isChecked()) << "numbered unless the user said otherwise";
    sheet->addPrefixButton()->setFocus();
    // Each Space toggles the box and is stored at once: first 0, then back to 1, so the split runs
    // with the number prefix on.
    for (int expected : {0, 1}) {
        QTest::keyClick(sheet->addPrefixButton(), Qt::Key_Space);
        EXPECT_EQ(ApplicationSettings::standard().store().integerForKey("splitByMarkers.addPrefix"), expected);
    }
    QTest::keyClick(sheet->folderField(), Qt::Key_Return);
    ASSERT_TRUE(noSheetLeft<SplitByMarkersSheet>(window));

    // Markers at 1 s and 3 s split the 4 s sound into 0 to 1 s named after the document, 1 to 3 s
    // (2 s, Intro) and 3 to 4 s (1 s, Coda), each numbered from 01.
    const struct {
        const char* name;
        const char* seconds;
    } files[] = {{"01 tone.aif", "1.000000"}, {"02 Intro.aif", "2.000000"}, {"03 Coda.aif", "1.000000"}};
    for (const auto& f : files) {
        std::string output;
        ASSERT_EQ(runCommand("soxi -D " + shellQuote(out + "/" + f.name), &output), 0) << f.name;
        // soxi -D prints the duration in seconds; only its first line is compared.
        EXPECT_EQ(output.substr(0, output.find('\n')), f.seconds) << f.name;
        ASSERT_EQ(runCommand("soxi -c " + shellQuote(out + "/" + f.name), &output), 0);
        // soxi -c prints the channel count; every file keeps both tracks.
        EXPECT_EQ(output.substr(0, 1), "2") << f.name;
    }
    EXPECT_FALSE(window->document().undoManager().canUndo()) << "the sound itself is not changed";
}

TEST_F(MarkersWindow, TheSpacingFieldsUnitsAreTheGridsUnits)
{
    Defaults& store = ApplicationSettings::standard().store();
    window->action("editGrid")->trigger();
    auto* sheet = openSheet<EditGridSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // Offset 1 s and spacing 0.5 s are typed in time units before the units change.
    retype(sheet->offsetField()->lineEdit(), "1");
    retype(sheet->spacingField()->lineEdit(), "0.5");
    // Time -> seconds -> samples, from the keyboard; the offset follows.
    QComboBox* units = sheet->spacingField()->unitsPopUp();
    units->setFocus();
    // Two Down presses move the pop-up from time to seconds to samples, as the existing comment
    // says.
    QTest::keyClick(units, Qt::Key_Down);
    QTest::keyClick(units, Qt::Key_Down);
    EXPECT_EQ(sheet->spacingField()->units(), ApplicationSettings::kSamples);
    EXPECT_EQ(sheet->offsetField()->units(), ApplicationSettings::kSamples);
    // 0.5 s * 44100 = 22050 and 1 s * 44100 = 44100, shown with group separators; changing the
    // spacing's units converts the offset field as well.
    EXPECT_EQ(sheet->spacingField()->lineEdit()->text(), "22,050");
    EXPECT_EQ(sheet->offsetField()->lineEdit()->text(), "44,100");
    QTest::keyClick(sheet->spacingField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(noSheetLeft<EditGridSheet>(window));
    // The units are stored as samples, but the values stay in seconds: 1.0 and 0.5.
    EXPECT_EQ(store.integerForKey("view.grid.units"), ApplicationSettings::kSamples);
    EXPECT_EQ(store.doubleForKey("view.grid.offset"), 1.0) << "kept in seconds";
    EXPECT_EQ(store.doubleForKey("view.grid.spacing"), 0.5);

    window->action("editGrid")->trigger();
    sheet = openSheet<EditGridSheet>(window);
    ASSERT_NE(sheet, nullptr);
    // Reopening shows the spacing in samples again, read from the stored units.
    EXPECT_EQ(sheet->spacingField()->lineEdit()->text(), "22,050") << "shown in the units chosen last";
    QTest::keyClick(sheet->spacingField()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(noSheetLeft<EditGridSheet>(window));
}
