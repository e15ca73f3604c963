#pragma once
// The application: registers the settings, runs the Qt-backed main loop,
// opens, creates and tracks the document windows, shows the shared panels
// (markers, preferences) and quits, asking about every unsaved document.
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/AssumedFormat.h"
#include "values/SoundSelection.h"

namespace aurovel {

class SoundController;
class SoundDocument;

class AurovelApp : public QObject {
public:
    AurovelApp();   // after the QApplication exists
    ~AurovelApp() override;
    static AurovelApp* instance();

    // A new window with an empty stereo document at 44100 Hz.
    SoundController* newDocument();
    // A new window with an empty one-track document, with no undo history.
    SoundController* newMonoDocument();
    // Offers, one by one, the documents an earlier run left unsaved when it
    // ended without closing them: recovered into a window, thrown away, or
    // kept for later. Returns the number of windows opened.
    int offerRecovery(QWidget* parent = nullptr);

    // The shared panels.
    void showMarkersWindow();
    void showPreferences();
    // At start-up: shows the panels that were open at the last quit
    // ("markersWindowVisible"). Stored by storePanels(), which quitting runs.
    void restorePanels();
    void storePanels();

    // Asks about each document with unsaved changes (Save, Don't Save, Cancel),
    // front window first; Cancel, or a save that fails, stops the quit (false).
    // Otherwise closes every window and ends the application.
    bool quit();
    // The question quit() asks about one window: QMessageBox::Save, Discard or Cancel.
    static int askToSave(SoundController* window);
    // Opens a file in a new window; null (with `error` set) when it cannot be read.
    SoundController* openFile(const std::string& path, std::string* error = nullptr, const OpenOptions& options = {});
    // Opens a file as the user asked for it: when the file cannot say what its
    // samples are, asks (AssumedFormatDialog). Null with `error` set when it
    // cannot be read; null with `error` empty when the user cancelled.
    SoundController* openFileAsking(const std::string& path, std::string* error);
    // Asks for files to open; reports failures in a message box.
    void openDialog();
    std::vector<SoundController*> windows() const;
    // The document window the user worked in last: the active one, or the one a
    // sheet or alert in front belongs to; a panel in front (markers,
    // preferences) leaves it as it was. None when no document window is open.
    SoundController* frontDocumentWindow() const;
    // The application's selection is that of the front document window: none
    // without one, and setting it then does nothing.
    std::optional<SoundSelection> selection() const;
    void setSelection(const SoundSelection& selection);

    // A file filter of the readable types for file dialogs.
    static QString openFilter();
    // The alert text for a file that could not be opened.
    static QString openFailureText(const QString& path, const std::string& error);
    // Files named on the command line that fail to open are reported on stderr,
    // and in an alert too when no terminal shows stderr and the platform has a
    // screen someone looks at.
    static bool showsStartupAlerts(bool stderrIsTerminal, const QString& platformName);
    // The engine's log is for diagnosis: on stderr only with AUROVEL_LOG=1.
    static void useLogFromEnvironment();

private:
    SoundController* addWindow(std::shared_ptr<SoundDocument> document);
    void activeWindowChanged();

    std::vector<QPointer<SoundController>> mWindows;
    std::vector<QPointer<SoundController>> mFrontOrder;   // most recently active first
    bool mQuitting = false;
};

} // namespace aurovel
