// The markers panel, the preferences window and the application's own commands:
// New Mono, the shared panels and quitting with unsaved documents.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/GoToSheet.h"
#include "app/HelpPages.h"
#include "app/MarkersWindow.h"
#include "app/PreferencesWindow.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/NullAudioBackend.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit stereo WAVE file at 44100 Hz of `frames` frames of a quiet ramp.
void writeWave(const std::string& path, int frames)
{
    // The lambda ignores the channel: both tracks get (f % 2000) - 1000, a ramp from -1000 up to
    // 999 that wraps every 2000 frames.
    writeWave16(path, frames, 2, [](int f, int) { return static_cast<int16_t>((f % 2000) - 1000); });
}

// Returns whether the widget became active before qWaitForWindowActive gave up.
bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

std::vector<std::string> markerNames(const SoundDocument& document)
{
    std::vector<std::string> names;
    // Names follow orderedMarkers, so they come out in time order; a marker without a name gives
    // an empty string.
    for (const auto& marker : document.orderedMarkers()) names.push_back(marker->nameOrEmpty());
    return names;
}

// Types `text` into the cell as a user does: F2, the text, Return.
void editCell(QTableWidget* table, int row, int column, const QString& text)
{
    table->setFocus();
    table->setCurrentCell(row, column);
    QTest::keyClick(table, Qt::Key_F2);
    // The editor is deleted once the edit is committed, so QPointer turns null rather than
    // dangling for the wait below.
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Selecting all first makes the typed text replace the cell's contents.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits what was typed once the key is handled.
    QTRY_VERIFY(editor.isNull() || !editor->isVisible());
    // One more pass of the event loop lets the document change and the table refresh that follow
    // the commit take place before the caller checks.
    QApplication::processEvents();
}

// Each test opens one.wav, one second long, with markers at 11025, 22050 and 33075 frames (0.25,
// 0.5 and 0.75 s), then shows the shared markers panel inspecting that window.
class Panels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seconds ruler units make the time column read 0.500 for frame 22050; TearDown removes
        // the setting again.
        ApplicationSettings::standard().setRulerUnits(ApplicationSettings::kSeconds);
        window = open("one.wav", {{"Intro", 11025}, {"Verse", 22050}, {"End", 33075}});
        ASSERT_NE(window, nullptr);
        panel = MarkersWindow::markersWindow();
        AurovelApp::instance()->showMarkersWindow();
        ASSERT_TRUE(activate(window));
        // The panel follows the active window asynchronously, so the test waits until it inspects
        // this one.
        QTRY_COMPARE(panel->inspectedController(), window);
        panel->updateIfNeeded();
    }
    void TearDown() override
    {
        // Every open window is closed, including those a test opened itself, and each undo history
        // is dropped first.
        for (SoundController* w : AurovelApp::instance()->windows()) {
            w->document().undoManager().removeAllActions();
            w->close();
        }
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The panels are shared and only hidden here; existing() is checked so no panel is created
        // just to be hidden.
        if (MarkersWindow* p = MarkersWindow::existing()) p->hide();
        if (PreferencesWindow* p = PreferencesWindow::existing()) p->hide();
        ApplicationSettings::standard().store().removeObjectForKey("view.ruler.units");
    }

    SoundController* open(const char* name, const std::vector<std::pair<const char*, int64_t>>& markers)
    {
        const std::string path = dir.file(name);
        // 44100 frames gives every document in this file a length of exactly 1 s.
        writeWave(path, 44100);
        std::string error;
        SoundController* w = AurovelApp::instance()->openFile(path, &error);
        if (!w) return nullptr;
        for (const auto& [title, position] : markers)
            w->document().addMarker(std::make_shared<AudioMarker>(0, position, title));
        w->document().undoManager().removeAllActions();
        // Clearing the undo history and marking the document saved makes the setup's markers count
        // as saved, so the quit tests are asked only about documents changed later.
        w->document().undoManager().markSaved();
        return w;
    }

    TempDir dir;
    SoundController* window = nullptr;
    MarkersWindow* panel = nullptr;
};

} // namespace

