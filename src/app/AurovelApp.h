#pragma once
// The application: registers the settings, runs the Qt-backed main loop, and
// opens, creates and tracks the document windows.
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "file/AssumedFormat.h"

namespace aurovel {

class SoundController;

class AurovelApp : public QObject {
public:
    AurovelApp();   // after the QApplication exists
    ~AurovelApp() override;
    static AurovelApp* instance();

    // A new window with an empty stereo document at 44100 Hz.
    SoundController* newDocument();
    // Opens a file in a new window; null (with `error` set) when it cannot be read.
    SoundController* openFile(const std::string& path, std::string* error = nullptr, const OpenOptions& options = {});
    // Opens a file as the user asked for it: when the file cannot say what its
    // samples are, asks (AssumedFormatDialog). Null with `error` set when it
    // cannot be read; null with `error` empty when the user cancelled.
    SoundController* openFileAsking(const std::string& path, std::string* error);
    // Asks for files to open; reports failures in a message box.
    void openDialog();
    std::vector<SoundController*> windows() const;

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
    std::vector<QPointer<SoundController>> mWindows;
};

} // namespace aurovel
