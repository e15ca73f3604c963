/*
 * The document window. It lays out the waveform view, the overview, their rulers, the scroll bar
 * and a two-row transport bar, and fills the menu bar with actions registered by name. Edits go to
 * DocumentCommands and playback and recording go to the document's SoundDocumentTransport. The
 * views report zoom, scroll, selection and frame changes back through NotificationCenter. Handlers
 * that move one control, and so notify another, clear mIsAcceptingNotifications around the move so
 * the echo is dropped rather than looping. validateMenuItems recomputes enabled and checked
 * states, and tearDown stops timers, sound and caches once, on close or destruction.
 */
#include "app/SoundController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "app/AurovelApp.h"
#include "app/AutoRecordSheet.h"
#include "app/EncoderOptionsSheet.h"
#include "app/EncodingDialog.h"
#include "app/HorizontalRuler.h"
#include "app/InputLevelsWindow.h"
#include "app/OverviewView.h"
#include "app/TransportIcons.h"
#include "app/WaveformAccessibility.h"
#include "app/VerticalRuler.h"
#include "app/WaveformCue.h"
#include "app/WaveformSelection.h"
#include "app/WaveformView.h"
#include "recovery/DocumentJournal.h"
#include "app/WindowProgressSheet.h"
#include "transport/AudioPlayFromFile.h"
#include "transport/SoundDocumentTransport.h"
#include "document/AudioClip.h"
#include "document/DocumentTypes.h"
#include "document/SaveChoice.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProgressSheet.h"
#include "settings/ApplicationSettings.h"
#include "settings/SpectrogramSettings.h"
#include "values/AudioMarker.h"
#include "view/OverviewBox.h"
#include "view/SoundControllerLogic.h"
#include "commands/DocumentCommands.h"

