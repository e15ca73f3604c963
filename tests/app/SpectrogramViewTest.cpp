/*
 * Opens a two-second stereo file with a 2 kHz tone on the left channel and a 6 kHz tone on the
 * right, then checks the view menu's three display actions. Each action must set the spectrogram
 * mode, store it in the settings and leave only its own menu item checked. For each spectrogram
 * mode the view is drawn off screen: the first draw must leave columns pending and report itself
 * incomplete, and later draws fill them in. At three x positions in each track's band, the
 * brightest row must then lie within one pixel of the row the frequency axis gives for that
 * track's tone.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"
#include "settings/SpectrogramSettings.h"
#include "spectrogram/SpectrogramPicture.h"
#include "wavecache/RenderWaveformWithFile.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

class SpectrogramView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Left: a 2 kHz tone, right: a 6 kHz tone, both at half scale, two seconds.
        path = dir.file("tones.wav");
        // 88200 frames at 44100 Hz is two seconds, and 44100 also matches the writer's default
        // rate, so the sine's time base and the file agree.
        writeWave16(path, 88200, 2, [](int f, int c) {
            return static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * (c == 0 ? 2000.0 : 6000.0) * f / 44100.0)));
        });
        std::string error;
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        window->resize(900, 560);
        window->show();
        QApplication::processEvents();
        // Waits up to 30 s for any waveform rendering to finish; a document with no renderer
        // passes at once.
        QTRY_VERIFY_WITH_TIMEOUT(!window->document().renderer() || window->document().renderer()->isDone(), 30000);
        view = window->mainView();
        view->fitInWindow();
    }
    void TearDown() override
    {
        // The test changes mode, log frequency and window size through the shared settings, so
        // removing these keys keeps those values out of later tests.
        ApplicationSettings::standard().store().removeObjectForKey(SpectrogramSettings::kModeKey);
        ApplicationSettings::standard().store().removeObjectForKey(SpectrogramSettings::kLogFrequencyKey);
        ApplicationSettings::standard().store().removeObjectForKey(SpectrogramSettings::kWindowSizeKey);
        if (window) {
            window->close();
            QApplication::processEvents();
        }
    }
    // Draws the view once, as a paint event would, and answers the picture.
    QImage draw()
    {
        // Painting straight into an RGB32 image the size of the view lets the test read pixels
        // without waiting for a real paint event.
        QImage image(view->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->draw(painter, view->rect());
        return image;
    }
    // Scans rows top up to bottom (exclusive) in column x and returns the row of highest
    // luminance; the strict comparison keeps the upper row on ties, and if top >= bottom the
    // answer is top. The alpha byte is masked off before the color map measures luminance.
    int brightestRow(const QImage& image, int x, int top, int bottom)
    {
        int best = top;
        double bestLuminance = -1;
        for (int y = top; y < bottom; ++y) {
            const double l = SpectrogramColorMap::luminance(image.pixel(x, y) & 0xffffff);
            if (l > bestLuminance) {
                bestLuminance = l;
                best = y;
            }
        }
        return best;
    }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
    WaveformView* view = nullptr;
};

} // namespace

TEST_F(SpectrogramView, ViewMenuSwitchesTheModeAndTheViewFillsInWithoutBlocking)
{
    const struct {
        const char* action;
        SpectrogramSettings::Mode mode;
        bool log;
        int windowSize;   // a new size needs new columns
    } cases[] = {{"showSpectrogram", SpectrogramSettings::Mode::Spectrogram, false, 2048},
                 {"showWaveformAndSpectrogram", SpectrogramSettings::Mode::Both, true, 1024},
                 {"showWaveform", SpectrogramSettings::Mode::Waveform, false, 2048}};
    for (const auto& c : cases) {
        SpectrogramSettings::standard().setLogFrequency(c.log);
        SpectrogramSettings::standard().setWindowSize(c.windowSize);
        window->action(c.action)->trigger();
        EXPECT_EQ(SpectrogramSettings::standard().mode(), c.mode) << c.action;
        EXPECT_EQ(ApplicationSettings::standard().store().integerForKey(SpectrogramSettings::kModeKey),
                  static_cast<int>(c.mode));
        // Exactly one of the three display actions may be checked: the one just triggered.
        for (const char* other : {"showWaveform", "showSpectrogram", "showWaveformAndSpectrogram"})
            EXPECT_EQ(window->action(other)->isChecked(), std::string(other) == c.action) << c.action << " " << other;
        // In waveform-only mode no spectrogram is drawn, so a draw must leave no columns pending.
        if (c.mode == SpectrogramSettings::Mode::Waveform) {
            draw();
            EXPECT_EQ(view->lastPendingSpectrogramColumns(), 0);
            continue;
        }
        // The first drawing does not wait for the columns: it leaves them blank
        // and asks for a redraw; later drawings fill them in.
        draw();
        EXPECT_GT(view->lastPendingSpectrogramColumns(), 0) << c.action;
        EXPECT_TRUE(view->lastDrawIncomplete());
        // The comma expression redraws on every poll because the pending count comes from the last
        // draw; polling stops once a draw finds nothing pending, or after 60 s.
        QTRY_VERIFY_WITH_TIMEOUT((draw(), view->lastPendingSpectrogramColumns() == 0), 60000);
        const QImage image = draw();
        const double h = view->geometry().bandHeight();
        // In Both mode the top floor(h/2) rows of each track's band go to the waveform, so the
        // spectrogram starts lower; with h = 250 the left spectrogram spans rows 125 to 250 and
        // the right 375 to 500.
        const double both = c.mode == SpectrogramSettings::Mode::Both;
        for (int track = 0; track < 2; ++track) {
            const int top = static_cast<int>(std::round(track * h + (both ? std::floor(h / 2) : 0)));
            const int bottom = static_cast<int>(std::round((track + 1) * h));
            // Maps a frequency to a row offset inside a spectrogram bottom - top pixels tall at
            // 44100 Hz, linearly or logarithmically as the case sets.
            const FrequencyAxis axis(44100, c.log, bottom - top);
            const int expected = top + static_cast<int>(axis.yAtFrequency(track == 0 ? 2000.0 : 6000.0));
            // The search skips two rows at the top and one at the bottom of the band, and the peak
            // may sit one row off the predicted row.
            for (int x : {200, 400, 600})
                EXPECT_NEAR(brightestRow(image, x, top + 2, bottom - 1), expected, 1) << c.action << " track " << track;
        }
    }
}