TEST_F(Panels, RenamingAndRetimingInTheListChangeTheDocumentAndUndo)
{
    QTableWidget* table = panel->table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 0)->text(), "Verse");
    // 22050 / 44100 = 0.5 s, shown with three decimals.
    EXPECT_EQ(table->item(1, 1)->text(), "0.500");
    // The panel must be active for the table's key presses to reach it.
    ASSERT_TRUE(activate(panel));
    UndoManager& undo = window->document().undoManager();

    editCell(table, 1, 0, "Chorus");
    EXPECT_EQ(markerNames(window->document()), (std::vector<std::string>{"Intro", "Chorus", "End"}));
    EXPECT_EQ(undo.undoActionName(), "Rename Marker");
    // The table refreshes after the document changes, so QTRY_COMPARE waits for it.
    QTRY_COMPARE(table->item(1, 0)->text(), QString("Chorus"));

    // Retimed past "End": the list sorts it last; beyond the sound it stops at the end.
    editCell(table, 1, 1, "0.9");
    // 0.9 s * 44100 = 39690, now the last marker in time order.
    EXPECT_EQ(window->document().orderedMarkers().back()->position(), 39690);
    EXPECT_EQ(undo.undoActionName(), "Change Marker Time");
    // After sorting, the retimed marker moves from row 1 to row 2.
    QTRY_COMPARE(table->item(2, 0)->text(), QString("Chorus"));
    QTRY_COMPARE(table->item(2, 1)->text(), QString("0.900"));
    editCell(table, 2, 1, "7");
    // 7 s lies past the 1 s sound, so the marker stops at frame 44100.
    EXPECT_EQ(window->document().orderedMarkers().back()->position(), 44100);
    const size_t steps = undo.undoCount();
    QTRY_COMPARE(table->item(2, 1)->text(), QString("1.000"));
    editCell(table, 2, 1, "1.00004");   // under 0.0001 s: nothing happens
    editCell(table, 2, 1, "soon");      // not a time: nothing happens
    // Neither of the two edits above added an undo step.
    EXPECT_EQ(undo.undoCount(), steps);
    QTRY_COMPARE(table->item(2, 1)->text(), QString("1.000"));

    // Undo typed in the panel acts on the document.
    table->setFocus();
    // Two undos take back the 7 s edit and then the 0.9 s edit, returning Chorus to frame 22050; a
    // third undoes the rename and leaves nothing to undo.
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->document().orderedMarkers()[1]->position(), 22050);
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(markerNames(window->document()), (std::vector<std::string>{"Intro", "Verse", "End"}));
    EXPECT_FALSE(undo.canUndo());
    // Ctrl+Shift+Z redoes the rename, again through the table.
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(markerNames(window->document()), (std::vector<std::string>{"Intro", "Chorus", "End"}));
    QTRY_COMPARE(table->item(1, 0)->text(), QString("Chorus"));
}

TEST_F(Panels, RemovingTwoSelectedMarkersIsOneUndoStep)
{
    QTableWidget* table = panel->table();
    ASSERT_EQ(table->rowCount(), 3);
    // Nothing is selected yet, so Remove starts disabled.
    EXPECT_FALSE(panel->removeButton()->isEnabled());
    ASSERT_TRUE(activate(panel));
    // Rows 0 and 2 from the keyboard: Ctrl moves without selecting, Ctrl+Space adds.
    table->setFocus();
    table->setCurrentCell(0, 0);
    // Two Ctrl+Down presses move the current row from 0 to 2 without selecting, then Ctrl+Space
    // adds row 2 to row 0.
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(panel->removeButton()->isEnabled());
    // Selecting them selected the range between them in the waveform.
    double start = 0.0, end = 0.0;
    // Intro at 11025 and End at 33075 frames give a selection from 0.25 s to 0.75 s.
    window->mainView()->selectionStart(start, end);
    EXPECT_DOUBLE_EQ(start, 0.25);
    EXPECT_DOUBLE_EQ(end, 0.75);

    QTest::mouseClick(panel->removeButton(), Qt::LeftButton);
    // Intro and End go, only Verse is left, and both removals form one undo step.
    EXPECT_EQ(markerNames(window->document()), (std::vector<std::string>{"Verse"}));
    UndoManager& undo = window->document().undoManager();
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.undoActionName(), "Delete Markers");
    QTRY_COMPARE(table->rowCount(), 1);
    EXPECT_FALSE(panel->removeButton()->isEnabled());
    // Ctrl+Z in the table restores both markers in that one step.
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(markerNames(window->document()), (std::vector<std::string>{"Intro", "Verse", "End"}));
    QTRY_COMPARE(table->rowCount(), 3);

    // Add: "Marker 4" at the selection start, its row selected.
    window->mainView()->setSelectionStart(0.1, 0.2);
    QTest::mouseClick(panel->addButton(), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 0)->text(), "Marker 4");
    // 0.1 s * 44100 = 4410, earlier than Intro, so the new marker takes row 0.
    EXPECT_EQ(window->document().orderedMarkers()[0]->position(), 4410);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->currentRow() >= 0, true);
}