namespace aurovel {

namespace {
// Read by closeEvent: when false, an edited document's window closes without the save question.
// One value is shared by all windows.
bool gConfirmsClose = true;
// The scroll bar's integer scale: the whole sound spans this many units, and updateScroller
// subtracts the visible page from it.
constexpr int kScrollerRange = 100000;
} // namespace

void SoundController::setConfirmsClose(bool confirms)
{
    gConfirmsClose = confirms;
}

// The views are built before the menus, the observers (which filter by view) and the readouts, all
// of which use them. The "[*]" in the title is where setWindowModified shows the edited mark.
SoundController::SoundController(std::shared_ptr<SoundDocument> document, QWidget* parent)
    : QMainWindow(parent), mDocument(std::move(document)), mCommands(std::make_unique<DocumentCommands>(*mDocument, *this))
{
    // The window deletes itself once closed, so the destructor follows an accepted closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    buildWindow();
    buildMenus();
    mDocument->addWindowController(this);
    // Kept in the crash-recovery session, when the editor began one.
    DocumentJournal::attach(*mDocument);

    // The window is loaded: both views take the document's format.
    const ApplicationSettings& settings = ApplicationSettings::standard();
    mMainView->syncWithDocument();
    mOverview->syncWithDocument();
    mMainView->setRulerUnits(settings.rulerUnits());
    mOverview->setRulerUnits(settings.rulerUnits());
    // The overview shows the whole sound edge to edge, without the main view's margin.
    mOverview->setMargin(0.0);
    observeNotifications();
    setWindowTitle(QString::fromStdString(mDocument->displayName()) + QStringLiteral("[*]"));
    resize(900, 520);

    // The zoom is chosen once the main view has its width (applyInitialZoom).
    mMainView->scrollHome();
    mMainView->setFocus();
    updateTransportButtons();
    updateTimeReadout();
    updateOverviewZoom();
    updateScroller();
    updateStatus();
    updateZoomReadout();
    updateZoomSlider();
    // The stored volume reaches the slider and the readout without being written back, because
    // setPlaybackVolume mutes the slider's handler.
    setPlaybackVolume(Defaults::standard().doubleForKey("playbackVolume"));
    validateMenuItems();
}

SoundController::~SoundController()
{
    // tearDown does nothing here when closeEvent has already run it.
    tearDown();
    NotificationCenter::defaultCenter().removeObserver(this);
    mDocument->removeWindowController(this);
    // The document's undo stack is emptied along with the window.
    mDocument->undoManager().removeAllActions();
}

void SoundController::buildWindow()
{
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setSpacing(0);
    grid->setContentsMargins(4, 4, 4, 4);

    mMainView = new WaveformView(this, central);
    mOverview = new OverviewView(this, central);
    mOverview->setSpectrogramAllowed(false);   // the whole sound stays a waveform
    mHorizontalRuler = new HorizontalRuler(mMainView, central);
    mVerticalRuler = new VerticalRuler(central);
    mOverviewVerticalRuler = new VerticalRuler(central);
    mMainView->setRulers(mHorizontalRuler, mVerticalRuler);
    // The overview has no time ruler, only a level ruler.
    mOverview->setRulers(nullptr, mOverviewVerticalRuler);
    // The overview keeps a fixed 64-pixel band; row 1, the main view, takes all extra height.
    mOverview->setFixedHeight(64);
    installWaveformAccessibility();
    mMainView->setAccessibleName(tr("Waveform"));
    mOverview->setAccessibleName(tr("Overview"));
    mHorizontalRuler->setAccessibleName(tr("Time ruler"));
    mVerticalRuler->setAccessibleName(tr("Level ruler"));
    mOverviewVerticalRuler->setAccessibleName(tr("Overview level ruler"));
    mScroller = new QScrollBar(Qt::Horizontal, central);
    mScroller->setAccessibleName(tr("Scroll"));
    // Full range for now; updateScroller narrows it to the scale minus the visible page.
    mScroller->setRange(0, kScrollerRange);

    grid->addWidget(mHorizontalRuler, 0, 1);
    grid->addWidget(mVerticalRuler, 1, 0);
    grid->addWidget(mMainView, 1, 1);
    grid->addWidget(mScroller, 2, 1);
    grid->addWidget(mOverviewVerticalRuler, 3, 0);
    grid->addWidget(mOverview, 3, 1);
    grid->setRowStretch(1, 1);
    grid->setRowMinimumHeight(3, 64);

    buildTransportBar(central, grid);
    setCentralWidget(central);

    // actionTriggered fires for user actions on the bar and not for setValue, so updateScroller's
    // own moves do not come back through scrollerAction.
    connect(mScroller, &QScrollBar::actionTriggered, this, [this](int action) { scrollerAction(action); });
}

void SoundController::buildTransportBar(QWidget* central, QGridLayout* grid)
{
    // Transport and zoom buttons take no focus, so keys keep going to the window after a click.
    auto button = [&](TransportIcon icon, const QString& name, bool checkable) {
        auto* b = new QToolButton(central);
        b->setIcon(transportIcon(icon));
        b->setToolTip(name);
        b->setAccessibleName(name);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    mPlayButton = button(TransportIcon::Play, tr("Play"), true);
    mPauseButton = button(TransportIcon::Pause, tr("Pause"), true);
    mStopButton = button(TransportIcon::Stop, tr("Stop"), false);
    mRecordButton = button(TransportIcon::Record, tr("Record"), true);
    mLoopButton = button(TransportIcon::Loop, tr("Loop"), true);
    // Lit means playing, paused or recording: a click acts, it does not toggle.
    for (QToolButton* b : {mPlayButton, mPauseButton, mRecordButton})
        connect(b, &QToolButton::clicked, this, [this] { updateTransportButtons(); });
    // These run after the refresh connected above, because Qt calls slots in connection order. The
    // refresh undoes the click's toggle, and the action then sets the real state.
    connect(mPlayButton, &QToolButton::clicked, this, [this] { play(); });
    connect(mPauseButton, &QToolButton::clicked, this, [this] { pause(); });
    connect(mStopButton, &QToolButton::clicked, this, [this] { stopPlayback(); });
    connect(mRecordButton, &QToolButton::clicked, this, [this] { record(); });
    connect(mLoopButton, &QToolButton::clicked, this, [this] { toggleLoop(); });

    mVolumeSlider = new QSlider(Qt::Horizontal, central);
    mVolumeSlider->setAccessibleName(tr("Volume"));
    mVolumeSlider->setToolTip(tr("Playback volume (dB)"));
    // The slider counts tenths of a decibel. Its ends are the clamp limits times ten, a single
    // step is 0.5 dB, and a page is kVolumeStep.
    mVolumeSlider->setRange(static_cast<int>(SoundControllerLogic::kMinVolume * 10),
                            static_cast<int>(SoundControllerLogic::kMaxVolume * 10));
    mVolumeSlider->setSingleStep(5);
    mVolumeSlider->setPageStep(static_cast<int>(SoundControllerLogic::kVolumeStep * 10));
    mVolumeSlider->setFocusPolicy(Qt::NoFocus);
    mVolumeSlider->setMinimumWidth(60);
    mVolumeSlider->setMaximumWidth(110);
    mVolumeReadout = new QLabel(central);
    mVolumeReadout->setAccessibleName(tr("Volume readout"));
    // Sized for the widest readout, so the bar does not shift as the number changes.
    mVolumeReadout->setMinimumWidth(mVolumeReadout->fontMetrics().horizontalAdvance(QStringLiteral("-60.0 dB")));
    connect(mVolumeSlider, &QSlider::valueChanged, this, [this](int value) {
        // The flag is false while setPlaybackVolume moves the slider, so only a user's move is
        // stored.
        if (mIsAcceptingNotifications) volumeChanged(value / 10.0);
    });

    mZoomOutButton = button(TransportIcon::ZoomOut, tr("Zoom Out"), false);
    mZoomInButton = button(TransportIcon::ZoomIn, tr("Zoom In"), false);
    mFitButton = button(TransportIcon::ZoomFit, tr("Fit in Window"), false);
    mZoomSlider = new QSlider(Qt::Horizontal, central);
    mZoomSlider->setAccessibleName(tr("Zoom"));
    mZoomSlider->setToolTip(tr("Zoom"));
    // Hundredths of a power of two, negated: the low end is kMaxZoom's log2 times -100, rounded.
    // zoomFromSlider maps a position back after it is divided by 100.
    mZoomSlider->setRange(static_cast<int>(std::lround(-std::log2(ViewGeometry::kMaxZoom) * 100)), 0);
    mZoomSlider->setPageStep(100);   // one halving or doubling
    mZoomSlider->setFocusPolicy(Qt::NoFocus);
    mZoomSlider->setMinimumWidth(60);
    mZoomSlider->setMaximumWidth(110);
    mZoomReadout = new QLabel(central);
    mZoomReadout->setAccessibleName(tr("Zoom readout"));
    connect(mZoomInButton, &QToolButton::clicked, this, [this] { zoomIn(); });
    connect(mZoomOutButton, &QToolButton::clicked, this, [this] { zoomOut(); });
    connect(mFitButton, &QToolButton::clicked, this, [this] { fitInWindow(); });
    connect(mZoomSlider, &QSlider::valueChanged, this, [this](int value) {
        // Ignored while updateZoomSlider mirrors the view's zoom, so the slider never re-zooms to
        // its own rounded value.
        if (mIsAcceptingNotifications) setZoom(SoundControllerLogic::zoomFromSlider(value / 100.0));
    });

    mCueReadout = new QLabel(central);
    mStartReadout = new QLabel(central);
    mEndReadout = new QLabel(central);
    mLengthReadout = new QLabel(central);
    mStatusButton = new QPushButton(central);
    mStatusButton->setFlat(true);
    mStatusButton->setFocusPolicy(Qt::NoFocus);
    mStatusButton->setAccessibleName(tr("Status"));
    mStatusButton->setToolTip(tr("Click to show the sample rate or the file size"));
    // Each click flips between the two status lines.
    connect(mStatusButton, &QPushButton::clicked, this, [this] { nextStatus(); });

    // Two rows: the transport, volume and zoom above; the readouts and status below.
    auto* controls = new QHBoxLayout();
    controls->setSpacing(2);
    for (QToolButton* b : {mPlayButton, mPauseButton, mStopButton, mRecordButton, mLoopButton}) controls->addWidget(b);
    controls->addSpacing(10);
    auto* volumeTitle = new QLabel(tr("Volume:"), central);
    volumeTitle->setContentsMargins(0, 0, 4, 0);
    controls->addWidget(volumeTitle);
    controls->addWidget(mVolumeSlider, 1);
    controls->addWidget(mVolumeReadout);
    controls->addSpacing(10);
    controls->addWidget(mZoomOutButton);
    controls->addWidget(mZoomSlider, 1);
    controls->addWidget(mZoomInButton);
    controls->addWidget(mFitButton);
    controls->addWidget(mZoomReadout);
    controls->addStretch(1);
    controls->addWidget(mStatusButton);
    // Spans both grid columns, below the rulers and the overview.
    grid->addLayout(controls, 4, 0, 1, 2);

    auto* readouts = new QHBoxLayout();
    // Each fixed word is translated as a title and also names its readout for screen readers.
    for (auto [label, readout] : {std::pair{"Cue", mCueReadout}, std::pair{"Start", mStartReadout},
                                  std::pair{"End", mEndReadout}, std::pair{"Length", mLengthReadout}}) {
        auto* title = new QLabel(tr(label) + ":", central);
        title->setContentsMargins(0, 0, 4, 0);
        readouts->addWidget(title);
        readout->setAccessibleName(tr(label));
        readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The readouts share the free width and give way when the window is narrow.
        readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        readouts->addWidget(readout, 1);
    }
    grid->addLayout(readouts, 5, 0, 1, 2);
}

// Registers the action under `name` for action() and validateMenuItems. A repeated name replaces
// the earlier lookup while the earlier item stays in its menu. An empty shortcut leaves the action
// without one.
QAction* SoundController::addAction(QMenu* menu, const std::string& name, const QString& title,
                                    const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    mActions[name] = action;
    return action;
}

// Also recorded in mCommandItems, so validateMenuItems asks DocumentCommands about it together
// with its tag.
QAction* SoundController::addCommand(QMenu* menu, const std::string& name, const QString& title,
                                     const QKeySequence& shortcut, double tag)
{
    QAction* item = addAction(menu, name, title, shortcut);
    mCommandItems.emplace_back(name, tag);
    return item;
}

// The menu title without mnemonics, used as an undo or action name. "&&" is parked as \x01 while
// single '&' marks are removed, then restored, so "Cl&ear" gives "Clear" and "Save && Quit" gives
// "Save & Quit". An unknown name gives an empty string.
std::string SoundController::commandTitle(const std::string& name) const
{
    QAction* item = action(name);
    if (!item) return {};
    QString title = item->text();
    title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    title.remove('&');
    title.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return title.toStdString();
}

// The caller owns the sheet and closes it once the work returns.
std::unique_ptr<ProgressSheet> SoundController::makeProgressSheet(const std::string& title)
{
    auto sheet = std::make_unique<WindowProgressSheet>(this);
    sheet->setTitle(title);
    return sheet;
}

void SoundController::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // AurovelApp::instance() can be null, and the item then does nothing.
    connect(addAction(file, "new", tr("&New"), QKeySequence::New), &QAction::triggered, this,
            [] { if (auto* app = AurovelApp::instance()) app->newDocument(); });
    connect(addAction(file, "newMono", tr("New &Mono"), {}), &QAction::triggered, this,
            [] { if (auto* app = AurovelApp::instance()) app->newMonoDocument(); });
    connect(addAction(file, "open", tr("&Open..."), QKeySequence::Open), &QAction::triggered, this,
            [] { if (auto* app = AurovelApp::instance()) app->openDialog(); });
    file->addSeparator();
    connect(addAction(file, "save", tr("&Save"), QKeySequence::Save), &QAction::triggered, this, [this] { saveDocument(); });
    connect(addAction(file, "saveAs", tr("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
            &QAction::triggered, this, [this] { runSaveAsPanel(); });
    connect(addAction(file, "saveSelectionAs", tr("Save Se&lection As..."), {}), &QAction::triggered, this,
            [this] { saveSelectionAs(); });
    file->addSeparator();
    connect(addAction(file, "close", tr("&Close"), QKeySequence::Close), &QAction::triggered, this, [this] { close(); });
    // Without the application object, Quit falls back to closing every top-level window.
    connect(addAction(file, "quit", tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
            [] { if (auto* app = AurovelApp::instance()) app->quit(); else QApplication::closeAllWindows(); });
    // QuitRole lets Qt move Quit to the platform's usual place, such as the application menu on
    // macOS.
    action("quit")->setMenuRole(QAction::QuitRole);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    connect(addAction(edit, "undo", tr("&Undo"), QKeySequence::Undo), &QAction::triggered, this, [this] { undo(); });
    connect(addAction(edit, "redo", tr("&Redo"), QKeySequence::Redo), &QAction::triggered, this, [this] { redo(); });
    edit->addSeparator();
    connect(addAction(edit, "cut", tr("Cu&t"), QKeySequence::Cut), &QAction::triggered, this, [this] { cut(); });
    connect(addAction(edit, "copy", tr("&Copy"), QKeySequence::Copy), &QAction::triggered, this, [this] { copy(); });
    connect(addAction(edit, "paste", tr("&Paste"), QKeySequence::Paste), &QAction::triggered, this, [this] { paste(); });
    connect(addCommand(edit, "pasteSpecial", tr("Paste &Special..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)),
            &QAction::triggered, this, [this] { pasteSpecial(); });
    connect(addAction(edit, "delete", tr("&Delete"), {}), &QAction::triggered, this, [this] { deleteSelection(); });
    connect(addAction(edit, "clear", tr("Cl&ear"), {}), &QAction::triggered, this, [this] {
        // Clear and Crop pass their own menu title as the undo name, then refresh the readouts and
        // the menu states the edit changed.
        mCommands->clear(commandTitle("clear"));
        updateTimeReadout();
        validateMenuItems();
    });
    connect(addAction(edit, "crop", tr("C&rop"), {}), &QAction::triggered, this, [this] {
        mCommands->crop(commandTitle("crop"));
        updateTimeReadout();
        validateMenuItems();
    });
    edit->addSeparator();
    connect(addAction(edit, "selectAll", tr("Select &All"), QKeySequence::SelectAll), &QAction::triggered, this,
            [this] { selectAll(); });
    edit->addSeparator();
    connect(addAction(edit, "goTo", tr("&Go To..."), QKeySequence(Qt::CTRL | Qt::Key_G)), &QAction::triggered, this,
            [this] { goTo(); });
    connect(addAction(edit, "setSelectionTo", tr("Set Selec&tion..."), {}), &QAction::triggered, this,
            [this] { setSelectionTo(); });

    QMenu* insert = menuBar()->addMenu(tr("&Insert"));
    buildInsertMenu(insert);
    QMenu* effects = menuBar()->addMenu(tr("Effe&cts"));
    buildEffectsMenu(effects);
    QMenu* sound = menuBar()->addMenu(tr("&Sound"));
    buildSoundMenu(sound);
    QMenu* markers = menuBar()->addMenu(tr("&Markers"));
    buildMarkersMenu(markers);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // What each track's band shows; one of the three, kept in the settings.
    auto* modeGroup = new QActionGroup(view);
    modeGroup->setExclusive(true);
    // Each mode's action name, paired with the mode its item selects. validateMenuItems checks the
    // one the settings hold.
    const std::pair<const char*, SpectrogramSettings::Mode> modes[] = {
        {"showWaveform", SpectrogramSettings::Mode::Waveform},
        {"showSpectrogram", SpectrogramSettings::Mode::Spectrogram},
        {"showWaveformAndSpectrogram", SpectrogramSettings::Mode::Both}};
    // Titles in the same order as the modes.
    const QString modeTitles[] = {tr("&Waveform"), tr("Spe&ctrogram"), tr("Waveform an&d Spectrogram")};
    for (size_t i = 0; i < std::size(modes); ++i) {
        QAction* item = addAction(view, modes[i].first, modeTitles[i], {});
        item->setCheckable(true);
        modeGroup->addAction(item);
        const SpectrogramSettings::Mode mode = modes[i].second;
        connect(item, &QAction::triggered, this, [mode] { SpectrogramSettings::standard().setMode(mode); });
    }
    view->addSeparator();
    QMenu* units = view->addMenu(tr("Ruler &Units"));
    auto* unitsGroup = new QActionGroup(units);
    unitsGroup->setExclusive(true);
    // Every integer code from kTime through kFrames24 gets an item named "units" plus the code,
    // and validateMenuItems looks each one up again by that name.
    for (int code = ApplicationSettings::kTime; code <= ApplicationSettings::kFrames24; ++code) {
        QAction* action = addAction(units, "units" + std::to_string(code),
                                    QString::fromStdString(ApplicationSettings::rulerUnitsTitle(code)), {});
        action->setCheckable(true);
        unitsGroup->addAction(action);
        connect(action, &QAction::triggered, this, [code] { ApplicationSettings::standard().setRulerUnits(code); });
    }
    view->addSeparator();
    // Each toggle pairs an action name with the settings key it flips. Their checks are read back
    // through named getters in validateMenuItems.
    const std::pair<const char*, const char*> toggles[] = {{"showMarkers", "view.markers.show"},
                                                           {"snapToMarkers", "view.markers.snapTo"},
                                                           {"lockMarkers", "view.markers.lock"},
                                                           {"showGrid", "view.grid.show"},
                                                           {"snapToGrid", "view.grid.snapTo"}};
    // Titles in the same order as the toggles.
    const char* titles[] = {"Show &Markers", "S&nap to Markers", "&Lock Markers", "Show &Grid", "Sna&p to Grid"};
    for (size_t i = 0; i < std::size(toggles); ++i) {
        QAction* action = addAction(view, toggles[i].first, tr(titles[i]), {});
        action->setCheckable(true);
        const std::string key = toggles[i].second;
        // The key is copied into the lambda, because the local arrays end with buildMenus.
        connect(action, &QAction::triggered, this, [key] { ApplicationSettings::standard().toggle(key); });
    }
    connect(addAction(view, "editGrid", tr("&Edit Grid..."), {}), &QAction::triggered, this, [this] { editGrid(); });
    view->addSeparator();
    connect(addAction(view, "zoomIn", tr("Zoom &In"), QKeySequence::ZoomIn), &QAction::triggered, this,
            [this] { zoomIn(); });
    connect(addAction(view, "zoomOut", tr("Zoom &Out"), QKeySequence::ZoomOut), &QAction::triggered, this,
            [this] { zoomOut(); });
    // Ctrl+= is Ctrl++ without Shift on most layouts.
    action("zoomIn")->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(addAction(view, "zoomToSelection", tr("Zoom to &Selection"), QKeySequence(Qt::CTRL | Qt::Key_E)),
            &QAction::triggered, this, [this] { zoomToSelection(); });
    connect(addAction(view, "fitInWindow", tr("&Fit in Window"), QKeySequence(Qt::CTRL | Qt::Key_0)),
            &QAction::triggered, this, [this] { fitInWindow(); });
    QMenu* zoomItems = view->addMenu(tr("Zoom &To"));
    for (int tag : SoundControllerLogic::zoomToTags()) {
        // 1 gets the singular title; %L1 groups digits the locale's way, so 1024 reads "1,024" in
        // English.
        QAction* item = addAction(zoomItems, "zoomTo" + std::to_string(tag),
                                  tag == 1 ? tr("1 Frame per Pixel") : tr("%L1 Frames per Pixel").arg(tag), {});
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tag] { zoomTo(tag); });
    }
    QMenu* amplification = view->addMenu(tr("&Amplification"));
    for (int tag : SoundControllerLogic::amplificationTags()) {
        // Each amplification tag is shown as its factor, so 4 reads "4x".
        QAction* item = addAction(amplification, "amplifiedView" + std::to_string(tag), tr("%1x").arg(tag), {});
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tag] { setAmplification(tag); });
    }

    QMenu* transport = menuBar()->addMenu(tr("&Transport"));
    connect(addAction(transport, "play", tr("&Play"), {}), &QAction::triggered, this, [this] { play(); });
    connect(addAction(transport, "stop", tr("&Stop"), {}), &QAction::triggered, this, [this] { stopPlayback(); });
    // Pause is checkable so validateMenuItems can show the paused state on it.
    QAction* pause = addAction(transport, "pause", tr("P&ause"), {});
    pause->setCheckable(true);
    connect(pause, &QAction::triggered, this, [this] { this->pause(); });
    connect(addAction(transport, "record", tr("&Record"), QKeySequence(Qt::CTRL | Qt::Key_R)), &QAction::triggered,
            this, [this] { record(); });
    transport->addSeparator();
    QAction* loop = addAction(transport, "loop", tr("&Loop"), QKeySequence(Qt::CTRL | Qt::Key_L));
    loop->setCheckable(true);
    connect(loop, &QAction::triggered, this, [this] { toggleLoop(); });
    transport->addSeparator();
    connect(addAction(transport, "autoRecording", tr("Au&tomated Recording..."), {}), &QAction::triggered, this, [this] {
        // The sheet gets the document and this window, takes the item's title as its action name,
        // and is left to run on its own after ask().
        auto* sheet = new AutoRecordSheet(mDocument, this);
        sheet->setActionName(commandTitle("autoRecording"));
        sheet->ask();
    });

    QMenu* scripts = menuBar()->addMenu(tr("Scr&ipts"));
    buildScriptsMenu(scripts);
    // The application's shared panels.
    QMenu* windowMenu = menuBar()->addMenu(tr("&Window"));
    connect(addAction(windowMenu, "showMarkersWindow", tr("&Markers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)),
            &QAction::triggered, this, [] { if (auto* app = AurovelApp::instance()) app->showMarkersWindow(); });
    connect(addAction(windowMenu, "inputLevels", tr("&Input Levels"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)),
            &QAction::triggered, this, [] { InputLevelsWindow::inputLevelsController()->showWindow(); });
    QAction* preferences = addAction(windowMenu, "showPreferences", tr("&Preferences..."), {});
    preferences->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    // PreferencesRole lets Qt move the item to the platform's usual place for preferences.
    preferences->setMenuRole(QAction::PreferencesRole);
    connect(preferences, &QAction::triggered, this, [] { if (auto* app = AurovelApp::instance()) app->showPreferences(); });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    buildHelpMenu(help);

    // Each menu, submenus included, refreshes its enabled and checked states just before it opens,
    // so they match the current selection, undo stack and settings.
    for (QMenu* menu : {file, edit, insert, effects, sound, markers, view, units, zoomItems, amplification, transport,
                        scripts, windowMenu, help})
        connect(menu, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
}

QAction* SoundController::action(const std::string& name) const
{
    auto it = mActions.find(name);
    return it == mActions.end() ? nullptr : it->second;
}

QLabel* SoundController::statusReadout() const
{
    return nullptr;
}

void SoundController::observeNotifications()
{
    // The sender filters the observers. "selectionDidChange" and "frameDidChange" mean different
    // work from the main view and from the overview, while nullptr accepts the notification from
    // any sender.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, "zoomDidChange", mMainView, [this](const Notification&) { mainViewDidChange(true); });
    center.addObserver(this, "scrolled", mMainView, [this](const Notification&) { mainViewDidChange(false); });
    center.addObserver(this, "selectionDidChange", mMainView, [this](const Notification&) {
        updateTimeReadout();
        validateMenuItems();
    });
    center.addObserver(this, "selectionDidChange", mOverview,
                       [this](const Notification&) { overviewSelectionDidChange(); });
    center.addObserver(this, "frameDidChange", mMainView, [this](const Notification&) { viewFrameDidChange(true); });
    center.addObserver(this, "frameDidChange", mOverview, [this](const Notification&) { viewFrameDidChange(false); });
    center.addObserver(this, "viewSettingsDidChange", nullptr, [this](const Notification&) { viewSettingsDidChange(); });
    center.addObserver(this, "playbackVolumeDidChange", nullptr, [this](const Notification&) {
        // Also reached from this window's own volumeChanged, so the slider of each open window
        // follows the one that was moved.
        setPlaybackVolume(Defaults::standard().doubleForKey("playbackVolume"));
    });
    center.addObserver(this, "transportDidChange", nullptr, [this](const Notification&) { updateTransportButtons(); });
    // Shortcuts fire without a menu being opened: Undo and Redo follow the stack.
    center.addObserver(this, "undoManagerDidChange", &mDocument->undoManager(),
                       [this](const Notification&) { validateMenuItems(); });
    center.addObserver(this, "markersDidChange", nullptr, [this](const Notification&) {
        // Marker edits from any sender repaint both views and their rulers.
        mMainView->invalidateRulerAndView();
        mOverview->invalidateRulerAndView();
    });
}

// ---- document data

double SoundController::sampleRate() const
{
    return mDocument->sampleRate();
}

int SoundController::numTracks() const
{
    return static_cast<int>(mDocument->numTracks());
}

int64_t SoundController::numFrames() const
{
    return mDocument->numFrames();
}

double SoundController::totalTime() const
{
    return mDocument->totalTime();
}

bool SoundController::getMin(double& min, double& max, bool& complete, double startTime, double endTime,
                             int track) const
{
    // complete starts false whatever the caller passed in.
    complete = false;
    return mDocument->getMin(min, max, complete, startTime, endTime, track);
}

// ---- selection and edits

SoundSelection SoundController::selection() const
{
    return mMainView->soundSelection();
}

void SoundController::setSelection(const SoundSelection& selection)
{
    mMainView->setSoundSelection(selection);
}

void SoundController::setSelectionStart(double start, double end)
{
    // Goes through DocumentCommands; setSelectionTimes sets the view's selection directly instead.
    mCommands->setSelectionStart(start, end);
}

void SoundController::setSelectionTimes(double start, double end)
{
    mMainView->setSelectionStart(start, end);
}

void SoundController::setActionName(const std::string& title)
{
    mCommands->setActionName(title);
}

void SoundController::replaceSelectionWithClip(std::shared_ptr<AudioClip> clip)
{
    mCommands->replaceSelectionWithClip(clip);
}

void SoundController::copy()
{
    mCommands->copy();
    validateMenuItems();
}

void SoundController::cut(const std::string& title)
{
    // The readouts follow the selection and length the cut leaves.
    mCommands->cut(title);
    updateTimeReadout();
}

void SoundController::deleteSelection(const std::string& title)
{
    mCommands->deleteSelection(title);
    updateTimeReadout();
}

void SoundController::paste(const std::string& title)
{
    std::string error, notice;
    bool pasted = false;
    {
        // The progress sheet lives only in this block, so it is closed and destroyed before any
        // alert appears.
        const std::unique_ptr<ProgressSheet> progress = makeProgressSheet("Pasting Audio");
        pasted = mCommands->paste(title, progress.get(), &error, &notice);
        progress->close();
    }
    // A failed paste that gives no error text shows nothing.
    if (!pasted && !error.empty()) QMessageBox::warning(this, tr("Paste"), QString::fromStdString(error));
    updateTimeReadout();
    validateMenuItems();
    if (!notice.empty()) {
        // Told without stopping the user: the paste has already happened.
        auto* alert = new QMessageBox(QMessageBox::Information, tr("Paste"), QString::fromStdString(notice),
                                      QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("pasteNotice"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // open() shows the alert window-modal without blocking, and WA_DeleteOnClose frees it once
        // dismissed.
        alert->open();
    }
}

void SoundController::selectAll()
{
    mMainView->selectAll();
}

void SoundController::undo()
{
    mCommands->undo();
    validateMenuItems();
}

void SoundController::redo()
{
    mCommands->redo();
    validateMenuItems();
}

bool SoundController::saveDocument()
{
    // A file of a type that cannot be written is never replaced under its name.
    if (SaveChoice::saveNeedsName(mDocument->fileName(), mDocument->fileType())) return runSaveAsPanel();
    // Otherwise the file is written in place under its current name and type, with no file dialog.
    return saveDocumentAs(mDocument->fileName(), mDocument->fileType());
}

bool SoundController::runSaveAsPanel()
{
    QFileDialog panel(this, tr("Save As"));
    panel.setAccessibleName(tr("Save As"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    std::vector<std::string> types;
    // filters and types grow in step, so a filter's index maps back to its type. Type "WAV" with
    // pattern "*.wav" becomes "WAV (*.wav)".
    for (const SaveFilter& filter : SaveChoice::filters()) {
        QStringList patterns;
        for (const std::string& pattern : filter.patterns) patterns << QString::fromStdString(pattern);
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.type), patterns.join(' '));
        types.push_back(filter.type);
    }
    panel.setNameFilters(filters);
    const std::string initial = SaveChoice::initialFilter(mDocument->fileType());
    // Preselects the filter for the document's current type as SaveChoice gives it; with several
    // matches the last one wins.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == initial) panel.selectNameFilter(filters[static_cast<int>(i)]);
    if (!mDocument->fileName().empty()) {
        const QFileInfo info(QString::fromStdString(mDocument->fileName()));
        panel.setDirectory(info.absolutePath());
        // Starts in the file's folder with its name minus the last extension, so "take.final.wav"
        // offers "take.final".
        panel.selectFile(info.completeBaseName());
    }
    // Cancel, or no file chosen, returns false and leaves the document untouched.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return false;
    // Save As always offers the chosen format's options again.
    mDocument->setShowOptionsWindowOnSave(true);
    const qsizetype chosen = filters.indexOf(panel.selectedNameFilter());
    // A selected filter that is not in the list falls back to the initial type.
    const std::string filterType = chosen >= 0 ? types[static_cast<size_t>(chosen)] : initial;
    return saveDocumentAs(panel.selectedFiles().front().toStdString(), filterType);
}

bool SoundController::saveDocumentAs(const std::string& path, const std::string& filterType)
{
    // An empty filter type keeps the document's current type. SaveChoice settles the final path
    // and type, or refuses with an alert title and text.
    const SaveAsChoice choice = SaveChoice::saveAs(path, filterType.empty() ? mDocument->fileType() : filterType);
    if (choice.refused()) {
        QMessageBox alert(QMessageBox::Warning, QString::fromStdString(choice.alertTitle),
                          QString::fromStdString(choice.alertMessage), QMessageBox::Cancel, this);
        alert.setAccessibleName(alert.windowTitle());
        alert.exec();
        return false;
    }
    // A compressed type asks for its codec first; Cancel abandons the save.
    if (!EncodingDialog::askForCompression(*mDocument, choice.type, this)) return false;
    // The format's options come next; Cancel there also abandons the save before anything is
    // written.
    if (!EncoderOptionsSheet::askForOptions(*mDocument, choice.type, this)) return false;
    std::string error;
    bool saved = false;
    bool cancelled = false;
    {
        const std::unique_ptr<ProgressSheet> progress = makeProgressSheet("Saving file");
        saved = mDocument->writeToFile(choice.path, choice.type, &error, progress.get());
        // Read before close(), while the sheet still holds the user's answer.
        cancelled = progress->isCancelled();
        progress->close();
    }
    // A cancelled write is only logged, and the document keeps its old name and type.
    if (!saved && cancelled) {
        Log::format("Saving %s was cancelled", choice.path.c_str());
        return false;
    }
    if (!saved) {
        Log::format("Saving %s failed: %s", choice.path.c_str(), error.c_str());
        QMessageBox::warning(this, tr("Save"), tr("The file could not be saved: %1").arg(QString::fromStdString(error)));
        return false;
    }
    // Only a successful write adopts the new path and type and refreshes the title, the status
    // line (which can show the file size), the edited mark and the menus.
    mDocument->setFileName(choice.path);
    mDocument->setFileType(choice.type);
    setWindowTitle(QString::fromStdString(mDocument->displayName()) + QStringLiteral("[*]"));
    updateStatus();
    updateEditedState();
    validateMenuItems();
    return true;
}

void SoundController::updateEditedState()
{
    setWindowModified(mDocument->isDocumentEdited());
}

// ---- transport

SoundDocumentTransport& SoundController::transport() const
{
    return SoundDocumentTransport::of(*mDocument);
}

bool SoundController::isPlaying() const
{
    // Playing means a player exists, paused or not.
    return transport().player() != nullptr;
}

bool SoundController::isRecording() const
{
    // A player takes precedence: recording is reported only when nothing is playing.
    return !isPlaying() && transport().recorder() != nullptr;
}

double SoundController::cueTime() const
{
    return transport().cueTime();
}

void SoundController::play()
{
    // Not playing: start at the selection start. Playing but paused: resume. Playing and running:
    // only the buttons refresh.
    if (!isPlaying()) {
        double start, end;
        mMainView->selectionStart(start, end);
        playFromTime(start);
    } else if (transport().isPaused()) {
        transport().pause(false);
    }
    updateTransportButtons();
}

void SoundController::playFromTime(double t)
{
    SoundSelection sel = selection();
    // playRange gets the selection, the requested start, the sound's length, the track count and
    // the loop flag, and returns the cue time to start from. A selection with no duration as it
    // stands afterwards plays nothing.
    const double cue = SoundControllerLogic::playRange(sel, t, totalTime(), numTracks(), transport().loops());
    if (sel.duration() <= 0.0) return;
    transport().playSelection(sel, cue);
    updateTransportButtons();
}

void SoundController::stopPlayback()
{
    transport().stopSound();
    updateTransportButtons();
}

void SoundController::pause()
{
    // Toggles pause only while playing or recording; otherwise just the buttons refresh.
    if (isPlaying() || isRecording()) transport().pause(!transport().isPaused());
    updateTransportButtons();
}

void SoundController::record()
{
    // With no recorder, recording starts over the selection's times from its first track. An
    // existing recorder is unpaused instead.
    if (!transport().recorder()) {
        const SoundSelection sel = selection();
        transport().recordFrom(sel.startTime, sel.endTime, sel.firstTrack);
    } else {
        transport().pause(false);
    }
    updateTransportButtons();
}

void SoundController::toggleLoop()
{
    transport().setLoops(!transport().loops());
    validateMenuItems();
}

// Playback and recording end the same way.
void SoundController::playbackDidStop()
{
    transportDidStop();
}

void SoundController::recordingDidStop()
{
    transportDidStop();
}

void SoundController::transportDidStop()
{
    if (mCue) mCue->stopTimer();
    // The views drop their pointer to the cue before it is destroyed.
    mMainView->setCue(nullptr);
    mOverview->setCue(nullptr);
    mCue.reset();
    if (mUpdateTimer) mUpdateTimer->stop();
    // existing() may give null. When neither player nor recorder remains, a leftover pause is
    // cleared so the next start does not begin paused.
    if (SoundDocumentTransport* t = SoundDocumentTransport::existing(*mDocument); t && !t->player() && !t->recorder())
        t->pause(false);
    updateTransportButtons();
    updateTimeReadout();
}

void SoundController::updateTransportButtons()
{
    const bool playing = isPlaying();
    const bool recording = isRecording();
    // SoundControllerLogic derives the checked and enabled states from the playing, recording and
    // paused flags.
    const TransportButtons b = SoundControllerLogic::transportButtons(playing, recording, transport().isPaused());
    mPlayButton->setChecked(b.playOn);
    mPlayButton->setEnabled(b.playEnabled);
    mRecordButton->setChecked(b.recordOn);
    mRecordButton->setEnabled(b.recordEnabled);
    mPauseButton->setChecked(b.pauseOn);
    mPauseButton->setEnabled(b.pauseEnabled);
    mLoopButton->setChecked(transport().loops());
    // The cue is made once for each run of the transport. transportDidStop destroys it, so the
    // next start builds a fresh one that reads the current scroll setting.
    if ((playing || recording) && !mCue) {
        const bool scroll = ApplicationSettings::standard().flag("edit.scrollWaveform");
        // The cue reads the time through cueTime(), and whether it scrolls the view is fixed at
        // creation from "edit.scrollWaveform".
        mCue = std::make_unique<WaveformCue>([this] { return cueTime(); }, recording, scroll);
        mMainView->setCue(mCue.get());
        mOverview->setCue(mCue.get());
        mCue->addView(mMainView);
        mCue->addView(mOverview);
        // The readout timer is made once and reused; while it runs, it rewrites the cue readout
        // every 250 ms.
        if (!mUpdateTimer) {
            mUpdateTimer = new QTimer(this);
            mUpdateTimer->setInterval(250);
            connect(mUpdateTimer, &QTimer::timeout, this, [this] {
                mCueReadout->setText(QString::fromStdString(
                    SoundControllerLogic::stringWithSeconds(cueTime(), mMainView->rulerUnits(), sampleRate())));
            });
        }
        mUpdateTimer->start();
    }
    validateMenuItems();
}

// ---- view controls

void SoundController::setZoom(double zoom)
{
    // ViewGeometry clamps out-of-range zooms before the view takes them.
    mMainView->setZoom(ViewGeometry::clampZoom(zoom));
    updateZoomReadout();
    updateZoomSlider();
    // Notifications raised while the scroller follows the new zoom are ignored.
    mIsAcceptingNotifications = false;
    updateScroller();
    mIsAcceptingNotifications = true;
    validateMenuItems();
}

void SoundController::zoomIn()
{
    setZoom(SoundControllerLogic::zoomIn(mMainView->zoom()));
}

void SoundController::zoomOut()
{
    setZoom(SoundControllerLogic::zoomOut(mMainView->zoom()));
}

void SoundController::zoomTo(int tag)
{
    setZoom(SoundControllerLogic::zoomForTag(tag));
}

void SoundController::zoomToSelection()
{
    double start, end;
    mMainView->selectionStart(start, end);
    // Nothing happens with an empty or reversed selection.
    if (end <= start) return;
    // zoomToSelectionRange gives the range to reveal around the selection, and constrainRevealed
    // keeps it within what the view may show.
    const auto [t1, t2] = SoundControllerLogic::zoomToSelectionRange(start, end);
    mMainView->setRevealedStart(t1, t2);
    mMainView->constrainRevealed();
    mMainView->invalidateRulerAndView();
    // Reported as a zoom change so the readout, the slider, the scroller and the menus follow.
    mainViewDidChange(true);
}

void SoundController::fitInWindow()
{
    mMainView->fitInWindow();
    mainViewDidChange(true);
}

void SoundController::setAmplification(double amplification)
{
    mMainView->setAmplification(amplification);
    validateMenuItems();
}

void SoundController::setPlaybackVolume(double decibels)
{
    const double db = SoundControllerLogic::clampVolume(decibels);
    mVolumeReadout->setText(tr("%1 dB").arg(QString::fromStdString(SoundControllerLogic::volumeReadout(db))));
    const bool accepting = mIsAcceptingNotifications;
    mIsAcceptingNotifications = false;
    // Positions are tenths of a dB, rounded half away from zero, so -12.35 dB becomes -124.
    mVolumeSlider->setValue(static_cast<int>(std::lround(db * 10.0)));
    // The flag is restored to its earlier value, so a call made while already muted stays muted.
    mIsAcceptingNotifications = accepting;
}

void SoundController::volumeChanged(double decibels)
{
    const double db = SoundControllerLogic::clampVolume(decibels);
    // Stored as a float under "playbackVolume". The notification then brings the slider of each
    // window, this one included, to the new value.
    Defaults::standard().setDouble("playbackVolume", static_cast<float>(db));
    NotificationCenter::defaultCenter().post("playbackVolumeDidChange", this);
}

void SoundController::nextStatus()
{
    mStatusLine = mStatusLine == 0 ? 1 : 0;
    updateStatus();
}

void SoundController::updateZoomReadout()
{
    mZoomReadout->setText(tr("%1 frames/px").arg(QString::fromStdString(SoundControllerLogic::zoomReadout(mMainView->zoom()))));
}

void SoundController::updateZoomSlider()
{
    const bool accepting = mIsAcceptingNotifications;
    mIsAcceptingNotifications = false;
    mZoomSlider->setValue(static_cast<int>(std::lround(SoundControllerLogic::zoomSliderValue(mMainView->zoom()) * 100.0)));
    mIsAcceptingNotifications = accepting;
}

void SoundController::updateStatus()
{
    // statusText picks the sample rate or the file size according to mStatusLine.
    mStatusButton->setText(QString::fromStdString(
        SoundControllerLogic::statusText(mStatusLine, sampleRate(), static_cast<double>(mDocument->fileSize()))));
}

void SoundController::updateTimeReadout()
{
    const int units = mMainView->rulerUnits();
    const double r = sampleRate();
    double t1, t2;
    mMainView->selectionStart(t1, t2);
    auto text = [&](double t) { return QString::fromStdString(SoundControllerLogic::stringWithSeconds(t, units, r)); };
    // While playing, the cue readout belongs to the update timer and is left alone.
    if (!isPlaying()) mCueReadout->setText(text(t1));
    mStartReadout->setText(text(t1));
    mEndReadout->setText(text(t2));
    // An empty selection shows the whole sound's length: a caret at 3 s in a 10 s sound shows 10
    // s, while a selection from 2 s to 5.5 s shows 3.5 s.
    mLengthReadout->setText(text(t1 == t2 ? totalTime() : t2 - t1));
}

void SoundController::updateScroller()
{
    // const_cast because scrollerState may move the revealed range and reports that through moved,
    // which triggers a repaint.
    ViewGeometry& geometry = const_cast<ViewGeometry&>(mMainView->geometry());
    bool moved = false;
    const ScrollerState state = SoundControllerLogic::scrollerState(geometry, &moved);
    if (moved) mMainView->invalidateRulerAndView();
    mScroller->setEnabled(state.enabled);
    // The page is the visible proportion of the scale, and the range shrinks by it. A proportion
    // of 0.2 gives a page of 20000, a range of 0 to 80000 and a line step of 1000, and a value of
    // 0.5 lands at 40000.
    const int page = static_cast<int>(std::lround(state.proportion * kScrollerRange));
    mScroller->setRange(0, kScrollerRange - page);
    mScroller->setPageStep(std::max(1, page));
    mScroller->setSingleStep(std::max(1, page / 20));
    // A disabled bar rests at 0.
    mScroller->setValue(state.enabled ? static_cast<int>(std::lround(state.value * (kScrollerRange - page))) : 0);
    updateOverviewSelection();
}

void SoundController::scrollerAction(int action)
{
    // Cleared for the whole move, so notifications raised by the scroll do not run updateScroller
    // while the user drags.
    mIsAcceptingNotifications = false;
    ViewGeometry& geometry = const_cast<ViewGeometry&>(mMainView->geometry());
    bool moved = false;
    switch (action) {
    case QAbstractSlider::SliderPageStepSub: moved = geometry.scrollPageUp(); break;
    case QAbstractSlider::SliderPageStepAdd: moved = geometry.scrollPageDown(); break;
    case QAbstractSlider::SliderSingleStepSub: moved = geometry.scrollLineUp(); break;
    case QAbstractSlider::SliderSingleStepAdd: moved = geometry.scrollLineDown(); break;
    case QAbstractSlider::SliderMove: {
        const int max = mScroller->maximum();
        // With nothing to scroll (maximum 0), the fraction is 0 rather than a division by zero.
        const double value = max > 0 ? static_cast<double>(mScroller->sliderPosition()) / max : 0.0;
        moved = geometry.setRevealedStart(SoundControllerLogic::revealedStartForScrollerValue(value, geometry));
        break;
    }
    default: break;
    }
    if (moved) mMainView->didScroll();
    const ScrollerState state = SoundControllerLogic::scrollerState(geometry);
    // The thumb is set from the geometry after the move, so it shows where the view actually ended
    // up, not the raw drag position.
    mScroller->setSliderPosition(static_cast<int>(std::lround(state.value * mScroller->maximum())));
    updateOverviewSelection();
    mIsAcceptingNotifications = true;
}

void SoundController::updateOverviewZoom()
{
    // Scaled so all the sound's frames fit the overview's width, then scrolled to the start.
    mOverview->setZoom(OverviewBox::overviewZoom(static_cast<double>(numFrames()), mOverview->width()));
    mOverview->scrollToPixel(0);
}

void SoundController::updateOverviewSelection()
{
    // The overview's box marks the range the main view reveals.
    mOverview->setBox(OverviewBox::forMainView(mMainView->geometry()));
}

void SoundController::mainViewDidChange(bool zoomChanged)
{
    // Calls made during another muted update, including re-entrant ones, are dropped.
    if (!mIsAcceptingNotifications) return;
    mIsAcceptingNotifications = false;
    if (zoomChanged) {
        updateZoomReadout();
        updateZoomSlider();
    }
    updateScroller();
    mIsAcceptingNotifications = true;
    // Zoom menu items depend on the zoom, so they are refreshed only when it changed, after the
    // flag is back on.
    if (zoomChanged) validateMenuItems();
}

void SoundController::overviewSelectionDidChange()
{
    if (!mIsAcceptingNotifications) return;
    mIsAcceptingNotifications = false;
    const OverviewBox box = mOverview->box();
    // The main view's margin, converted to seconds, widens the box on both sides before it becomes
    // the main view's revealed range.
    const double m = mMainView->geometry().secondsFromPixels(mMainView->geometry().margin());
    mMainView->setRevealedStart(box.start() - m, box.end() + m);
    mMainView->update();
    updateZoomReadout();
    updateZoomSlider();
    updateScroller();
    mIsAcceptingNotifications = true;
}

void SoundController::viewSettingsDidChange()
{
    // Both views take the ruler units from the settings, then the views, the readouts and the menu
    // checks are redrawn.
    const int units = ApplicationSettings::standard().rulerUnits();
    mMainView->setRulerUnits(units);
    mOverview->setRulerUnits(units);
    mMainView->invalidateRulerAndView();
    mOverview->invalidateRulerAndView();
    updateTimeReadout();
    validateMenuItems();
}

void SoundController::validateMenuItems()
{
    const ApplicationSettings& settings = ApplicationSettings::standard();
    // These fixed names are validated without a tag, and the addCommand items follow with their
    // tags. Every name must have been registered in buildMenus, because action() gives null for an
    // unknown name.
    for (const char* name : {"cut", "copy", "delete", "clear", "crop", "paste", "undo", "redo", "selectAll", "play",
                             "stop", "pause", "record", "loop"}) {
        const MenuItemState state = mCommands->validate(name);
        action(name)->setEnabled(state.enabled);
        if (action(name)->isCheckable()) action(name)->setChecked(state.checked);
    }
    for (const auto& [name, tag] : mCommandItems) {
        const MenuItemState state = mCommands->validate(name, tag);
        action(name)->setEnabled(state.enabled);
        if (action(name)->isCheckable()) action(name)->setChecked(state.checked);
    }
    action("undo")->setText(QString::fromStdString(mCommands->undoMenuTitle()));
    action("redo")->setText(QString::fromStdString(mCommands->redoMenuTitle()));
    // Zoom counts frames per pixel, so zooming in lowers it: Zoom In stops at kMinZoom and Zoom
    // Out at kMaxZoom.
    action("zoomIn")->setEnabled(mMainView->zoom() > ViewGeometry::kMinZoom);
    action("zoomOut")->setEnabled(mMainView->zoom() < ViewGeometry::kMaxZoom);
    for (int code = ApplicationSettings::kTime; code <= ApplicationSettings::kFrames24; ++code)
        action("units" + std::to_string(code))->setChecked(settings.rulerUnits() == code);
    const SpectrogramSettings::Mode mode = SpectrogramSettings::standard().mode();
    action("showWaveform")->setChecked(mode == SpectrogramSettings::Mode::Waveform);
    action("showSpectrogram")->setChecked(mode == SpectrogramSettings::Mode::Spectrogram);
    action("showWaveformAndSpectrogram")->setChecked(mode == SpectrogramSettings::Mode::Both);
    action("showMarkers")->setChecked(settings.showMarkers());
    action("snapToMarkers")->setChecked(settings.snapToMarkers());
    action("lockMarkers")->setChecked(settings.lockMarkers());
    action("showGrid")->setChecked(settings.showGrid());
    action("snapToGrid")->setChecked(settings.snapToGrid());
    for (int tag : SoundControllerLogic::zoomToTags())
        action("zoomTo" + std::to_string(tag))->setChecked(SoundControllerLogic::zoomItemChecked(tag, mMainView->zoom()));
    for (int tag : SoundControllerLogic::amplificationTags())
        action("amplifiedView" + std::to_string(tag))
            ->setChecked(SoundControllerLogic::amplificationItemChecked(tag, mMainView->amplification()));
    action("zoomToSelection")->setEnabled(!mMainView->isSelectionEmpty());
    // The toolbar buttons copy the menu items' enabled states.
    mZoomInButton->setEnabled(action("zoomIn")->isEnabled());
    mZoomOutButton->setEnabled(action("zoomOut")->isEnabled());
    // Also refreshes the window's edited mark.
    updateEditedState();
}

// ---- document notifications

void SoundController::setNumTracks(uint32_t count)
{
    // Both views follow the document's track count.
    mMainView->setNumTracks(static_cast<int>(count));
    mOverview->setNumTracks(static_cast<int>(count));
}

// After the document's contents change, both views resync and the overview refits. The scroller
// then moves silently before the views repaint.
void SoundController::reload()
{
    mMainView->syncWithDocument();
    mOverview->syncWithDocument();
    updateStatus();
    updateZoomReadout();
    updateOverviewZoom();
    mIsAcceptingNotifications = false;
    updateScroller();
    mIsAcceptingNotifications = true;
    mMainView->invalidateRulerAndView();
    mOverview->invalidateRulerAndView();
    updateTimeReadout();
    validateMenuItems();
}

void SoundController::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    reframeViews();
}

void SoundController::applyInitialZoom()
{
    // Cleared first, so the initial zoom is applied once even if a frame change arrives while it
    // runs.
    mInitialZoomPending = false;
    const int64_t defaultZoom = ApplicationSettings::standard().store().integerForKey("defaultZoom");
    // A defaultZoom of 1 or more is taken as frames per pixel. Otherwise a sound with length is
    // fitted to the window, and an empty sound gets 1024 frames per pixel.
    if (defaultZoom >= 1) setZoom(static_cast<double>(defaultZoom));
    else if (totalTime() > 0.0) mMainView->fitInWindow();
    else setZoom(1024);
    mMainView->scrollHome();
}

void SoundController::viewFrameDidChange(bool mainView)
{
    // The initial zoom waits for a real width, because fitting and zooming depend on it.
    if (mainView && mInitialZoomPending && mMainView->geometry().width() > 0.0) applyInitialZoom();
    reframeViews();
}

void SoundController::reframeViews()
{
    // Skipped while another update holds the flag.
    if (!mIsAcceptingNotifications) return;
    mIsAcceptingNotifications = false;
    updateOverviewZoom();
    mMainView->constrainRevealed();
    updateScroller();
    mIsAcceptingNotifications = true;
}

void SoundController::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys pressed with Ctrl, Alt or Meta give code 0, so they are not taken as transport keys;
    // Shift still counts.
    const char32_t c = text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                           ? 0
                           : text.toUcs4().value(0);
    // transportKey maps a typed character to play/stop, a new marker or pause; any other key falls
    // through.
    switch (SoundControllerLogic::transportKey(c)) {
    case TransportKey::PlayOrStop:
        if (isPlaying()) stopPlayback();
        else play();
        return;
    case TransportKey::InsertMarker:
        mCommands->insertMarker();
        validateMenuItems();
        return;
    case TransportKey::Pause: pause(); return;
    case TransportKey::None: break;
    }
    // Escape stops playback whether or not anything is running.
    if (event->key() == Qt::Key_Escape) {
        stopPlayback();
        return;
    }
    // Every other key goes to QMainWindow.
    QMainWindow::keyPressEvent(event);
}

void SoundController::closeEvent(QCloseEvent* event)
{
    if (gConfirmsClose && mDocument->isDocumentEdited()) {
        const auto answer = QMessageBox::question(
            this, tr("Close"), tr("Save the changes to \"%1\"?").arg(QString::fromStdString(mDocument->displayName())),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // Cancel, or a save that fails or is cancelled, keeps the window open.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !saveDocument())) {
            event->ignore();
            return;
        }
    }
    // The close is certain: only now stop the caches, the sound and the timers.
    tearDown();
    event->accept();
}

void SoundController::tearDown()
{
    // Runs once: from closeEvent when the close is certain, or from the destructor otherwise.
    if (mTornDown) return;
    mTornDown = true;
    // Observers are removed first, so nothing reacts to the stopping below.
    NotificationCenter::defaultCenter().removeObserver(this);
    mMainView->selection().stopTimer();
    mOverview->selection().stopTimer();
    if (mCue) mCue->stopTimer();
    mMainView->setCue(nullptr);
    mOverview->setCue(nullptr);
    if (mUpdateTimer) mUpdateTimer->stop();
    // existing() may give null; in that case there is no sound to stop.
    if (SoundDocumentTransport* transport = SoundDocumentTransport::existing(*mDocument)) transport->stopSound();
    // The caches stop last, after the sound and the timers.
    mDocument->stopCaches();
}

} // namespace aurovel
