/*
 * Drives an editor window opened on a generated WAVE file through the mouse, keys, wheel, menu
 * actions and widgets, then checks the document, the view's geometry, the undo history and the
 * stored settings. The EditorWindow fixture writes a one-second stereo file, a square wave on the
 * left and silence on the right, opens it, waits for the peak renderer to finish and fits the
 * view, so every pixel and time check starts from a known zoom. TearDown clears the undo history
 * before closing and removes the grid and marker keys that tests set in the settings store, which
 * every window shares. waitFor pumps the event loop until a condition holds, which covers drawing,
 * playback and recording that finish later.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QPaintEvent>
#include <QRegion>
#include <QSlider>
#include <QAbstractButton>
#include <QAccessible>
#include <QToolButton>
#include <QRadioButton>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/OverviewView.h"
#include "app/ScatterChart.h"
#include "app/SoundController.h"
#include "app/LoudnessWindow.h"
#include "app/SpectrumWindow.h"
#include "app/WaveformCue.h"
#include "app/WaveformMarkerEditor.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
#include "transport/SoundDocumentTransport.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"
#include "wavecache/RenderWaveformWithFile.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit WAVE file of `channels` channels at 44100 Hz; sample(frame, channel) in -1 .. 1.
void writeWave(const std::string& path, int frames, const std::function<double(int, int)>& sample, int channels = 2)
{
    // Samples are clamped to -1 .. 1 before scaling by 32767, so a full-scale value becomes ±32767
    // and never wraps around.
    writeWave16(path, frames, channels, [&](int f, int c) {
        return static_cast<int16_t>(std::lround(std::clamp(sample(f, c), -1.0, 1.0) * 32767.0));
    });
}

// Runs the event loop in 20 ms slices with 10 ms sleeps between them, so queued signals, timers
// and worker results reach the window. After the deadline one last check gives a condition that
// came true in the final slice its chance; the result says whether the condition held.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Draws the view until every peak it asked for was complete.
QImage renderComplete(WaveformView* view)
{
    QImage image;
    // Grabs a fresh image each round. A grab drawn with missing peaks sets lastDrawIncomplete, so
    // the loop repeats until one grab used only complete peaks, for at most 60 seconds. On a
    // timeout the last image is returned anyway, and callers assert the flag.
    waitFor([&] {
        image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return !view->lastDrawIncomplete();
    }, 60);
    return image;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Left: a full-scale square of 10 frames a period; right: silence. One second.
        path = dir.file("square.wav");
        // f / 5 alternates parity every five frames, so frames 0..4 give +1 and frames 5..9 give
        // -1. That is a period of ten frames, 4410 Hz at 44100 Hz.
        writeWave(path, 44100, [](int f, int c) { return c == 0 ? ((f / 5) % 2 ? -1.0 : 1.0) : 0.0; });
        std::string error;
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        window->resize(900, 560);
        QApplication::processEvents();
        // A document with no renderer, or with one that is done, has all its peaks; without this
        // wait the first draws would be incomplete.
        ASSERT_TRUE(waitFor([&] { return window->document().renderer() == nullptr || window->document().renderer()->isDone(); }, 30));
        view = window->mainView();
        // Fitting sets a zoom at which the whole second shows, the reference for the pixel checks
        // below.
        view->fitInWindow();
    }
    void TearDown() override
    {
        if (window) {
            // The history is cleared before close() so that no edit made by one test outlives it.
            window->document().undoManager().removeAllActions();
            window->close();
            QApplication::processEvents();
        }
        Defaults& store = ApplicationSettings::standard().store();
        // Individual tests set these keys; removing them leaves snapping and marker locking off
        // for the next test.
        for (const char* key : {"view.grid.snapTo", "view.markers.snapTo", "view.grid.spacing", "view.markers.lock"}) store.removeObjectForKey(key);
    }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
    WaveformView* view = nullptr;
};

} // namespace

TEST_F(EditorWindow, DrawsTheWaveformOnceThePeaksArrive)
{
    // Waveform ink (0x404040, lighter where lines are smoothed) against the
    // background and band shading (0xDF and lighter).
    auto isInk = [](QRgb pixel) { return qGray(pixel) < 210; };
    // The three zooms run from many square periods per column, at 1024 frames per pixel, down to
    // three frames per column.
    for (double zoom : {60.0, 1024.0, 3.0}) {
        view->setZoom(zoom);
        view->scrollToPixel(0);
        const QImage image = renderComplete(view);
        ASSERT_FALSE(view->lastDrawIncomplete()) << zoom;
        const double h = view->geometry().bandHeight();
        // x is column 200, or five pixels inside the end of the sound if the sound ends sooner, so
        // the sampled column always shows sound.
        const int x = std::min(200, static_cast<int>(view->geometry().viewXAtTime(view->geometry().totalTime())) - 5);
        // The full-scale square fills its band (away from the rows of the guide lines).
        for (double f : {0.1, 0.3, 0.45, 0.6, 0.9}) {
            // Rows at fractions of one band height fall in the top track; rows from h to 2h fall
            // in the bottom one.
            EXPECT_TRUE(isInk(image.pixel(x, static_cast<int>(h * f)))) << "zoom " << zoom << " at " << f;
        }
        // The silent track draws its centre line only.
        const int centre = static_cast<int>(view->geometry().centreY(1));
        bool centreInk = false;
        // One pixel of slack on either side of the centre allows for the rounding of centreY.
        for (int y = centre - 1; y <= centre + 1; ++y) centreInk |= isInk(image.pixel(x, y));
        EXPECT_TRUE(centreInk) << zoom;
        for (double f : {0.1, 0.3, 0.7, 0.9})
            EXPECT_FALSE(isInk(image.pixel(x, static_cast<int>(h + h * f)))) << "zoom " << zoom << " at " << f;
    }
}

TEST_F(EditorWindow, MouseDragsSelectAndSnap)
{
    Defaults& store = ApplicationSettings::standard().store();
    store.setInteger("view.grid.snapTo", 1);
    store.setInteger("view.markers.snapTo", 1);
    store.setDouble("view.grid.spacing", 0.1);
    window->document().addMarker(std::make_shared<AudioMarker>(0, 13230, "Hit"));   // 0.3 s
    window->document().undoManager().removeAllActions();
    const ViewGeometry& g = view->geometry();
    // pixel is the length of one screen column at the fitted zoom; the offsets below are whole
    // numbers of columns.
    const double pixel = g.secondsFromPixels(1);
    ASSERT_LT(pixel * 16, 0.05);   // snapping distances are well inside the grid spacing
    auto at = [&](double t, double y) { return QPoint(static_cast<int>(std::lround(g.viewXAtTime(t))), static_cast<int>(y)); };

    const double h = g.bandHeight();
    // 0.2 s plus five pixels snaps back to the 0.2 s grid line, and 0.3 s plus seven pixels snaps
    // to the marker at 0.3 s, so the selection is exactly 0.2 .. 0.3.
    QTest::mousePress(view, Qt::LeftButton, {}, at(0.2 + 5 * pixel, h));   // grid within 16 pixels
    QTest::mouseMove(view, at(0.3 + 7 * pixel, h));                       // marker within 8 pixels
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(0.3 + 7 * pixel, h));
    SoundSelection sel = window->selection();
    EXPECT_DOUBLE_EQ(sel.startTime, 0.2);
    EXPECT_DOUBLE_EQ(sel.endTime, 0.3);
    EXPECT_EQ(sel.firstTrack, 0);
    EXPECT_EQ(sel.numTracks, 2);
    EXPECT_TRUE(window->action("cut")->isEnabled());

    // A drag in the bottom band alone selects track 1 only, unsnapped far from lines.
    QTest::mousePress(view, Qt::LeftButton, {}, at(0.625, 1.9 * h));
    QTest::mouseMove(view, at(0.675, 1.9 * h));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(0.675, 1.9 * h));
    sel = window->selection();
    // The tolerance is one pixel because these times come from whole pixel positions.
    EXPECT_NEAR(sel.startTime, 0.625, pixel);
    EXPECT_NEAR(sel.endTime, 0.675, pixel);
    EXPECT_EQ(sel.firstTrack, 1);
    EXPECT_EQ(sel.numTracks, 1);
}

TEST_F(EditorWindow, ZoomAndScrollKeepTheAnchor)
{
    // The selection 0.4 .. 0.6 centres on 0.5 s; the zoom keeps that time in the same column to
    // within a pixel.
    window->setSelectionStart(0.4, 0.6);
    const double before = view->geometry().viewXAtTime(0.5);
    window->zoomIn();
    window->zoomIn();
    EXPECT_NEAR(view->geometry().viewXAtTime(0.5), before, 1.0);
    // The overview frames what the main view shows, and the scroller follows.
    const OverviewBox box = window->overview()->box();
    const double m = view->geometry().secondsFromPixels(view->geometry().margin());
    EXPECT_NEAR(box.start(), view->geometry().revealedStartTime() + m, 1e-9);
    EXPECT_TRUE(window->action("zoomOut")->isEnabled());
    // Forty zoom-ins is more than enough to reach the floor of one frame per pixel, where zoomIn
    // is disabled.
    for (int i = 0; i < 40; ++i) window->zoomIn();
    EXPECT_EQ(view->zoom(), 1.0);
    EXPECT_FALSE(window->action("zoomIn")->isEnabled());
    EXPECT_NEAR(view->geometry().viewXAtTime(0.5), before, 1.0);

    // Dragging the overview box scrolls the main view.
    const double startBefore = view->geometry().revealedStartTime();
    // A press at x 20 dragged 80 pixels to the right moves the box; its start must then again
    // match the view's revealed start plus the margin.
    QTest::mousePress(window->overview(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(window->overview(), QPoint(100, 20));
    QTest::mouseRelease(window->overview(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_NE(view->geometry().revealedStartTime(), startBefore);
    const double margin = view->geometry().secondsFromPixels(view->geometry().margin());
    EXPECT_NEAR(window->overview()->box().start(), view->geometry().revealedStartTime() + margin,
                view->geometry().secondsFromPixels(1));
}

TEST_F(EditorWindow, UndoNamesAfterCutAndPaste)
{
    SoundDocument& document = window->document();
    const int64_t frames = document.numFrames();
    // 0.1 .. 0.2 s is 4410 frames at 44100 Hz, the count the cut removes and the paste puts back.
    window->setSelectionStart(0.1, 0.2);
    window->document().undoManager().removeAllActions();
    // The history was emptied just before, so after two undos nothing is left and Undo is
    // disabled.
    window->cut();
    // Refreshes the undo and redo titles and enabled states that the checks below read.
    window->validateMenuItems();
    EXPECT_EQ(document.numFrames(), frames - 4410);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Cut");
    double s, e;
    // After the cut the selection collapses to a cursor at 0.1 s, which is where the paste goes
    // in.
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(s, 0.1);
    EXPECT_DOUBLE_EQ(e, 0.1);
    EXPECT_TRUE(window->action("paste")->isEnabled());

    window->paste();
    window->validateMenuItems();
    EXPECT_EQ(document.numFrames(), frames);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Paste");
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(e - s, 0.1);

    // Each undo steps back once and the titles shift with it: after the first, the window reads
    // Undo Cut and Redo Paste.
    window->undo();
    EXPECT_EQ(document.numFrames(), frames - 4410);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Cut");
    EXPECT_EQ(window->action("redo")->text().toStdString(), "Redo Paste");
    window->undo();
    EXPECT_EQ(document.numFrames(), frames);
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(s, 0.1);   // undo gives back the range the cut removed
    EXPECT_DOUBLE_EQ(e, 0.2);
    EXPECT_FALSE(window->action("undo")->isEnabled());
}

TEST_F(EditorWindow, UndoPasteGivesBackTheCursorSoDeleteRemovesNothing)
{
    SoundDocument& document = window->document();
    const int64_t frames = document.numFrames();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->setFocus();
    window->setSelectionStart(0.1, 0.2);
    // Ctrl+C copies 0.1 .. 0.2 s without changing the document, and the history is cleared
    // afterwards, so the paste is the only step.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    window->setSelectionStart(0.5, 0.5);
    document.undoManager().removeAllActions();

    // The paste goes in at the cursor at 0.5 s and adds 4410 frames.
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(document.numFrames(), frames + 4410);
    double s, e;
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(e - s, 0.1) << "the pasted range is selected";

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document.numFrames(), frames);
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(e, 0.5) << "undo gives back the cursor from before the paste";
    // After the undo the selection is an empty cursor, so Delete has nothing to remove and the
    // frame count stays the same.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(document.numFrames(), frames) << "nothing the user chose, nothing deleted";

    // Redo is sent with whatever key sequence the action carries instead of a fixed key.
    QTest::keySequence(view, window->action("redo")->shortcut());
    EXPECT_EQ(document.numFrames(), frames + 4410);
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_NEAR(e, 0.6, 1e-12) << "redo selects the pasted range again";
}

TEST_F(EditorWindow, UndoShortcutWorksRightAfterAnEditAndASave)
{
    SoundDocument& document = window->document();
    const int64_t frames = document.numFrames();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->setFocus();
    window->setSelectionStart(0.1, 0.2);
    document.undoManager().removeAllActions();

    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(document.numFrames(), frames - 4410);
    EXPECT_TRUE(window->action("undo")->isEnabled());
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Delete");
    // The save writes the sound back to its own file; the Ctrl+Z that follows must still reach the
    // undo action.
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document.numFrames(), frames) << "Ctrl+Z undoes the delete without a menu being opened";
    EXPECT_EQ(window->action("redo")->text().toStdString(), "Redo Delete");
    QTest::keySequence(view, window->action("redo")->shortcut());
    EXPECT_EQ(document.numFrames(), frames - 4410);
}

TEST_F(EditorWindow, DraggingAMarkerIsOneUndoStepUnlessMarkersAreLocked)
{
    SoundDocument& document = window->document();
    auto marker = std::make_shared<AudioMarker>(0, 13230, "Hit");   // 0.3 s
    document.addMarker(marker);
    document.undoManager().removeAllActions();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const ViewGeometry& g = view->geometry();
    // x is the marker line's column at 0.3 s, frame 13230.
    const int x = static_cast<int>(std::lround(g.viewXAtTime(0.3)));
    const int y = static_cast<int>(g.bandHeight());   // on the line, well below the label

    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseMove(view, QPoint(x + 20, y));
    QTest::mouseMove(view, QPoint(x + 50, y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(x + 50, y));
    // draggedPosition gives the frame that a 50-pixel move at this zoom should reach, bounded by
    // the document's length, so the test compares against the view's own rule.
    const int64_t moved = MarkerFlags::draggedPosition(13230, x + 50 - x, g.zoom(), document.numFrames());
    ASSERT_NE(moved, 13230);
    EXPECT_EQ(marker->position(), moved);
    EXPECT_EQ(document.undoManager().undoCount(), 1u) << "one step for the whole drag";
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Move Marker");
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(marker->position(), 13230);
    QTest::keySequence(view, window->action("redo")->shortcut());
    EXPECT_EQ(marker->position(), moved);

    // Dragged far left it stops at frame 0.
    const int at = static_cast<int>(std::lround(g.viewXAtTime(static_cast<double>(moved) / 44100.0)));
    // at is the column where the marker now sits after the redo, worked out from its frame at
    // 44100 Hz.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(at, y));
    // 2000 pixels to the left lies before the start of the sound, so the position is clamped to
    // frame 0.
    QTest::mouseMove(view, QPoint(at - 2000, y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(at - 2000, y));
    EXPECT_EQ(marker->position(), 0);
    window->undo();
    EXPECT_EQ(marker->position(), moved);

    // Locked, the press selects as usual and the marker stays.
    ApplicationSettings::standard().store().setInteger("view.markers.lock", 1);
    // The lock is read from the store when the press arrives, so setting it here is enough without
    // touching the view.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(at, y));
    QTest::mouseMove(view, QPoint(at + 40, y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(at + 40, y));
    EXPECT_EQ(marker->position(), moved);
    double s, e;
    view->selectionStart(s, e);
    // The selection runs from the press column to the release column, each to within one pixel.
    EXPECT_NEAR(s, g.timeAtViewX(at), g.secondsFromPixels(1));
    EXPECT_NEAR(e, g.timeAtViewX(at + 40), g.secondsFromPixels(1));
}

TEST_F(EditorWindow, ADraggedMarkerSnapsToTheGridAndToOtherMarkersButNotToItself)
{
    SoundDocument& document = window->document();
    const ViewGeometry& g = view->geometry();
    const double pixel = g.secondsFromPixels(1);
    // The marker starts five pixels after the 0.3 s grid line.
    auto marker = std::make_shared<AudioMarker>(0, std::llround((0.3 + 5 * pixel) * 44100), "Hit");
    auto other = std::make_shared<AudioMarker>(0, 30870, "Other");  // 0.7 s
    document.addMarker(marker);
    document.addMarker(other);
    Defaults& store = ApplicationSettings::standard().store();
    store.setInteger("view.grid.snapTo", 1);
    store.setDouble("view.grid.spacing", 0.3);   // lines at 0.3, 0.6, 0.9
    store.setInteger("view.markers.snapTo", 1);
    const int y = static_cast<int>(g.bandHeight());
    auto drag = [&](double from, double to) {
        const int x0 = static_cast<int>(std::lround(g.viewXAtTime(from)));
        const int x1 = static_cast<int>(std::lround(g.viewXAtTime(to)));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(x0, y));
        QTest::mouseMove(view, QPoint(x1, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(x1, y));
    };
    // Three pixels further on, the marker is eight pixels past the line and is pulled back onto
    // 0.3 s, frame 13230.
    drag(0.3 + 5 * pixel, 0.3 + 8 * pixel);   // 8 px from the grid line at 0.3
    EXPECT_EQ(marker->position(), 13230);
    // 0.7 s less three pixels is much nearer the other marker at frame 30870 than the grid line at
    // 0.6 s, so the marker lands on the other marker.
    drag(0.3, 0.7 - 3 * pixel);   // 3 px from the other marker
    EXPECT_EQ(marker->position(), 30870);
    window->undo();
    ASSERT_EQ(marker->position(), 13230);
    // With grid snapping off, only the markers attract. A five-pixel move from 0.3 s must move the
    // marker, which it would not if its own old position pulled it back to 13230.
    store.setInteger("view.grid.snapTo", 0);
    drag(0.3, 0.3 + 5 * pixel);   // not held back by where it was itself
    EXPECT_GT(marker->position(), 13230);
    // TearDown also removes this key and the grid keys; only the marker snapping key is dropped
    // here.
    store.removeObjectForKey("view.markers.snapTo");
}

TEST_F(EditorWindow, ClickingAMarkerLineWithoutMovingPlacesTheCursor)
{
    auto marker = std::make_shared<AudioMarker>(0, 13230, "Hit");
    window->document().addMarker(marker);
    window->setSelectionStart(0.6, 0.7);
    window->document().undoManager().removeAllActions();
    const ViewGeometry& g = view->geometry();
    const int x = static_cast<int>(std::lround(g.viewXAtTime(0.3)));
    // A press and release at one point with no movement is a click: the marker stays, no undo step
    // is added, and the cursor goes to the clicked time.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, 100));
    EXPECT_EQ(marker->position(), 13230);
    EXPECT_FALSE(window->document().undoManager().canUndo());
    double s, e;
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(s, e);
    EXPECT_NEAR(s, g.timeAtViewX(x), g.secondsFromPixels(1));
}

TEST_F(EditorWindow, DoubleClickingAMarkerLabelRenamesItInPlace)
{
    SoundDocument& document = window->document();
    auto marker = std::make_shared<AudioMarker>(0, 13230, "Hit");
    document.addMarker(marker);
    document.undoManager().removeAllActions();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Six pixels right of the 0.3 s line and five pixels down lands on the marker's label near the
    // top of the view.
    const QPoint label(static_cast<int>(std::lround(view->geometry().viewXAtTime(0.3))) + 6, 5);
    WaveformMarkerEditor& editor = view->markerEditor();

    QTest::mouseDClick(view, Qt::LeftButton, {}, label);
    QLineEdit* field = editor.nameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "Hit");
    EXPECT_FALSE(field->accessibleName().isEmpty());
    QTest::keyClicks(field, "Chorus");
    QTest::keyClick(field, Qt::Key_Return);
    // Return commits the name and removes the field, so nameField is null again.
    EXPECT_EQ(editor.nameField(), nullptr);
    EXPECT_EQ(marker->nameOrEmpty(), "Chorus");
    EXPECT_EQ(marker->position(), 13230);
    EXPECT_EQ(document.undoManager().undoCount(), 1u);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Rename Marker");
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(marker->nameOrEmpty(), "Hit");

    // A click elsewhere in the view commits what was typed; the same name makes no step.
    QTest::mouseDClick(view, Qt::LeftButton, {}, label);
    ASSERT_NE(editor.nameField(), nullptr);
    QTest::keyClicks(editor.nameField(), "Bridge");
    // The click is 200 pixels to the right, clear of the label and the line.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(label.x() + 200, 150));
    EXPECT_EQ(editor.nameField(), nullptr);
    EXPECT_EQ(marker->nameOrEmpty(), "Bridge");
    QTest::mouseDClick(view, Qt::LeftButton, {}, label);
    ASSERT_NE(editor.nameField(), nullptr);
    // steps counts the history before a commit that leaves the name unchanged.
    const size_t steps = document.undoManager().undoCount();
    QTest::keyClick(editor.nameField(), Qt::Key_Return);
    EXPECT_EQ(marker->nameOrEmpty(), "Bridge");
    EXPECT_EQ(document.undoManager().undoCount(), steps);
    // Escape keeps the old name.
    QTest::mouseDClick(view, Qt::LeftButton, {}, label);
    ASSERT_NE(editor.nameField(), nullptr);
    QTest::keyClicks(editor.nameField(), "Outro");
    QTest::keyClick(editor.nameField(), Qt::Key_Escape);
    EXPECT_EQ(editor.nameField(), nullptr);
    EXPECT_EQ(marker->nameOrEmpty(), "Bridge");
    EXPECT_EQ(document.undoManager().undoCount(), steps);
}

TEST_F(EditorWindow, PlayAndStopOnTheSilentBackEnd)
{
    EXPECT_TRUE(window->action("play")->isEnabled());
    // An empty selection at 0 s plays the sound from its start.
    window->setSelectionStart(0.0, 0.0);
    window->play();
    ASSERT_TRUE(window->isPlaying());
    EXPECT_NE(window->cue(), nullptr);
    EXPECT_TRUE(window->action("stop")->isEnabled());
    window->stopPlayback();
    // Stopping completes later, and the cue disappears only after playback has ended, so both are
    // polled.
    EXPECT_TRUE(waitFor([&] { return !window->isPlaying() && window->cue() == nullptr; }, 10));
    EXPECT_TRUE(window->action("play")->isEnabled());

    // Played to its end, the sound stops by itself.
    window->setSelectionStart(0.8, 0.9);
    // 0.8 .. 0.9 s is a tenth of a second, which the silent back end plays through before stopping
    // on its own.
    window->play();
    ASSERT_TRUE(window->isPlaying());
    ASSERT_NE(window->cue(), nullptr);
    EXPECT_NEAR(window->cue()->time(), 0.8, 0.05);   // the line starts where playing starts
    EXPECT_TRUE(waitFor([&] { return !window->isPlaying() && window->cue() == nullptr; }, 20));
}

TEST_F(EditorWindow, TheWindowPlaysPausesAndLoopsThroughTheDocumentsTransport)
{
    // of() gives the transport tied to the document, the one the window's actions drive; the check
    // below shows the window has no player of its own.
    SoundDocumentTransport& transport = SoundDocumentTransport::of(window->document());
    window->setSelectionStart(0.2, 0.4);
    // Loop is switched on before play, so the player starts with looping already set.
    window->action("loop")->trigger();
    EXPECT_TRUE(transport.loops());
    window->play();
    ASSERT_TRUE(window->isPlaying());
    EXPECT_EQ(window->isPlaying(), transport.player() != nullptr) << "one player: the document's";
    window->validateMenuItems();
    EXPECT_TRUE(window->action("loop")->isChecked());
    ASSERT_TRUE(window->action("pause")->isEnabled());
    window->action("pause")->trigger();
    EXPECT_TRUE(transport.isPaused());
    EXPECT_TRUE(window->action("pause")->isChecked());
    window->action("pause")->trigger();
    EXPECT_FALSE(transport.isPaused());
    // A looping selection plays on until stopped.
    QTest::qWait(400);
    // 400 ms is twice the 0.2 s selection, so without looping the sound would already have
    // stopped.
    EXPECT_TRUE(window->isPlaying());
    window->stopPlayback();
    EXPECT_TRUE(waitFor([&] { return !window->isPlaying() && window->cue() == nullptr; }, 10));
    window->action("loop")->trigger();
    EXPECT_FALSE(transport.loops());
}

TEST_F(EditorWindow, ClearAndCropGoThroughTheCommands)
{
    SoundDocument& document = window->document();
    const int64_t frames = document.numFrames();
    window->setSelectionStart(0.1, 0.2);
    window->validateMenuItems();
    ASSERT_TRUE(window->action("clear")->isEnabled());
    // Clear silences the range without removing frames, so the frame count does not change.
    window->action("clear")->trigger();
    EXPECT_EQ(document.numFrames(), frames);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Clear");
    // Crop keeps only the selected 0.1 .. 0.2 s, which is 4410 frames.
    window->action("crop")->trigger();
    EXPECT_EQ(document.numFrames(), 4410);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Crop");
    // One undo reverts only the crop; the count matches the original because clearing never
    // changed it.
    window->undo();
    EXPECT_EQ(document.numFrames(), frames);
}

TEST_F(EditorWindow, SettingsChangesRedrawEveryWindow)
{
    SoundController* second = AurovelApp::instance()->newDocument();
    ApplicationSettings& settings = ApplicationSettings::standard();
    const int units = settings.rulerUnits();
    // Picks units other than the current ones so the change can be seen, and the original units
    // are restored below.
    settings.setRulerUnits(units == 3 ? 2 : 3);
    EXPECT_EQ(view->rulerUnits(), settings.rulerUnits());
    // The second window takes the new units without being told directly: a settings change reaches
    // every open window.
    EXPECT_EQ(second->mainView()->rulerUnits(), settings.rulerUnits());
    EXPECT_TRUE(second->action(settings.rulerUnits() == 3 ? "units3" : "units2")->isChecked());
    settings.setRulerUnits(units);
    const bool grid = settings.showGrid();
    // Triggering the action twice puts the grid setting back as it was.
    second->action("showGrid")->trigger();
    EXPECT_NE(settings.showGrid(), grid);
    EXPECT_EQ(window->action("showGrid")->isChecked(), settings.showGrid());
    second->action("showGrid")->trigger();
    second->close();
    QApplication::processEvents();
}

TEST(EditorStart, OpensFilesAndRefusesBadOnes)
{
    TempDir dir;
    const std::string junk = dir.file("junk.wav");
    std::ofstream(junk) << "not a sound";
    std::string error;
    EXPECT_EQ(AurovelApp::instance()->openFile(junk, &error), nullptr);
    EXPECT_FALSE(error.empty());

    std::string output;
    const std::string app = AUROVEL_APP_PATH;
    // With every display variable removed the app exits with status 1 and says there is no
    // display.
    EXPECT_EQ(runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + shellQuote(app) + " 2>&1", &output) , 1);
    EXPECT_NE(output.find("no display"), std::string::npos) << output;
    // With a display available but a file that cannot be read, the app also exits with 1 and its
    // output names the file.
    EXPECT_EQ(runCommand("QT_QPA_PLATFORM=offscreen " + shellQuote(app) + " " + shellQuote(junk) + " 2>&1", &output), 1);
    EXPECT_NE(output.find("junk.wav"), std::string::npos) << output;
}

namespace {

// A fresh window on a sound of `seconds` seconds and `channels` channels, as the user opens it.
SoundController* openSound(TempDir& dir, const char* name, double seconds, int channels = 2)
{
    // Removing any stored default zoom makes the window open fitted to the sound and not at a
    // remembered zoom.
    ApplicationSettings::standard().store().removeObjectForKey("defaultZoom");
    const std::string path = dir.file(name);
    // Only the length matters here, so every sample is silent.
    writeWave(path, static_cast<int>(seconds * 44100), [](int, int) { return 0.0; }, channels);
    std::string error;
    SoundController* window = AurovelApp::instance()->openFile(path, &error);
    EXPECT_NE(window, nullptr) << error;
    if (window) QApplication::processEvents();
    return window;
}

void closeWindow(SoundController* window)
{
    window->close();
    QApplication::processEvents();
}

} // namespace

TEST(EditorOpening, TheWindowAndTheOverviewOpenFittedToTheSound)
{
    TempDir dir;
    SoundController* window = openSound(dir, "twenty.wav", 20.0);
    ASSERT_NE(window, nullptr);
    const ViewGeometry& g = window->mainView()->geometry();
    // The whole sound shows between the margins.
    EXPECT_NEAR(g.viewXAtTime(0.0), g.margin(), 1.0);
    // The right end gets two pixels of slack for the rounding over twenty seconds.
    EXPECT_NEAR(g.viewXAtTime(20.0), g.width() - g.margin(), 2.0);
    // The overview spans the whole sound across its width from the start.
    const ViewGeometry& o = window->overview()->geometry();
    EXPECT_EQ(o.width(), window->overview()->width());
    EXPECT_NEAR(o.viewXAtTime(20.0), window->overview()->width() - 2.0, 2.0);
    EXPECT_NEAR(window->overview()->box().start(), 0.0, o.secondsFromPixels(1));
    EXPECT_NEAR(window->overview()->box().end(), 20.0, o.secondsFromPixels(2));
    // Keys go to the main view from the start.
    EXPECT_EQ(window->focusWidget(), window->mainView());
    closeWindow(window);
}

TEST_F(EditorWindow, DraggingTheOverviewBoxKeepsTheGrabbedPointUnderThePointer)
{
    // At 8 frames per pixel the box is narrower than the overview yet, as asserted below, over 20
    // pixels wide, so there is room to grab inside it.
    window->setZoom(8);
    OverviewView* overview = window->overview();
    const ViewGeometry& o = overview->geometry();
    const double left = o.viewXAtTime(overview->box().start());
    const double right = o.viewXAtTime(overview->box().end());
    ASSERT_GT(right - left, 20.0);
    const int y = overview->height() / 2;
    // The grab is ten pixels inside the box's left edge.
    const int grab = static_cast<int>(left + 10);
    QTest::mousePress(overview, Qt::LeftButton, {}, QPoint(grab, y));
    EXPECT_NEAR(o.viewXAtTime(overview->box().start()), left, 1.0) << "a press inside the box does not move it";
    for (int x : {grab + 40, grab + 120, grab + 200}) {
        QTest::mouseMove(overview, QPoint(x, y));
        // The box's start moves by the pointer's displacement, so the grabbed point stays under
        // the pointer.
        EXPECT_NEAR(o.viewXAtTime(overview->box().start()), left + (x - grab), 1.5) << x;
    }
    QTest::mouseRelease(overview, Qt::LeftButton, {}, QPoint(grab + 200, y));
}

namespace {
void wheel(QWidget* widget, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = {})
{
    // The angle delta is 120 per notch and the pixel delta is empty, so the view works from the
    // angle alone.
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
} // namespace

TEST_F(EditorWindow, TheWheelZoomsAroundThePointerAndScrollsWithShiftOrControl)
{
    const ViewGeometry& g = view->geometry();
    // The pointer sits at 0.7 of the width, away from the centre, so a zoom about the centre would
    // fail the check.
    const QPoint at(static_cast<int>(g.width() * 0.7), 40);
    // From the fitted view, in and out, the time under the pointer stays.
    for (int notches : {1, 2, -1, -2}) {
        const double t = g.timeAtViewX(at.x());
        const double zoom = g.zoom();
        // Positive and negative notches zoom opposite ways, and in each case the time under the
        // pointer stays within 1.5 pixels.
        wheel(view, at, QPoint(0, 120 * notches));
        EXPECT_NE(g.zoom(), zoom) << notches;
        EXPECT_NEAR(g.timeAtViewX(at.x()), t, g.secondsFromPixels(1.5)) << notches;
    }
    // Sideways: a horizontal wheel, or the vertical one with Shift or Control.
    window->setZoom(4);
    // Scrolling to pixel 1000 at zoom 4 leaves room to scroll either way.
    view->scrollToPixel(1000);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        const double zoom = g.zoom();
        const double origin = g.originX();
        // A wheel notch down with either modifier scrolls towards the end; the same notch back
        // returns to exactly the old origin.
        wheel(view, at, QPoint(0, -120), mods);
        EXPECT_EQ(g.zoom(), zoom);
        EXPECT_GT(g.originX(), origin) << "wheel down scrolls towards the end";
        wheel(view, at, QPoint(0, 120), mods);
        EXPECT_EQ(g.originX(), origin);
    }
}

TEST_F(EditorWindow, ZoomKeysAndViewKeys)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->setFocus();
    const ViewGeometry& g = view->geometry();
    window->setZoom(8);
    // Ctrl+= and Ctrl++ each halve the zoom, 8 → 4 → 2, and Ctrl+- then doubles it back to 4.
    for (QKeySequence keys : {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}) {
        const double zoom = g.zoom();
        QTest::keySequence(window, keys);
        EXPECT_EQ(g.zoom(), zoom / 2) << keys.toString().toStdString();
    }
    QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(g.zoom(), 4.0);

    QTest::keyClick(view, Qt::Key_End);
    EXPECT_NEAR(g.revealedEndTime(), g.maximumTime(), g.secondsFromPixels(1));
    QTest::keyClick(view, Qt::Key_Home);
    // Home scrolls to the start, where the origin sits one margin to the left of time 0.
    EXPECT_EQ(g.originX(), -g.margin());

    window->setSelectionStart(0.5, 0.5);
    // Right moves the cursor by one pixel's worth of time.
    QTest::keyClick(view, Qt::Key_Right);
    double s, e;
    view->selectionStart(s, e);
    EXPECT_NEAR(s, 0.5 + g.secondsFromPixels(1), 1e-9);
    // Down sends the cursor to the end of the sound and Up back to 0. Shift+Right then extends the
    // selection by one pixel from 0.
    QTest::keyClick(view, Qt::Key_Down);
    view->selectionStart(s, e);
    EXPECT_EQ(s, g.totalTime());
    EXPECT_TRUE(g.isTimeVisible(s)) << "the cursor is revealed";
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    view->selectionStart(s, e);
    EXPECT_EQ(s, 0.0);
    EXPECT_NEAR(e, g.secondsFromPixels(1), 1e-9);
}

TEST_F(EditorWindow, ReadoutsAndViewMenuItems)
{
    // The ruler units are one exclusive choice.
    QActionGroup* group = window->action("units1")->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    // The unit codes run from kTime to kFrames24, and each has an action named "units" followed by
    // its code.
    for (int code = ApplicationSettings::kTime; code <= ApplicationSettings::kFrames24; ++code)
        EXPECT_EQ(window->action("units" + std::to_string(code))->actionGroup(), group) << code;

    // The zoom readout names its unit.
    window->setZoom(16);
    const auto labels = window->findChildren<QLabel*>();
    bool zoomShown = false;
    // At zoom 16 the readout must read exactly "16 frames/px".
    for (QLabel* label : labels) zoomShown |= label->text() == "16 frames/px";
    EXPECT_TRUE(zoomShown);

    // Each readout title leaves a space before its value.
    for (const char* title : {"Cue:", "Start:", "End:", "Length:"}) {
        QLabel* found = nullptr;
        for (QLabel* label : labels)
            if (label->text() == title) found = label;
        ASSERT_NE(found, nullptr) << title;
        // Half the width of a space counts towards the gap, so a margin or the text's own spacing
        // must add up to at least 3 pixels.
        EXPECT_GE(found->contentsMargins().right() + found->fontMetrics().horizontalAdvance(' ') / 2, 3) << title;
    }

    // The window can be made narrower than the row of readouts wants.
    EXPECT_LE(window->minimumSizeHint().width(), 640);
    // Resizing to 640 succeeds only if nothing in the window demands more width.
    window->resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), 640);
}

namespace {
// Collects the areas a widget repaints.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds each paint region to the total and returns false, so the view still paints as
        // usual.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};
} // namespace

TEST_F(EditorWindow, AClickRepaintsTheWholeOldSelectionWithItsFrame)
{
    const ViewGeometry& g = view->geometry();
    window->setSelectionStart(0.2, 0.4);
    // Draws with complete peaks and lets pending paints finish first, so the recording holds only
    // what the click causes.
    renderComplete(view);
    QApplication::processEvents();
    PaintRecorder recorder;
    view->installEventFilter(&recorder);
    const int y = static_cast<int>(g.bandHeight());
    // The click at 0.7 s lies outside the old 0.2 .. 0.4 s selection and replaces it with a
    // cursor.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(static_cast<int>(g.viewXAtTime(0.7)), y));
    QApplication::processEvents();
    view->removeEventFilter(&recorder);
    // The frame is drawn on the columns at both ends of the old selection.
    for (double x : {std::floor(g.viewXAtTime(0.2)), std::ceil(g.viewXAtTime(0.4))})
        EXPECT_TRUE(recorder.painted.contains(QPoint(static_cast<int>(x), y))) << x;
}

namespace {
// Returns the first child of type Widget with this accessible name, or null if there is none.
template <class Widget>
Widget* named(QWidget* window, const QString& name)
{
    for (Widget* w : window->findChildren<Widget*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}
} // namespace

TEST_F(EditorWindow, TransportButtonsAndKeysFollowTheDocument)
{
    auto* play = named<QToolButton>(window, "Play");
    auto* pause = named<QToolButton>(window, "Pause");
    auto* stop = named<QToolButton>(window, "Stop");
    auto* record = named<QToolButton>(window, "Record");
    auto* loop = named<QToolButton>(window, "Loop");
    ASSERT_TRUE(play && pause && stop && record && loop);
    // Nothing is playing yet, so Pause is disabled.
    EXPECT_FALSE(pause->isEnabled()) << "nothing to pause";

    window->setSelectionStart(0.0, 0.0);
    QTest::mouseClick(loop, Qt::LeftButton);
    EXPECT_TRUE(SoundDocumentTransport::of(window->document()).loops());
    EXPECT_TRUE(loop->isChecked());
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(window->isPlaying());
    EXPECT_TRUE(play->isChecked());
    // Record is disabled while playing.
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(pause->isEnabled());

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->setFocus();
    // P pauses the document's transport and checks the Pause button.
    QTest::keyClick(view, Qt::Key_P);
    EXPECT_TRUE(SoundDocumentTransport::of(window->document()).isPaused());
    EXPECT_TRUE(pause->isChecked());
    // Play resumes a paused sound.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(SoundDocumentTransport::of(window->document()).isPaused());
    EXPECT_FALSE(pause->isChecked());
    EXPECT_TRUE(play->isChecked());

    // M marks the playing position.
    QTest::keyClick(view, Qt::Key_M);
    // M while playing adds one marker at the playing position, as one undo step.
    ASSERT_EQ(window->document().markers()->size(), 1u);
    EXPECT_EQ(window->document().markers()->at(0)->name(), "Marker 1");
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Add Marker");

    // Space stops playing, which unchecks Play and disables Pause again.
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return !window->isPlaying() && window->cue() == nullptr; }, 10));
    EXPECT_FALSE(play->isChecked());
    EXPECT_FALSE(pause->isEnabled());
    QTest::mouseClick(loop, Qt::LeftButton);
    EXPECT_FALSE(SoundDocumentTransport::of(window->document()).loops());

    // Idle, M with a range marks its two ends.
    window->setSelectionStart(0.25, 0.5);
    // With a range selected and nothing playing, M adds a marker at each end, three markers in all
    // with the earlier one.
    QTest::keyClick(view, Qt::Key_M);
    ASSERT_EQ(window->document().markers()->size(), 3u);
}

TEST_F(EditorWindow, RecordingLandsInTheSelectionAsOneUndoStep)
{
    auto* record = named<QToolButton>(window, "Record");
    ASSERT_NE(record, nullptr);
    const int64_t frames = window->document().numFrames();
    // With the cursor at 0.5 s, the recording is inserted there.
    window->setSelectionStart(0.5, 0.5);
    QTest::mouseClick(record, Qt::LeftButton);
    ASSERT_TRUE(window->isRecording());
    EXPECT_TRUE(record->isChecked());
    ASSERT_NE(window->cue(), nullptr);
    EXPECT_FALSE(window->action("play")->isEnabled());
    // A cue past 0.6 s means more than a tenth of a second has been recorded from 0.5 s.
    EXPECT_TRUE(waitFor([&] { return window->cueTime() > 0.6; }, 20)) << "the cue follows the recording";
    window->stopPlayback();
    EXPECT_TRUE(waitFor([&] { return !window->isRecording() && window->cue() == nullptr; }, 10));
    // Recorded frames are inserted, so the count grows, and one undo removes them all.
    EXPECT_GT(window->document().numFrames(), frames);
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Recording");
    window->undo();
    EXPECT_EQ(window->document().numFrames(), frames);
}

TEST_F(EditorWindow, VolumeAndZoomControls)
{
    auto* volume = named<QSlider>(window, "Volume");
    auto* volumeReadout = named<QLabel>(window, "Volume readout");
    auto* zoom = named<QSlider>(window, "Zoom");
    ASSERT_TRUE(volume && volumeReadout && zoom);

    SoundController* second = AurovelApp::instance()->newDocument();
    // The slider counts tenths of a dB, so -60 is -6 dB, stored as playbackVolume in the standard
    // defaults that every window reads.
    volume->setValue(-60);   // -6 dB
    EXPECT_EQ(Defaults::standard().doubleForKey("playbackVolume"), -6.0);
    EXPECT_EQ(volumeReadout->text(), "-6.0 dB");
    EXPECT_EQ(named<QLabel>(second, "Volume readout")->text(), "-6.0 dB") << "every window shows one volume";
    volume->setValue(0);
    second->close();

    window->setZoom(1024);
    // The slider shows -100 × log2(zoom): 1024 gives -1000, -300 gives zoom 2^3 = 8, and 256 gives
    // -800.
    EXPECT_EQ(zoom->value(), -1000);
    window->validateMenuItems();
    EXPECT_TRUE(window->action("zoomTo1024")->isChecked());
    EXPECT_FALSE(window->action("zoomTo256")->isChecked());
    zoom->setValue(-300);
    EXPECT_EQ(view->zoom(), 8.0);
    window->action("zoomTo256")->trigger();
    EXPECT_EQ(view->zoom(), 256.0);
    EXPECT_EQ(zoom->value(), -800);

    window->setSelectionStart(0.2, 0.4);
    window->validateMenuItems();
    window->action("zoomToSelection")->trigger();
    const ViewGeometry& g = view->geometry();
    // Zooming to the selection leaves some room around it, revealing 0.19 .. 0.41 s around 0.2 ..
    // 0.4 s, within two pixels.
    EXPECT_NEAR(g.revealedStartTime(), 0.19, g.secondsFromPixels(2));
    EXPECT_NEAR(g.revealedEndTime(), 0.41, g.secondsFromPixels(2));
    EXPECT_EQ(zoom->value(), static_cast<int>(std::lround(-std::log2(view->zoom()) * 100)));
    window->action("fitInWindow")->trigger();
    EXPECT_LE(g.revealedStartTime(), 0.0);
    EXPECT_GE(g.revealedEndTime(), g.totalTime() - g.secondsFromPixels(1));

    // The view amplification items act as one exclusive choice; the last line sets it back to 1.
    window->action("amplifiedView4")->trigger();
    EXPECT_EQ(view->amplification(), 4.0);
    EXPECT_TRUE(window->action("amplifiedView4")->isChecked());
    EXPECT_FALSE(window->action("amplifiedView1")->isChecked());
    window->action("amplifiedView1")->trigger();
}

TEST_F(EditorWindow, EveryControlHasAnAccessibleName)
{
    // Buttons, sliders and the waveform view count as controls; hidden ones are skipped.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             dynamic_cast<WaveformView*>(w) != nullptr;
        if (control && w->isVisibleTo(window)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->toolTip().toStdString();
        }
    }
    window->setSelectionStart(0.25, 0.5);
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), "Waveform");
    // Times read as minutes:seconds.milliseconds, so 0.25 s becomes 0:00.250.
    EXPECT_EQ(chart->text(QAccessible::Value), "Selection from 0:00.250 to 0:00.500");
}

TEST_F(EditorWindow, AScriptEditsTheWindowsDocumentAsOneUndoStep)
{
    const std::string script = dir.file("quiet.lua");
    // The script silences 0.2 .. 0.4 s, sets the zoom to 64 and moves the start to 0.1 s, so the
    // printed duration is 0.4 − 0.1 = 0.3.
    std::ofstream(script) << "local s = aurovel.selection\n"
                             "s:silence()\n"
                             "window.horizontalScale = 64\n"
                             "s.startTime = 0.1\n"
                             "print(string.format('%.1f', s.duration))\n";
    window->setSelectionStart(0.2, 0.4);
    std::string error;
    std::vector<std::string> output;
    ASSERT_TRUE(window->runScript(script, &error, &output)) << error;
    EXPECT_EQ(output, std::vector<std::string>{"0.3"});
    // Frame 8820 is 0.2 s, and 8820 frames from there reach 0.4 s, the silenced range.
    const auto left = window->document().sampleDataAtOffset(8820, 8820, 0);
    ASSERT_TRUE(left);
    for (float s : *left) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(view->zoom(), 64.0);
    double s, e;
    view->selectionStart(s, e);
    EXPECT_DOUBLE_EQ(s, 0.1) << "the window follows the script's selection";
    EXPECT_EQ(window->action("undo")->text().toStdString(), "Undo Script");
    window->undo();
    // After the undo, the range's first left-channel frame is the square wave again and no longer
    // 0.
    EXPECT_NE(window->document().sampleDataAtOffset(8820, 1, 0)->at(0), 0.0f);

    // The error is raised on the script's second line, so the message must carry the file name and
    // line number in the form name:2:.
    std::ofstream(script) << "local x = 1\nerror('no such take')\n";
    EXPECT_FALSE(window->runScript(script, &error));
    EXPECT_NE(error.find("quiet.lua:2:"), std::string::npos) << error;
    EXPECT_NE(error.find("no such take"), std::string::npos) << error;
}

TEST_F(EditorWindow, TheSpectrumWindowPeaksAtTheSoundsFundamental)
{
    Defaults& store = ApplicationSettings::standard().store();
    // The FFT size of 1024 sets how many points the chart gets, and the window type is fixed so
    // the level check does not depend on a stored choice.
    store.setInteger("audio.fourierSpectrumAnalysis.fftSize", 1024);
    store.setInteger("audio.fourierSpectrumAnalysis.fftWindowType", 0);
    window->setSelectionStart(0.0, 0.0);   // nothing selected: the whole sound
    SpectrumWindow* spectrum = window->showSpectrum();
    ASSERT_NE(spectrum, nullptr);
    auto peak = [&] {
        ChartPoint best{0.0f, -1000.0f};
        for (const ChartPoint& p : spectrum->chart()->dataPoints())
            if (p.y > best.y) best = p;
        return best;
    };
    // 513 = 1024 / 2 + 1 bins, from 0 Hz up to half the rate; the peak checks allow one bin's
    // width, 44100 / 1024 ≈ 43 Hz.
    ASSERT_EQ(spectrum->chart()->dataPoints().size(), 513u);
    // The left track is a square wave of ten frames a period: 4410 Hz.
    EXPECT_NEAR(peak().x, 4410.0, 44100.0 / 1024);
    EXPECT_NEAR(peak().y, 20 * std::log10(0.5 * 4 / M_PI), 1.5) << "the fundamental of a full-scale square, mixed with silence";

    auto* size4096 = named<QRadioButton>(spectrum, "4096 points");
    ASSERT_NE(size4096, nullptr);
    QTest::mouseClick(size4096, Qt::LeftButton);
    // 4096 points give 4096 / 2 + 1 = 2049 bins.
    EXPECT_EQ(spectrum->chart()->dataPoints().size(), 2049u);
    EXPECT_NEAR(peak().x, 4410.0, 44100.0 / 4096);
    spectrum->close();
    QApplication::processEvents();
    EXPECT_EQ(store.integerForKey("audio.fourierSpectrumAnalysis.fftSize"), 4096) << "remembered for the next window";
    store.removeObjectForKey("audio.fourierSpectrumAnalysis.fftSize");
    store.removeObjectForKey("audio.fourierSpectrumAnalysis.fftWindowType");
}

TEST_F(EditorWindow, TheLoudnessWindowShowsTheSelectionsLoudness)
{
    // Three seconds of a 1 kHz sine at -23 dBFS on both channels, then one of silence.
    const std::string tone = dir.file("tone.wav");
    // -23 dBFS is an amplitude of 10^(-23/20), about 0.0708 of full scale.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    writeWave(tone, 4 * 44100, [&](int f, int) { return f < 3 * 44100 ? amplitude * std::sin(2 * M_PI * 1000.0 * f / 44100.0) : 0.0; });
    std::string error;
    SoundController* toneWindow = AurovelApp::instance()->openFile(tone, &error);
    ASSERT_NE(toneWindow, nullptr) << error;
    toneWindow->setSelectionStart(0.0, 3.0);   // the tone
    QAction* item = toneWindow->action("loudness");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString("Lou&dness..."));
    item->trigger();
    QApplication::processEvents();
    auto* loudness = toneWindow->findChild<LoudnessWindow*>();
    ASSERT_NE(loudness, nullptr);
    EXPECT_EQ(loudness->windowTitle(), QString("Loudness of tone.wav"));
    EXPECT_EQ(loudness->integratedField()->text(), QString("-23.0 LUFS"));
    // A sine's peak equals its amplitude, so the true peak reads the same -23.0 as the level it
    // was written at.
    EXPECT_EQ(loudness->truePeakField()->text(), QString("-23.0 dBTP"));
    EXPECT_TRUE(loudness->rangeField()->text().endsWith(" LU"));
    for (QWidget* field : {static_cast<QWidget*>(loudness->integratedField()), static_cast<QWidget*>(loudness->rangeField()),
                           static_cast<QWidget*>(loudness->truePeakField())}) {
        EXPECT_FALSE(field->accessibleName().isEmpty());
    }
    QTest::keyClick(loudness, Qt::Key_Escape);
    QApplication::processEvents();
    // Flushes deferred deletes so the closed window no longer counts among the children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(toneWindow->findChild<LoudnessWindow*>(), nullptr) << "Escape closes the window";

    // Only the silence selected: no loudness, said as -inf.
    toneWindow->setSelectionStart(3.2, 4.0);
    // showLoudness opens the same window the menu item does, here over a range that holds only
    // silence.
    LoudnessWindow* silent = toneWindow->showLoudness();
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->integratedField()->text(), QString("-inf LUFS"));
    EXPECT_EQ(silent->truePeakField()->text(), QString("-inf dBTP"));
    silent->close();
    toneWindow->close();
    QApplication::processEvents();
}

TEST_F(EditorWindow, NoTwoCommandsShareAShortcut)
{
    // Qt fires neither of two actions with the same key: each key must be unique.
    std::map<QString, QString> owner;
    for (QAction* action : window->findChildren<QAction*>()) {
        for (const QKeySequence& keys : action->shortcuts()) {
            const QString text = keys.toString();
            // emplace keeps the first owner and returns fresh as false for a repeated key
            // sequence; it->second then names the action that took the key first.
            const auto [it, fresh] = owner.emplace(text, action->text());
            EXPECT_TRUE(fresh) << text.toStdString() << ": " << it->second.toStdString() << " and "
                               << action->text().toStdString();
        }
    }
    // More than twenty distinct shortcuts shows the scan really found the window's actions and did
    // not pass on an empty set.
    EXPECT_GT(owner.size(), 20u);
}