TEST_F(Panels, TheListFollowsTheFrontWindow)
{
    // two.wav holds one marker at frame 100.
    SoundController* other = open("two.wav", {{"Only", 100}});
    ASSERT_NE(other, nullptr);
    const struct {
        QWidget* front;
        SoundController* inspected;
        int rows;
    } cases[] = {
        {other, other, 1},
        {window, window, 3},
        {PreferencesWindow::preferencesWindow(), nullptr, 0},   // not a document window: empty
        {other, other, 1},
    };
    for (const auto& c : cases) {
        // Showing each widget first lets the preferences window, hidden at the start, be
        // activated.
        c.front->show();
        ASSERT_TRUE(activate(c.front));
        QTRY_COMPARE(panel->inspectedController(), c.inspected);
        QTRY_COMPARE(panel->table()->rowCount(), c.rows);
        // Add is enabled only while a document window is inspected.
        EXPECT_EQ(panel->addButton()->isEnabled(), c.inspected != nullptr);
    }
    // The last case left two.wav in front, so its only marker fills row 0.
    EXPECT_EQ(panel->table()->item(0, 0)->text(), "Only");
    // Samples units: the time column shows frame numbers.
    ApplicationSettings::standard().setRulerUnits(ApplicationSettings::kSamples);
    // In samples units the time column shows Only's frame number, 100.
    QTRY_COMPARE(panel->table()->item(0, 1)->text(), QString("100"));
    // The window goes: nothing is inspected any more.
    other->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once two.wav is gone the panel may inspect one.wav (3 rows) or nothing (0 rows); the check
    // accepts either as long as the rows match.
    QTRY_COMPARE(panel->table()->rowCount(), panel->inspectedController() ? 3 : 0);
}

TEST_F(Panels, TheApplicationsSelectionIsThatOfTheFrontDocumentWindow)
{
    AurovelApp& app = *AurovelApp::instance();
    SoundController* other = open("two.wav", {});
    ASSERT_NE(other, nullptr);
    // Different selections on the two windows show which one the application reports.
    window->setSelectionTimes(0.25, 0.5);
    other->setSelectionTimes(0.1, 0.2);
    const struct {
        QWidget* front;
        SoundController* document;
    } cases[] = {
        {other, other},
        {panel, other},   // a panel in front: still the document window
        {PreferencesWindow::preferencesWindow(), other},
        {window, window},
        {panel, window},
    };
    for (const auto& c : cases) {
        c.front->show();
        ASSERT_TRUE(activate(c.front));
        // A panel or the preferences window in front leaves the last active document window as the
        // front document window.
        EXPECT_EQ(app.frontDocumentWindow(), c.document);
        const auto selection = app.selection();
        ASSERT_TRUE(selection.has_value());
        EXPECT_DOUBLE_EQ(selection->startTime, c.document->selection().startTime);
    }
    SoundSelection set = window->selection();
    set.startTime = 0.6;
    set.endTime = 0.7;
    // The application's selection is set on the front document window, one.wav after the last
    // case, while two.wav keeps its 0.1 s start.
    app.setSelection(set);
    EXPECT_DOUBLE_EQ(window->selection().startTime, 0.6);
    EXPECT_DOUBLE_EQ(other->selection().startTime, 0.1);

    // No document window: no selection, and setting one does nothing.
    window->close();
    other->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.frontDocumentWindow(), nullptr);
    EXPECT_FALSE(app.selection().has_value());
    // With no document window left, this call must change nothing and must return normally.
    app.setSelection(set);
}

