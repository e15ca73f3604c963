/*
 * Checks the spectrogram settings that PreferencesModel keeps in the store: window size, decibel
 * range and logarithmic frequency. One observer counts viewSettingsDidChange posts across the
 * whole test and is removed at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dialogs/PreferencesModel.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "settings/SpectrogramSettings.h"

using namespace aurovel;

TEST(PreferencesModel, SpectrogramSettingsWithTheirKeysAndRanges)
{
    Defaults store("");
    ApplicationSettings settings(store);
    PreferencesModel model(settings);
    int posts = 0;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, "viewSettingsDidChange", nullptr,
                                                    [&](const Notification&) { ++posts; });

    const std::vector<int> sizes = {256, 512, 1024, 2048, 4096, 8192};
    EXPECT_EQ(PreferencesModel::spectrogramWindowSizes(), sizes);
    EXPECT_EQ(model.spectrogramWindowSize(), 2048);
    EXPECT_EQ(model.spectrogramMinDecibels(), -100.0);
    EXPECT_EQ(model.spectrogramMaxDecibels(), 0.0);
    EXPECT_FALSE(model.spectrogramLogFrequency());

    const struct {
        int size;
        bool accepted;
    } sizeCases[] = {{4096, true}, {300, false}, {128, false}, {16384, false}, {256, true}};
    // Only sizes in the listed set are accepted, and each accepted size posts once. The last
    // accepted size, 256, is the one stored.
    for (const auto& c : sizeCases) {
        const int before = posts;
        EXPECT_EQ(model.setSpectrogramWindowSize(c.size), c.accepted) << c.size;
        EXPECT_EQ(posts - before, c.accepted ? 1 : 0) << c.size;
    }
    EXPECT_EQ(store.integerForKey("view.spectrogram.windowSize"), 256);

    // A range is accepted only when both ends are finite and within limits and the minimum is
    // below the maximum. So -300 and the narrow -50..-49.5 are refused, and -200..50 is kept.
    const struct {
        double lo, hi;
        bool accepted;
    } rangeCases[] = {{-120, -20, true}, {-20, -120, false}, {-50, -49.5, false}, {NAN, 0, false},
                      {-80, INFINITY, false}, {-300, 0, false}, {-200, 50, true}};
    for (const auto& c : rangeCases)
        EXPECT_EQ(model.setSpectrogramDecibelRange(c.lo, c.hi), c.accepted) << c.lo << " " << c.hi;
    EXPECT_EQ(store.doubleForKey("view.spectrogram.minDecibels"), -200.0);
    EXPECT_EQ(model.spectrogramMaxDecibels(), 50.0);

    model.setSpectrogramLogFrequency(true);
    EXPECT_TRUE(model.spectrogramLogFrequency());
    EXPECT_EQ(store.integerForKey("view.spectrogram.logFrequency"), 1);
    // A range stored by hand the wrong way round reads as the default.
    store.setDouble("view.spectrogram.minDecibels", 10.0);
    store.setDouble("view.spectrogram.maxDecibels", -10.0);
    EXPECT_EQ(model.spectrogramMinDecibels(), -100.0);
    EXPECT_EQ(model.spectrogramMaxDecibels(), 0.0);
    NotificationCenter::defaultCenter().removeObserver(&observer);
}
