// The editor's entry point: `aurovel [FILE...]` opens each file in a window, or
// an empty document when none is given.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/AurovelApp.h"
#include "recovery/RecoverySession.h"
#include "app/SoundController.h"

namespace {

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fputs("aurovel: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "aurovel-cli works without one\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Aurovel");
    QApplication::setDesktopFileName("aurovel");
    aurovel::AurovelApp::useLogFromEnvironment();
    aurovel::AurovelApp aurovelApp;
    // Unsaved work is journaled from here on, so a crash loses none of it.
    std::string recoveryError;
    if (!aurovel::RecoverySession::begin(&recoveryError))
        std::fprintf(stderr, "aurovel: crash recovery is off: %s\n", recoveryError.c_str());

    int opened = 0;
    int failed = 0;
    QStringList failures;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const std::string path = arguments[i].toStdString();
        std::string error;
        if (aurovelApp.openFileAsking(path, &error)) {
            ++opened;
        } else if (!error.empty()) {
            std::fprintf(stderr, "aurovel: %s: %s\n", path.c_str(), error.c_str());
            failures << aurovel::AurovelApp::openFailureText(arguments[i], error);
            ++failed;
        }
    }
    if (failed > 0 && aurovel::AurovelApp::showsStartupAlerts(isatty(STDERR_FILENO), QApplication::platformName()))
        QMessageBox::warning(nullptr, QObject::tr("Open"), failures.join('\n'));
    if (opened == 0 && failed > 0) {
        aurovel::RecoverySession::end();
        return 1;
    }
    // Asked on a screen only: the offscreen platform has no one to answer.
    if (QApplication::platformName() != QLatin1String("offscreen") && QApplication::platformName() != QLatin1String("minimal"))
        opened += aurovelApp.offerRecovery();
    if (opened == 0) aurovelApp.newDocument();
    aurovelApp.restorePanels();
    const int status = app.exec();
    aurovel::RecoverySession::end();
    return status;
}