TEST_F(Panels, PanelsComeBackAsTheyWereLeft)
{
    AurovelApp& app = *AurovelApp::instance();
    Defaults& store = ApplicationSettings::standard().store();
    ASSERT_TRUE(panel->isVisible());
    // The panel is visible, so storing records 1 for it.
    app.storePanels();
    EXPECT_EQ(store.integerForKey("markersWindowVisible"), 1);
    panel->hide();
    // Hiding leaves the panel's frame in the store.
    EXPECT_FALSE(store.stringForKey("windowFrame.Markers").empty()) << "its frame is kept";
    // Restoring shows the panel again, inspecting the front window.
    app.restorePanels();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->inspectedController(), window);
    panel->hide();
    // Stored while hidden, the flag reads 0 and restoring leaves the panel hidden.
    app.storePanels();
    EXPECT_EQ(store.integerForKey("markersWindowVisible"), 0);
    app.restorePanels();
    EXPECT_FALSE(panel->isVisible());
    store.removeObjectForKey("markersWindowVisible");
}

TEST_F(Panels, CheckBoxesHoldTheMarkerSettings)
{
    int posts = 0;
    // The observer is keyed by the fixture and removed at the end, before the counter leaves
    // scope.
    NotificationCenter::defaultCenter().addObserver(this, "viewSettingsDidChange", nullptr,
                                                    [&](const Notification&) { ++posts; });
    Defaults& store = ApplicationSettings::standard().store();
    const struct {
        QCheckBox* box;
        const char* key;
    } cases[] = {{panel->showButton(), "view.markers.show"},
                 {panel->snapButton(), "view.markers.snapTo"},
                 {panel->lockButton(), "view.markers.lock"}};
    for (const auto& c : cases) {
        const bool before = ApplicationSettings::standard().flag(c.key);
        EXPECT_EQ(c.box->isChecked(), before) << c.key;
        // A click flips the setting and writes it at once as 0 or 1.
        QTest::mouseClick(c.box, Qt::LeftButton);
        EXPECT_EQ(store.integerForKey(c.key), before ? 0 : 1) << c.key;
        // Toggling the setting from outside the panel flips it back, and the box follows, so it
        // shows its first state again.
        ApplicationSettings::standard().toggle(c.key);   // as the View menu does
        EXPECT_EQ(c.box->isChecked(), before) << c.key;
        store.removeObjectForKey(c.key);
    }
    // Three boxes with two changes each (click, then toggle) make six notifications.
    EXPECT_EQ(posts, 6);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(Panels, GoToSheetOpensTheMarkerList)
{
    panel->hide();
    window->goTo();
    GoToSheet* sheet = nullptr;
    // The sheet must exist and be shown before its button is clicked.
    QTRY_VERIFY((sheet = window->findChild<GoToSheet*>()) != nullptr && sheet->isVisible());
    ASSERT_NE(sheet->markerListButton(), nullptr);
    QTest::mouseClick(sheet->markerListButton(), Qt::LeftButton);
    QTRY_VERIFY(panel->isVisible());
    EXPECT_EQ(panel->inspectedController(), window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The marker list button shows the panel and closes the sheet, which is gone once deferred
    // deletes run.
    EXPECT_EQ(window->findChild<GoToSheet*>(), nullptr);
    // The Window menu's item shows it too.
    panel->hide();
    // The menu action shows the panel straight away, without waiting.
    window->action("showMarkersWindow")->trigger();
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(Panels, PreferencesChooseTheOutputDeviceOfTheNextPlayback)
{
    AudioHardware& hardware = AudioHardware::defaultHardware();
    // The test adds and removes devices, which only the null backend offers, so any other backend
    // fails here.
    auto* backend = dynamic_cast<NullAudioBackend*>(&hardware.backend());
    ASSERT_NE(backend, nullptr);
    const auto original = hardware.outputDevice();
    ASSERT_NE(original, nullptr);
    window->action("showPreferences")->trigger();
    PreferencesWindow* preferences = PreferencesWindow::existing();
    ASSERT_NE(preferences, nullptr);
    QComboBox* menu = preferences->deviceMenu(PreferencesModel::kOutput);
    // Counted before any device is added, so the growth by one can be checked below.
    const int before = menu->count();

    // A device that appears while the window is open shows up in its menu; one
    // without a name is left out and does not shift the others.
    const uint32_t nameless = backend->addDevice({"null:nameless", "", 0, 2, 44100.0, 512});
    const uint32_t second = backend->addDevice({"null:second", "Second Output", 0, 4, 44100.0, 512});
    // The menu refreshes asynchronously when a device appears, so the test waits for the new
    // entry.
    QTRY_VERIFY(menu->findData(QString("null:second")) >= 0);
    const int index = menu->findData(QString("null:second"));
    EXPECT_EQ(menu->itemText(index), "Second Output");
    EXPECT_EQ(menu->count(), before + 1);
    EXPECT_LT(menu->findData(QString("null:nameless")), 0);

    ASSERT_TRUE(activate(preferences));
    menu->setFocus();
    while (menu->currentIndex() < index) QTest::keyClick(menu, Qt::Key_Down);
    // Each Down press changes the choice; reaching the new device stores its identifier and
    // switches the hardware output to it at once.
    EXPECT_EQ(ApplicationSettings::standard().store().stringForKey("audio.output.device"), "null:second");
    ASSERT_NE(hardware.outputDevice(), nullptr);
    EXPECT_EQ(hardware.outputDevice()->uniqueIdentifier().value_or(""), "null:second");
    QComboBox* right = preferences->channelMenu(PreferencesModel::kOutput, false);
    // The right channel menu lists one entry for each of the device's four channels.
    EXPECT_EQ(right->count(), 4);
    right->setFocus();
    QTest::keyClick(right, Qt::Key_Down);
    // One Down press in the right channel menu stores the newly chosen channel at once.
    EXPECT_EQ(ApplicationSettings::standard().store().integerForKey("audio.output.channel.right"), 3);

    // The next playback runs on it.
    window->mainView()->setSelectionStart(0.0, 1.0);
    window->play();
    // Playback must feed frames to the newly chosen device; the test waits until the backend has
    // counted some.
    QTRY_VERIFY(backend->framesProcessed(second) > 0);
    window->stopPlayback();

    // The original output device is selected again by its identifier, so later tests play on it.
    const int back = menu->findData(QString::fromStdString(original->uniqueIdentifier().value_or("")));
    ASSERT_GE(back, 0);
    preferences->selectDevice(PreferencesModel::kOutput, back);
    EXPECT_EQ(hardware.outputDevice(), original);
    backend->removeDevice(second);
    backend->removeDevice(nameless);
    // Removing the devices drops them from the menu too.
    QTRY_VERIFY(menu->findData(QString("null:second")) < 0);

    // With no input device: "None Available" and "-", all disabled.
    const auto input = hardware.inputDevice();
    ASSERT_NE(input, nullptr);
    // The input device is recorded as a spec so it can be added back after the empty case.
    const NullAudioBackend::DeviceSpec inputSpec{input->uniqueIdentifier().value_or(""), input->name().value_or(""), 1,
                                                 input->numberOfChannels(1), 44100.0, 512};
    backend->removeDevice(input->deviceID());
    QComboBox* inputMenu = preferences->deviceMenu(PreferencesModel::kInput);
    // With no input device the menu holds only None Available and is disabled, and both channel
    // menus show "-" and are disabled.
    QTRY_COMPARE(inputMenu->itemText(0), QString("None Available"));
    EXPECT_EQ(inputMenu->count(), 1);
    EXPECT_FALSE(inputMenu->isEnabled());
    for (bool left : {true, false}) {
        EXPECT_EQ(preferences->channelMenu(PreferencesModel::kInput, left)->itemText(0), "-");
        EXPECT_FALSE(preferences->channelMenu(PreferencesModel::kInput, left)->isEnabled());
    }
    backend->addDevice(inputSpec);
    QTRY_VERIFY(inputMenu->isEnabled());
    // Adding the device back re-enables the menu and makes it the input device again.
    QTRY_VERIFY(hardware.inputDevice() != nullptr);
    EXPECT_EQ(hardware.inputDevice()->uniqueIdentifier(), inputSpec.uniqueIdentifier);
    for (const char* key : {"audio.output.device", "audio.output.channel.right"})
        ApplicationSettings::standard().store().removeObjectForKey(key);
}

TEST_F(Panels, PreferencesShowTheSettings)
{
    Defaults& store = ApplicationSettings::standard().store();
    // A stored zoom of 256 must be the menu's current choice when the panel is shown.
    store.setInteger("defaultZoom", 256);
    PreferencesWindow* preferences = PreferencesWindow::preferencesWindow();
    preferences->showPanel();
    EXPECT_EQ(preferences->zoomMenu()->currentData().toInt(), 256);
    EXPECT_TRUE(preferences->defaultFolderButton()->isChecked());
    // An empty folder is taken as a cancelled choice and leaves the default folder selected.
    preferences->chooseCustomFolder(QString());   // cancelled: still the default folder
    EXPECT_TRUE(preferences->defaultFolderButton()->isChecked());
    preferences->chooseCustomFolder(QString::fromStdString(dir.path()));
    EXPECT_TRUE(preferences->customFolderButton()->isChecked());
    EXPECT_EQ(preferences->folderButton()->text(), QString::fromStdString(dir.path()));
    EXPECT_EQ(store.stringForKey("tempDirectory"), dir.path());
    ASSERT_TRUE(activate(preferences));
    preferences->defaultFolderButton()->setFocus();
    QTest::keyClick(preferences->defaultFolderButton(), Qt::Key_Space);
    // Choosing the default folder again stores an empty path.
    EXPECT_EQ(store.stringForKey("tempDirectory"), "");
    EXPECT_TRUE(preferences->defaultFolderButton()->isChecked());
    preferences->chooseColor("color.marker", QColor(0, 128, 0));
    // The colour is stored as #AARRGGBB: FF for opaque, then 00, 80 (128) and 00.
    EXPECT_EQ(store.stringForKey("color.marker"), "#FF008000");
    QTest::mouseClick(preferences->resetColorsButton(), Qt::LeftButton);
    EXPECT_EQ(ApplicationSettings::standard().color("color.marker"), ApplicationSettings::builtInColor("color.marker"));
    QUrl opened;
    // The opener is replaced so F1 records the URL instead of opening it, and it is reset before
    // the checks because the lambda refers to the local url.
    setHelpPageOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    QTest::keyClick(preferences, Qt::Key_F1);
    setHelpPageOpener({});
    ASSERT_FALSE(helpFolder().isEmpty());
    EXPECT_TRUE(opened.isLocalFile()) << "F1 opens the help";
    QTest::mouseClick(preferences->scrollWaveformButton(), Qt::LeftButton);
    // One click on the scroll option stores 0.
    EXPECT_EQ(store.integerForKey("edit.scrollWaveform"), 0);
    for (const char* key : {"defaultZoom", "edit.scrollWaveform"}) store.removeObjectForKey(key);
}

TEST_F(Panels, EveryControlIsNamedAndMnemonicsAreUnique)
{
    // Both the preferences window and the markers panel are checked, each with its own set of
    // mnemonic letters.
    for (QWidget* top : {static_cast<QWidget*>(PreferencesWindow::preferencesWindow()), static_cast<QWidget*>(panel)}) {
        QMap<QChar, QString> taken;
        top->show();
        for (QWidget* w : top->findChildren<QWidget*>()) {
            // Widgets that would not be shown with their window are skipped.
            if (!w->isVisibleTo(top)) continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
            else if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QTableWidget*>(w)) continue;
            // Buttons, combo boxes and tables must have an accessible name; labels only supply
            // mnemonic text.
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QTableWidget*>(w)) {
                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << text.toStdString();
            }
            const int amp = text.indexOf('&');
            // No '&', or an '&' as the last character, means no mnemonic to check.
            if (amp < 0 || amp + 1 >= text.size()) continue;
            // Letters are lowered, so &S and &s count as the same key.
            const QChar key = text[amp + 1].toLower();
            EXPECT_FALSE(taken.contains(key)) << text.toStdString() << " and " << taken.value(key).toStdString();
            taken.insert(key, text);
        }
    }
}

TEST_F(Panels, NewMonoMakesAOneTrackDocument)
{
    window->action("newMono")->trigger();
    // The new window is the last in the application's list, not the fixture's window.
    SoundController* mono = AurovelApp::instance()->windows().back();
    ASSERT_NE(mono, window);
    EXPECT_EQ(mono->numTracks(), 1);
    EXPECT_FALSE(mono->document().undoManager().canUndo());
    // A new mono document starts with one track, no undo history and no unsaved changes.
    EXPECT_FALSE(mono->document().isDocumentEdited());
}

// Answers each quit question with `button` until stopped; counts the questions.
class QuitAnswer {
public:
    explicit QuitAnswer(QMessageBox::StandardButton button)
    {
        // Every 10 ms the timer looks at the active modal widget; it answers only message boxes
        // named quitQuestion, and only once each.
        QObject::connect(&mTimer, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // mLast stops the same box from being counted and clicked twice if the timer fires
            // again before it closes.
            if (!box || box->objectName() != "quitQuestion" || box == mLast) return;
            mLast = box;
            texts << box->text();
            box->button(button)->click();
        });
        // The timer keeps firing inside the modal loops that quit runs, which is how the questions
        // get answered.
        mTimer.start(10);
    }
    QStringList texts;

private:
    QTimer mTimer;
    QPointer<QMessageBox> mLast;
};

