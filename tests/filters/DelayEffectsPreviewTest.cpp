// The delay, reverb and pitch effects previewed while their settings change on
// this thread: the worker resizes rings, combs and converters between its own
// blocks, so the sound stays finite and nothing released is ever touched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "FilterFixtures.h"
#include "datasource/BufferedSource.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;
using namespace aurovel::test;

// Each effect plays through preview on a second thread while this thread keeps switching one
// parameter through the listed values. Every pulled sample must be finite, and at least 60000
// frames must arrive.
TEST(DelayEffectsPreview, SettingsChangedWhilePlayingKeepTheSoundFinite)
{
    struct Case {
        const char* effect;
        const char* parameter;
        std::vector<double> values;
    };
    const std::vector<Case> cases{
        {"DelayEcho", "Delay", {0.0, 0.3, 0.01, 1.0}},
        {"Flanger", "Depth", {0.0, 100.0, 3.0}},
        {"Chorus", "Delay", {100.0, 0.0, 40.0}},
        {"Reverb", "RoomSize", {100.0, 0.1, 10.0, 55.0}},
        {"PitchAndTempo", "By", {50.0, 200.0, 1000.0, 1.0, 100.0}},
    };
    // One 200000-frame stereo document serves every case.
    auto document = documentWithTracks({testSignal(200000, 1), testSignal(200000, 2)});
    for (const Case& c : cases) {
        auto filter = FilterCatalogue::createFilter(c.effect);
        ASSERT_TRUE(filter->setParameters({}));
        filter->setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
        // Null when no preview could start.
        auto buffered = filter->preview(48000.0);
        ASSERT_TRUE(buffered) << c.effect;
        std::atomic<bool> stop{false};
        std::atomic<size_t> pulled{0};
        bool finite = true;
        // The player pulls 512 frames at a time. Empty or missing data means nothing is ready yet,
        // so it sleeps 1 ms rather than spin, and the 20 s deadline ends it if playback stalls.
        std::thread player([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                const TrackData* data = buffered->requestDataWithNumFrames(512);
                if (!data || data->empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                for (const auto& track : *data) {
                    // finite is written only by the player and read only after join.
                    for (float v : track) finite = finite && std::isfinite(v);
                }
                // Counts frames from track 0.
                pulled += (*data)[0].size();
            }
        });
        // Stops once 60000 frames are pulled or after 20000 changes, each at least 0.5 ms apart;
        // round modulo the list's size cycles through the values.
        for (size_t round = 0; pulled.load() < 60000 && round < 20000; ++round) {
            ASSERT_TRUE(filter->setParameterValue(c.parameter, c.values[round % c.values.size()])) << c.effect;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        stop = true;
        player.join();
        // The preview stops only after the player has been joined and pulls no more.
        filter->stopPreview();
        EXPECT_TRUE(finite) << c.effect;
        EXPECT_GE(pulled.load(), 60000u) << c.effect << ": the preview kept playing";
    }
    EXPECT_FALSE(document->undoManager().canUndo()) << "a preview never edits";
}
