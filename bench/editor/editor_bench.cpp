// The editor's drawing on Qt's offscreen platform: the time from opening a
// one-hour stereo file to the window's first paint (and until its peaks are
// complete), and the redraw of a full-width main view at 1, 512 and 65536
// frames a pixel once the peaks are there; scrolling a page and zooming a
// step at those zooms, and cut, paste and undo, each with its redraw; an effect
// applied to the whole hour from the Effects menu, against the command-line tool.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/AurovelApp.h"
#include "app/EffectDialog.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
#include "foundation/UndoManager.h"
#include "wavecache/RenderWaveformWithFile.h"

using namespace aurovel;

namespace {

SoundController* gWindow = nullptr;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string hourLongFile()
{
    const char* dir = std::getenv("AUROVEL_BENCH_DIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/aurovel-bench-1h.aif";
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("making %s (one hour, stereo, 16-bit)...\n", path.c_str());
        const std::string make = "sox -n -r 44100 -b 16 -c 2 '" + path + "' synth 3600 sine 440 sine 660 gain -6";
        if (std::system(make.c_str()) != 0) return {};
    }
    if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0) return {};
    return path;
}

// Paints the main view into an image; answers whether every peak was complete.
bool paint(QImage& image)
{
    WaveformView* view = gWindow->mainView();
    image.fill(Qt::white);
    QPainter painter(&image);
    view->draw(painter, QRect(0, 0, view->width(), view->height()));
    return !view->lastDrawIncomplete();
}

void settle(QImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    while (!paint(image) && secondsSince(start) < 600) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void BM_Redraw(benchmark::State& state)
{
    WaveformView* view = gWindow->mainView();
    gWindow->setSelectionStart(1800.0, 1800.0);
    gWindow->setZoom(static_cast<double>(state.range(0)));
    QImage image(view->size(), QImage::Format_RGB32);
    settle(image);
    for (auto _ : state) paint(image);
    state.counters["width_px"] = view->width();
}
BENCHMARK(BM_Redraw)->Arg(1)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);

// One page to the right and back, each followed by the redraw it causes.
void BM_ScrollPage(benchmark::State& state)
{
    WaveformView* view = gWindow->mainView();
    gWindow->setSelectionStart(1800.0, 1800.0);
    gWindow->setZoom(static_cast<double>(state.range(0)));
    QImage image(view->size(), QImage::Format_RGB32);
    settle(image);
    const double page = view->width() - 2.0 * view->geometry().margin();
    for (auto _ : state) {
        view->scrollByPixels(page);
        paint(image);
        view->scrollByPixels(-page);
        paint(image);
    }
    state.SetItemsProcessed(state.iterations() * 2);   // pages: time per page = time / 2
}
BENCHMARK(BM_ScrollPage)->Arg(1)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);

// One zoom step in and back out, each followed by its redraw.
void BM_ZoomStep(benchmark::State& state)
{
    WaveformView* view = gWindow->mainView();
    gWindow->setSelectionStart(1800.0, 1800.0);
    const double zoom = static_cast<double>(state.range(0));
    gWindow->setZoom(zoom);
    QImage image(view->size(), QImage::Format_RGB32);
    settle(image);
    for (auto _ : state) {
        gWindow->zoomOut();
        paint(image);
        gWindow->setZoom(zoom);
        paint(image);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ZoomStep)->Arg(1)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);

// Cut ten seconds in the middle, paste them back, undo both: each edit with
// the redraw of a whole-sound view.
void BM_CutPasteUndo(benchmark::State& state)
{
    WaveformView* view = gWindow->mainView();
    view->fitInWindow();
    QImage image(view->size(), QImage::Format_RGB32);
    settle(image);
    for (auto _ : state) {
        gWindow->setSelectionStart(1800.0, 1810.0);
        gWindow->cut();
        paint(image);
        gWindow->paste();
        paint(image);
        gWindow->undo();
        paint(image);
        gWindow->undo();
        paint(image);
    }
    state.SetItemsProcessed(state.iterations() * 4);   // edits: time per edit = time / 4
}
BENCHMARK(BM_CutPasteUndo)->Unit(benchmark::kMillisecond);

std::string gPath;

// Amplify over the whole hour chosen from the Effects menu, its dialog answered
// with OK (the run with its progress sheet, not the undo that follows). The
// command-line tool's run of the same effect on the same file (reading, the
// effect and writing the result) is timed once beside it.
void BM_EffectFromWindow(benchmark::State& state)
{
    for (auto _ : state) {
        gWindow->setSelection({0.0, gWindow->totalTime(), 0, static_cast<int32_t>(gWindow->numTracks())});
        gWindow->action("amplifyVolume")->trigger();
        QApplication::processEvents();
        EffectDialog* dialog = gWindow->findChild<EffectDialog*>();
        if (!dialog) {
            state.SkipWithError("no effect dialog");
            return;
        }
        dialog->accept();
        QApplication::processEvents();
        state.PauseTiming();
        gWindow->document().undoManager().undo();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    const std::string out = std::string(std::getenv("AUROVEL_BENCH_DIR") ? std::getenv("AUROVEL_BENCH_DIR") : "/tmp") +
                            "/aurovel-bench-1h-amplified.aif";
    const auto start = std::chrono::steady_clock::now();
    const std::string command = std::string("'") + AUROVEL_CLI_PATH + "' apply '" + gPath + "' '" + out +
                                "' --effect AmplifyVolume --set Gain=0 > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    state.counters["cli_apply_s"] = status == 0 ? secondsSince(start) : -1.0;
    std::remove(out.c_str());
}
BENCHMARK(BM_EffectFromWindow)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AurovelApp app;
    SoundController::setConfirmsClose(false);
    const std::string path = hourLongFile();
    gPath = path;
    if (path.empty()) {
        std::fputs("editor_bench: sox could not make the test file\n", stderr);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    gWindow = app.openFile(path, &error);
    if (!gWindow) {
        std::fprintf(stderr, "editor_bench: %s\n", error.c_str());
        return 1;
    }
    gWindow->resize(1200, 600);
    QImage image(gWindow->mainView()->size(), QImage::Format_RGB32);
    paint(image);
    const double firstPaint = secondsSince(start);
    settle(image);
    const double complete = secondsSince(start);
    std::printf("one-hour stereo file: first paint %.3f s after opening, peaks complete after %.3f s "
                "(main view %d px wide)\n",
                firstPaint, complete, gWindow->mainView()->width());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow->close();
    return 0;
}
