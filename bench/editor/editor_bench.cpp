// The editor's drawing on Qt's offscreen platform: the time from opening a
// one-hour stereo file to the window's first paint (and until its peaks are
// complete), and the redraw of a full-width main view at 1, 512 and 65536
// frames a pixel once the peaks are there.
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
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AurovelApp app;
    SoundController::setConfirmsClose(false);
    const std::string path = hourLongFile();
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
