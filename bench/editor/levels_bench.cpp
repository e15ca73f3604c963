// CPU of the editor's live audio panels on the null back end (its devices are
// timer threads, so the figures include a little of the device's own work):
// the input levels window open with software playthrough running, and a
// recording into a document window with the cue moving and the meters open.
// Prints the process CPU time per second of wall time for each.
//
// Usage: levels_bench [seconds]   (default 5)
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/AurovelApp.h"
#include "app/InputLevelsWindow.h"
#include "app/SoundController.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;

namespace {

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the event loop for `seconds`; answers the share of one core used.
double cpuShare(double seconds)
{
    QEventLoop loop;
    const double cpu = processSeconds();
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
    return (processSeconds() - cpu) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!(seconds > 0.0)) return 2;
    // Settings of its own, on the null back end.
    QTemporaryDir config;
    qputenv("AUROVEL_CONFIG_DIR", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AurovelApp app;
    SoundController::setConfirmsClose(false);
    Defaults& store = ApplicationSettings::standard().store();
    store.setString("audio.backend", "null");

    cpuShare(0.5);   // settle
    const double idle = cpuShare(seconds);

    store.setInteger("audio.playthrough.software", 1);
    InputLevelsWindow* levels = InputLevelsWindow::inputLevelsController();
    levels->updatePlaythroughFromDefaults();
    levels->showWindow();
    cpuShare(0.5);
    const double metering = cpuShare(seconds);

    SoundController* window = app.newDocument();
    window->show();
    window->record();
    cpuShare(0.5);
    const double recording = window->isRecording() ? cpuShare(seconds) : -1.0;
    window->stopPlayback();
    store.setInteger("audio.playthrough.software", 0);
    levels->updatePlaythroughFromDefaults();
    levels->close();

    std::printf("idle editor: %.1f %% of one core\n", 100.0 * idle);
    std::printf("input levels window with software playthrough: %.1f %% of one core\n", 100.0 * metering);
    if (recording < 0.0) std::printf("recording did not start\n");
    else std::printf("recording with the cue moving and the meters open: %.1f %% of one core\n", 100.0 * recording);
    window->close();
    return recording < 0.0 ? 1 : 0;
}
