#pragma once
// The window of one document: the main waveform view with its rulers, the
// overview, the scroller, the transport buttons, the readouts and the status
// line, and the File, Edit, View and Transport commands. Keeps the main view, the
// overview and the scroller in step, names every undo step, and enables each
// menu item only when its command can run.
#include <QMainWindow>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/DocumentWindowController.h"
#include "commands/DocumentCommands.h"
#include "values/SoundSelection.h"

class QAction;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;
class QToolButton;
class QTimer;

namespace aurovel {

class AudioClip;
class Filter;
struct InsertAudio;
class HorizontalRuler;
class OverviewView;
class ProgressSheet;
class SoundDocument;
class SoundDocumentTransport;
class SpectrumWindow;
class TagsSheet;
class LoudnessWindow;
class VerticalRuler;
class WaveformCue;
class WaveformView;

class SoundController : public QMainWindow, public DocumentWindowController, public SelectionHost {
public:
    explicit SoundController(std::shared_ptr<SoundDocument> document, QWidget* parent = nullptr);
    ~SoundController() override;

    SoundDocument& document() const { return *mDocument; }
    const std::shared_ptr<SoundDocument>& sharedDocument() const { return mDocument; }
    WaveformView* mainView() const { return mMainView; }
    OverviewView* overview() const { return mOverview; }
    QScrollBar* scroller() const { return mScroller; }
    QLabel* statusReadout() const;

    double sampleRate() const;
    int numTracks() const;
    int64_t numFrames() const;
    double totalTime() const;
    bool getMin(double& min, double& max, bool& complete, double startTime, double endTime, int track) const;

    // Commands; `title` is the menu title that names the undo step.
    SoundSelection selection() const override;
    void setSelection(const SoundSelection& selection) override;
    void setSelectionTimes(double start, double end) override;
    DocumentCommands& commands() const { return *mCommands; }
    void setSelectionStart(double start, double end);   // undoable
    void replaceSelectionWithClip(std::shared_ptr<AudioClip> clip);
    void setActionName(const std::string& title);
    void copy();
    void cut(const std::string& title = "Cut");
    void paste(const std::string& title = "Paste");
    void deleteSelection(const std::string& title = "Delete");
    void selectAll() override;
    // Mix paste and the navigation sheets (SoundControllerMarkers.cpp).
    void pasteSpecial();
    void goTo();
    void setSelectionTo();
    void editGrid();
    // Runs a Lua script on this window's document, its selection and scales
    // ("document", "window", aurovel.selection); whatever it changes is one undo
    // step "Script". False with the script's message (file and line) when it
    // stops on an error. `output` collects what it prints.
    bool runScript(const std::string& path, std::string* error, std::vector<std::string>* output = nullptr);
    // Runs a script and shows its error or what it printed.
    void runScriptAsking(const std::string& path);
    // Where the Scripts menu looks for scripts.
    static QString scriptsFolder();
    // A spectrum window over the selection (the whole sound when it is empty),
    // analysed at once (SoundControllerSound.cpp).
    SpectrumWindow* showSpectrum();
    // The sheet that edits the document's tags, shown (SoundControllerSound.cpp).
    TagsSheet* showTagsSheet();
    // A loudness window over the same range, measured at once (SoundControllerSound.cpp).
    LoudnessWindow* showLoudness();
    // Writes the selection to a new file chosen in a save panel (SoundControllerSound.cpp).
    void saveSelectionAs();
    void undo();
    void redo();
    bool saveDocument();
    // Writes the document to `path`; the type comes from the path's extension,
    // else from `filterType` (empty: the document's own type when writable).
    // A name of a type that cannot be written shows its alert and writes nothing.
    bool saveDocumentAs(const std::string& path, const std::string& filterType = {});
    // Asks for a name and a type in a save panel, then saves there.
    bool runSaveAsPanel();
    // The title bar's edited mark follows the document.
    void updateEditedState();

    // Transport.
    void play();
    void stopPlayback();
    // Toggles the pause of what plays or records.
    void pause();
    // Records over the selection into its first track (and the next), or resumes
    // a paused recording.
    void record();
    void toggleLoop();
    bool isPlaying() const;
    bool isRecording() const;
    double cueTime() const;
    void playFromTime(double t);
    WaveformCue* cue() const { return mCue.get(); }

    // View controls.
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void zoomTo(int tag);
    void zoomToSelection();
    void fitInWindow();
    void setAmplification(double amplification);
    void nextStatus();
    // Shows the playback volume (decibels) on the slider and its readout.
    void setPlaybackVolume(double decibels);
    // The volume slider moved: every window and the playing sound follow.
    void volumeChanged(double decibels);

    // Menu items by their action name ("cut", "undo", "zoomIn", ...).
    QAction* action(const std::string& name) const;
    // The effect Repeat Last runs, or null before the first effect in this window.
    Filter* lastFilter() const { return mLastFilter.get(); }
    // An item's title as an undo name takes: without its mnemonic marks.
    std::string commandTitle(const std::string& name) const;
    // A progress display on this window for one long operation: window-modal,
    // shown after a quarter of a second, cancelled by its button or Escape.
    std::unique_ptr<ProgressSheet> makeProgressSheet(const std::string& title);
    // Enables and checks every item for the current state.
    void validateMenuItems();