TEST_F(Panels, QuittingAsksOnlyAboutUnsavedDocumentsAndDiscardCloses)
{
    SoundController* other = open("two.wav", {});
    ASSERT_NE(other, nullptr);
    // The marker added after open makes two.wav the only unsaved document, so exactly one question
    // is asked.
    other->document().addMarker(std::make_shared<AudioMarker>(0, 5, "New"));
    QuitAnswer answer(QMessageBox::Discard);
    EXPECT_TRUE(AurovelApp::instance()->quit());
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].contains("two.wav")) << answer.texts[0].toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        QEventLoop loop;
        // If the quit left the application in a state that ends event loops at once, exec would
        // return before the timer could exit it with 7.
        QTimer::singleShot(50, &loop, [&] { loop.exit(7); });
        EXPECT_EQ(loop.exec(), 7) << "a quit must not leave later event loops ending at once";
    }
    EXPECT_TRUE(AurovelApp::instance()->windows().empty());
    EXPECT_FALSE(panel->isVisible());
    // The panel is hidden by the quit, but its visible state is stored as it was before.
    EXPECT_EQ(ApplicationSettings::standard().store().integerForKey("markersWindowVisible"), 1)
        << "the panel was open when the application quit";
    ApplicationSettings::standard().store().removeObjectForKey("markersWindowVisible");
}

TEST_F(Panels, QuittingAsksAboutUnsavedDocumentsAndCancelKeepsThem)
{
    window->document().addMarker(std::make_shared<AudioMarker>(0, 5, "New"));
    ASSERT_TRUE(window->document().isDocumentEdited());
    {
        // Scoped so the answer's timer stops once quit returns, before the checks below.
        QuitAnswer answer(QMessageBox::Cancel);
        EXPECT_FALSE(AurovelApp::instance()->quit());
        ASSERT_EQ(answer.texts.size(), 1);
        EXPECT_TRUE(answer.texts[0].contains("one.wav")) << answer.texts[0].toStdString();
    }
    EXPECT_TRUE(window->isVisible());
    // Three markers from the setup plus New: Cancel kept the unsaved document as it was.
    EXPECT_EQ(markerNames(window->document()).size(), 4u);
    EXPECT_EQ(AurovelApp::instance()->windows().size(), 1u);
}
