/*
 * Checks ApplicationSettings, which registers default values into a Defaults store when it is
 * built and reads them back with range and format checks. When it changes a value it posts
 * viewSettingsDidChange through the shared NotificationCenter. The file also checks
 * SoundControllerLogic, a set of static helpers that turn view state into zoom steps, readouts,
 * scroller values, play ranges and transport button states. The settings cases read the store
 * directly next to the accessors, so they show both what is kept and what the accessors make of
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "view/SoundControllerLogic.h"
#include "view/ViewGeometry.h"

using namespace aurovel;

TEST(ApplicationSettings, RegisteredDefaults)
{
    Defaults store("");
    ApplicationSettings settings(store);
    const struct {
        const char* key;
        double value;
    } numbers[] = {
        {"audio.inputLevels.lockLeftAndRight", 1}, {"audio.playthrough.software", 0}, {"edit.scrollWaveform", 1},
        {"insert.frequency", 440},                 {"insert.modulation", 5},          {"insert.deviation", 15},
        {"inputLevelsWindowVisible", 0},           {"markersWindowVisible", 1},       {"newOnReopen", 1},
        {"playbackVolume", 0},                     {"view.ruler.units", 1},           {"view.markers.show", 1},
        {"view.markers.snapTo", 1},                {"view.markers.lock", 0},          {"view.grid.show", 0},
        {"view.grid.snapTo", 0},                   {"view.grid.offset", 0},           {"view.grid.spacing", 0.5},
    };
    for (const auto& n : numbers) {
        // Building the settings object registered these keys, so they exist without any write.
        EXPECT_TRUE(store.objectExists(n.key)) << n.key;
        EXPECT_DOUBLE_EQ(store.doubleForKey(n.key), n.value) << n.key;
    }
    const struct {
        const char* key;
        const char* text;
    } colors[] = {{"color.background", "#FFFFFFFF"}, {"color.waveform", "#FF404040"}, {"color.viewBox", "#FFFF0000"},
                  {"color.marker", "#FFFF0000"},     {"color.grid", "#FF0000FF"}};
    for (const auto& c : colors) EXPECT_EQ(store.stringForKey(c.key), c.text) << c.key;

    // What the user stored wins over a later registration.
    store.setInteger("view.ruler.units", 3);
    ApplicationSettings::registerDefaults(store);
    // Registration fills only missing keys, so the stored 3 survives it.
    EXPECT_EQ(settings.rulerUnits(), 3);
}

TEST(ApplicationSettings, FlagsTogglesAndNotifications)
{
    Defaults store("");
    ApplicationSettings settings(store);
    int posts = 0;
    int observer = 0;
    // The observer is keyed on a local int's address and filtered to this settings object as
    // sender. The lambda holds references to locals, so it must be removed before the test
    // returns.
    NotificationCenter::defaultCenter().addObserver(&observer, "viewSettingsDidChange", &settings,
                                                    [&](const Notification&) { ++posts; });
    store.setInteger("view.grid.show", 256);   // only the low byte counts
    // 256 has a zero low byte and reads as off, while 257 reads as on.
    EXPECT_FALSE(settings.showGrid());
    store.setInteger("view.grid.show", 257);
    EXPECT_TRUE(settings.showGrid());
    const bool before = settings.snapToGrid();
    settings.toggle("view.grid.snapTo");
    EXPECT_NE(settings.snapToGrid(), before);
    settings.toggle("view.grid.snapTo");
    EXPECT_EQ(settings.snapToGrid(), before);
    // Only the two toggles posted, and the direct setInteger writes above posted nothing.
    EXPECT_EQ(posts, 2);

    // Units 0 and 9 are refused without a post, and 7 is accepted and posts the third
    // notification.
    EXPECT_FALSE(settings.setRulerUnits(9));
    EXPECT_FALSE(settings.setRulerUnits(0));
    EXPECT_TRUE(settings.setRulerUnits(7));
    EXPECT_EQ(settings.rulerUnits(), 7);
    EXPECT_EQ(posts, 3);
    store.setInteger("view.ruler.units", 42);
    // An out-of-range stored unit reads as the default 1, and a negative grid spacing below reads
    // as the default 0.5.
    EXPECT_EQ(settings.rulerUnits(), 1);

    store.setDouble("view.grid.spacing", -1);
    EXPECT_EQ(settings.gridSpacing(), 0.5);
    store.setDouble("view.grid.spacing", 0.25);
    EXPECT_EQ(settings.gridSpacing(), 0.25);
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST(ApplicationSettings, Colors)
{
    Defaults store("");
    ApplicationSettings settings(store);
    EXPECT_EQ(settings.color("color.grid"), (Rgba{0, 0, 255, 255}));
    settings.setColor("color.grid", {1, 2, 3, 128});
    // Colours are stored as hex #AARRGGBB with alpha first, so alpha 128 becomes 80 at the front.
    EXPECT_EQ(store.stringForKey("color.grid"), "#80010203");
    EXPECT_EQ(settings.color("color.grid"), (Rgba{1, 2, 3, 128}));
    for (const char* bad : {"", "red", "#12345", "#GG000000", "#FF0000FF00"}) {
        store.setString("color.marker", bad);
        // Empty, non-hex, too short and too long text all fall back to the registered red.
        EXPECT_EQ(settings.color("color.marker"), (Rgba{255, 0, 0, 255})) << bad;
    }
}

TEST(SoundControllerLogic, ZoomAndReadouts)
{
    EXPECT_EQ(SoundControllerLogic::zoomIn(1.5), 1.0);
    // Zooming in halves 512 to 256 and holds at 1 from 1.5. Zooming out stays within 1 ..
    // kMaxZoom.
    EXPECT_EQ(SoundControllerLogic::zoomIn(512), 256);
    EXPECT_EQ(SoundControllerLogic::zoomOut(0.25), 1.0);
    EXPECT_EQ(SoundControllerLogic::zoomOut(ViewGeometry::kMaxZoom), ViewGeometry::kMaxZoom);
    EXPECT_EQ(SoundControllerLogic::zoomFromSlider(-3), 8);
    EXPECT_EQ(SoundControllerLogic::zoomFromSlider(5), 1);
    EXPECT_EQ(SoundControllerLogic::zoomReadout(12.4), "12");
    // Zooms from 10 up show as whole numbers. 9.96 is below 10, so it keeps one decimal, which
    // rounds it to 10.0.
    EXPECT_EQ(SoundControllerLogic::zoomReadout(9.96), "10.0");

    EXPECT_EQ(SoundControllerLogic::statusText(0, 44100, 0), "44100 Hz");
    // Status mode 0 shows the rate. Mode 1 shows the size, where 1536 bytes is 1.5 KB and shows
    // rounded to 2.
    EXPECT_EQ(SoundControllerLogic::statusText(1, 44100, 1536), "2 KB");
    const struct {
        int units;
        double seconds;
        const char* text;
    } readouts[] = {{1, 61.5, "1:01.500"}, {0, 61.5, "1:01.500"}, {2, 2, "2.000"}, {3, 1, "48,000"},
                    {5, 10.5, "0:10:12.5"}, {7, 10, "15' 0.0"},  {8, 1, "24.0"}};
    // Units 0 falls back to the same minutes:seconds form as units 1. Units 3 counts frames at the
    // 48000 rate with a thousands separator.
    for (const auto& r : readouts)
        EXPECT_EQ(SoundControllerLogic::stringWithSeconds(r.seconds, r.units, 48000), r.text) << r.units;
}

TEST(SoundControllerLogic, Scroller)
{
    ViewGeometry g;
    g.setSampleRate(44100);
    g.setSize(800, 100);
    g.setTotalTime(0.1);
    g.setZoomOnly(1);   // 4410 pixels of sound
    g.scrollToPixel(-16);
    ScrollerState state = SoundControllerLogic::scrollerState(g);
    EXPECT_TRUE(state.enabled);
    EXPECT_DOUBLE_EQ(state.value, 0.0);
    // The scroller spans the sound plus 16 pixels at each end, 4410 + 32 = 4442 pixels, of which
    // 800 show. Origin -16 is the leftmost place, hence value 0.
    EXPECT_NEAR(state.proportion, 800.0 / 4442, 1e-9);
    g.scrollToPixel(100000);   // past the end: pulled back
    bool moved = false;
    // An origin past the end is pulled back, and the pull is reported through the optional flag.
    // revealedStartForScrollerValue then inverts value 1 to the revealed start.
    state = SoundControllerLogic::scrollerState(g, &moved);
    EXPECT_TRUE(moved);
    EXPECT_NEAR(state.value, 1.0, 1e-9);
    EXPECT_NEAR(SoundControllerLogic::revealedStartForScrollerValue(1.0, g), g.revealedStartTime(), 1e-9);
    g.setZoomOnly(100);   // the whole sound fits
    state = SoundControllerLogic::scrollerState(g);
    // At 100 frames a pixel the sound is 44.1 pixels wide, inside the 800-pixel view, so there is
    // nothing to scroll.
    EXPECT_FALSE(state.enabled);
}

TEST(SoundControllerLogic, WhatPlayPlays)
{
    const struct {
        double start, end, cue;
        bool loops;
        double wantStart, wantEnd, wantCue;
        int wantTracks;
    } rows[] = {
        {2, 2, 2, false, 0, 10, 2, 2},   // a cursor plays everything from the cursor
        {2, 4, 2, false, 2, 4, 2, 1},    // a range plays itself
        {2, 4, 6, false, 0, 10, 6, 1},     // cue past the range: the whole sound from the cue
        {2, 4, 1, false, 0, 10, 1, 1},   // before the range without looping: whole sound
        {2, 4, 1, true, 2, 4, 1, 1},     // looping keeps the range
        {0, 10, 10, false, 0, 10, 0, 1}, // at the end: from 0
        {0, 0, 0, false, 0, 0, 0, 2},    // empty sound
    };
    for (const auto& r : rows) {
        SoundSelection sel{r.start, r.end, 1, 1};
        // The sound is 10 s long in every row except the last, whose wanted end of 0 makes it
        // empty. playRange rewrites sel in place, widens a cursor to both tracks, and returns the
        // cue to start from.
        const double cue = SoundControllerLogic::playRange(sel, r.cue, r.wantEnd == 0 ? 0 : 10, 2, r.loops);
        EXPECT_DOUBLE_EQ(sel.startTime, r.wantStart) << r.start << ".." << r.end << " @" << r.cue;
        EXPECT_DOUBLE_EQ(sel.endTime, r.wantEnd) << r.start << ".." << r.end << " @" << r.cue;
        EXPECT_DOUBLE_EQ(cue, r.wantCue) << r.start << ".." << r.end << " @" << r.cue;
        EXPECT_EQ(sel.numTracks, r.wantTracks) << r.start << ".." << r.end << " @" << r.cue;
    }
}

TEST(SoundControllerLogic, TransportButtonsAndKeys)
{
    using B = TransportButtons;
    // play on/enabled, record on/enabled, pause on/enabled
    EXPECT_EQ(SoundControllerLogic::transportButtons(false, false, false), (B{false, true, false, true, false, false}));
    // While playing, record is disabled and pause is enabled, and the third argument turns pause
    // on.
    EXPECT_EQ(SoundControllerLogic::transportButtons(true, false, false), (B{true, true, false, false, false, true}));
    EXPECT_EQ(SoundControllerLogic::transportButtons(true, false, true), (B{true, true, false, false, true, true}));
    // While recording, play is disabled and pause is enabled whether or not it is on.
    EXPECT_EQ(SoundControllerLogic::transportButtons(false, true, true), (B{false, false, true, true, true, true}));
    EXPECT_EQ(SoundControllerLogic::transportButtons(false, true, false), (B{false, false, true, true, false, true}));

    const std::pair<char32_t, TransportKey> keys[] = {
        {U' ', TransportKey::PlayOrStop}, {U'm', TransportKey::InsertMarker}, {U'M', TransportKey::InsertMarker},
        {U'p', TransportKey::Pause},      {U'P', TransportKey::Pause},        {U'x', TransportKey::None},
        {0, TransportKey::None}};
    // Letters m and p match in either case. Other characters, including 0, give None.
    for (const auto& [c, key] : keys) EXPECT_EQ(SoundControllerLogic::transportKey(c), key) << int(c);
}

TEST(SoundControllerLogic, VolumeZoomItemsAndAmplification)
{
    const std::pair<double, const char*> volumes[] = {{-6, "-6.0"},     {0, "0.0"},     {-0.04, "0.0"},
                                                      {2.25, "2.3"},    {-100, "-60.0"}, {99, "12.0"},
                                                      {std::nan(""), "0.0"}};
    // Readouts keep one decimal and are clamped to -60 .. 12. -0.04 shows without a sign, and NaN
    // shows as 0.0.
    for (const auto& [db, text] : volumes) EXPECT_EQ(SoundControllerLogic::volumeReadout(db), text) << db;

    EXPECT_EQ(SoundControllerLogic::zoomForTag(0), 1.0);
    EXPECT_EQ(SoundControllerLogic::zoomForTag(1024), 1024.0);
    EXPECT_TRUE(SoundControllerLogic::zoomItemChecked(1024, 1023.6));
    // A zoom item is checked when the zoom rounds to its tag: 1023.6 does and 1023.4 does not.
    EXPECT_FALSE(SoundControllerLogic::zoomItemChecked(1024, 1023.4));
    EXPECT_TRUE(SoundControllerLogic::amplificationItemChecked(2, 2.9));
    EXPECT_FALSE(SoundControllerLogic::amplificationItemChecked(2, 1.99));
    EXPECT_FALSE(SoundControllerLogic::amplificationItemChecked(1, std::nan("")));

    // The range grows by 5% of its length at each side, so 20 s adds 1 s either way, whichever end
    // comes first. A zero-length range is left as it is.
    EXPECT_EQ(SoundControllerLogic::zoomToSelectionRange(2.0, 22.0), (std::pair<double, double>{1.0, 23.0}));
    EXPECT_EQ(SoundControllerLogic::zoomToSelectionRange(22.0, 2.0), (std::pair<double, double>{1.0, 23.0}));
    EXPECT_EQ(SoundControllerLogic::zoomToSelectionRange(5.0, 5.0), (std::pair<double, double>{5.0, 5.0}));
}