    // DocumentWindowController.
    void setNumTracks(uint32_t count) override;
    void reload() override;

    void updateTimeReadout();
    void updateScroller();
    void updateOverviewZoom();
    void updateOverviewSelection();
    void updateStatus();
    void updateZoomReadout();
    void updateZoomSlider();
    void updateTransportButtons() override;
    void playbackDidStop() override;
    void recordingDidStop() override;

    // Closing asks about unsaved changes unless this is off (tests, tools).
    static void setConfirmsClose(bool confirms);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    void observeNotifications();
    void tearDown();
    void scrollerAction(int action);
    void mainViewDidChange(bool zoomChanged);
    void overviewSelectionDidChange();
    void viewSettingsDidChange();
    // The first time the main view has a width: "defaultZoom", else the whole
    // sound fitted, else 1024 frames a pixel for an empty sound.
    void applyInitialZoom();
    // A view was resized: the overview fits the sound again and the main view stays in range.
    void viewFrameDidChange(bool mainView);
    // Refits the overview, keeps the main view within the sound and updates the scroller.
    void reframeViews();
    // Playing or recording ended: the cue and its timer go.
    void transportDidStop();
    void buildTransportBar(QWidget* central, QGridLayout* grid);
    SoundDocumentTransport& transport() const;
    QAction* addAction(QMenu* menu, const std::string& name, const QString& title, const QKeySequence& shortcut);
    // An item whose enabled and checked state comes from the commands'
    // validate(name, tag); `tag` is the item's rate, size or zoom where it has one.
    QAction* addCommand(QMenu* menu, const std::string& name, const QString& title, const QKeySequence& shortcut = {},
                        double tag = 0.0);

    // The Insert menu and its dialogs (SoundControllerInsert.cpp).
    void buildInsertMenu(QMenu* menu);
    void insertSilence();
    void insertNoise();
    void insertTone();
    void insertFmSynthesis();
    // The generated audio replaces the selection as the step `title`; false
    // (with an alert when it failed) when nothing was inserted.
    bool performInsert(const InsertAudio& insert, const std::string& title);
    // The Sound menu: tracks, sample rate and size, pitch, mixdown (SoundControllerSound.cpp).
    void buildSoundMenu(QMenu* menu);
    // The Effects menu: every effect with its dialog, and Repeat Last (SoundControllerEffects.cpp).
    void buildEffectsMenu(QMenu* menu);
    // The effect of that class, named after the item `action`: with nothing
    // selected everything is selected first; its dialog asks for the settings and
    // OK runs it over the selection as one undo step named after it.
    void performFilter(const std::string& className, const std::string& action);
    // The last effect run in this window again, on the current selection, with
    // the settings it ran with and without its dialog.
    void repeatLastFilter();
    // Gives the effect a source over the current selection and runs it; false
    // (with an alert when it failed) when the document is unchanged.
    bool runFilter(const std::shared_ptr<Filter>& filter);
    // Keeps the noise profile of the selection with the document for Noise
    // Reduction (an alert when nothing or too little is selected).
    void getNoiseProfile();
    std::shared_ptr<Filter> mLastFilter;
    bool mFilterDialogOpen = false;
    // The Scripts menu (SoundControllerScripts.cpp).
    void buildScriptsMenu(QMenu* menu);
    // The Help menu: the effects' help pages (SoundControllerHelp.cpp).
    void buildHelpMenu(QMenu* menu);
    // The Markers menu, go to, set selection, the grid and paste special
    // (SoundControllerMarkers.cpp).
    void buildMarkersMenu(QMenu* menu);

    std::shared_ptr<SoundDocument> mDocument;
    std::unique_ptr<DocumentCommands> mCommands;
    WaveformView* mMainView = nullptr;
    OverviewView* mOverview = nullptr;
    HorizontalRuler* mHorizontalRuler = nullptr;
    HorizontalRuler* mOverviewRuler = nullptr;
    VerticalRuler* mVerticalRuler = nullptr;
    VerticalRuler* mOverviewVerticalRuler = nullptr;
    QScrollBar* mScroller = nullptr;
    QToolButton* mPlayButton = nullptr;
    QToolButton* mPauseButton = nullptr;
    QToolButton* mStopButton = nullptr;
    QToolButton* mRecordButton = nullptr;
    QToolButton* mLoopButton = nullptr;
    QSlider* mVolumeSlider = nullptr;
    QLabel* mVolumeReadout = nullptr;
    QToolButton* mZoomInButton = nullptr;
    QToolButton* mZoomOutButton = nullptr;
    QToolButton* mFitButton = nullptr;
    QSlider* mZoomSlider = nullptr;
    QPushButton* mStatusButton = nullptr;
    QLabel* mZoomReadout = nullptr;
    QLabel* mCueReadout = nullptr;
    QLabel* mStartReadout = nullptr;
    QLabel* mEndReadout = nullptr;
    QLabel* mLengthReadout = nullptr;
    std::map<std::string, QAction*> mActions;
    std::vector<std::pair<std::string, double>> mCommandItems;   // validated through mCommands
    int mStatusLine = 0;
    bool mIsAcceptingNotifications = true;
    bool mTornDown = false;
    bool mInitialZoomPending = true;
    std::unique_ptr<WaveformCue> mCue;
    QTimer* mUpdateTimer = nullptr;
    int mObserverToken = 0;
};

} // namespace aurovel
