/*
 * Keeps the application-level defaults in static tables, registers them into a Defaults store, and
 * wraps that store with typed readers and writers. Readers fetch the stored value on every call
 * and swap in a fixed fallback for out-of-range or non-finite values, so a damaged store never
 * yields a bad ruler code, grid spacing or colour. Writers store through the same store, then post
 * a notification. Colours travel as "#AARRGGBB" text made by colorString and read back by
 * parseColor, with builtInColor as the fallback.
 */
#include "settings/ApplicationSettings.h"

#include <cmath>
#include <cstdio>

#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

namespace {

struct IntegerDefault {
    const char* key;
    int64_t value;
};
struct DoubleDefault {
    const char* key;
    double value;
};

// Registered in this order.
const IntegerDefault kIntegers[] = {
    {"audio.inputLevels.lockLeftAndRight", 1},
    {"audio.playthrough.software", 0},
    {"edit.scrollWaveform", 1},
};
const DoubleDefault kInsertDoubles[] = {
    {"insert.frequency", 440.0},
    {"insert.modulation", 5.0},
    {"insert.deviation", 15.0},
};
const IntegerDefault kWindowIntegers[] = {
    // The levels panel meters the microphone: it opens at start-up only when the
    // user left it open, never on a first start.
    {"inputLevelsWindowVisible", 0},
    {"markersWindowVisible", 1},
    {"newOnReopen", 1},
};
const IntegerDefault kViewIntegers[] = {
    {"view.ruler.units", 1},      {"view.markers.show", 1}, {"view.markers.snapTo", 1},
    {"view.markers.lock", 0},     {"view.grid.show", 0},    {"view.grid.snapTo", 0},
};
const DoubleDefault kGridDoubles[] = {
    {"view.grid.offset", 0.0},
    {"view.grid.spacing", 0.5},
};
// builtInColor searches this same table, so a key added here gets both a registered default and a
// fallback for malformed stored text.
const struct {
    const char* key;
    Rgba color;
} kColors[] = {
    {"color.background", {255, 255, 255, 255}},
    {"color.waveform", {64, 64, 64, 255}},   // white level 0.25
    {"color.viewBox", {255, 0, 0, 255}},
    {"color.marker", {255, 0, 0, 255}},
    {"color.grid", {0, 0, 255, 255}},
};

// Indexed by ruler code minus one: kTime (1) is entry 0 and kFrames24 (8) is entry 7, so the order
// must match the RulerUnits enum.
const char* const kUnitTitles[] = {"Time",          "Seconds",         "Samples",         "Time and Frames (30 fps)",
                                   "Time and Frames (25 fps)", "Time and Frames (24 fps)", "Feet and Frames",
                                   "Frames (24 fps)"};

} // namespace

ApplicationSettings& ApplicationSettings::standard()
{
    // Allocated on the first call and never deleted, so the reference stays usable for the rest of
    // the run; building it also registers the defaults.
    static ApplicationSettings* settings = new ApplicationSettings(Defaults::standard());
    return *settings;
}

ApplicationSettings::ApplicationSettings(Defaults& store) : mStore(store)
{
    registerDefaults(store);
}

void ApplicationSettings::registerDefaults(Defaults& store)
{
    for (const auto& d : kIntegers) store.registerInteger(d.key, d.value);
    for (const auto& d : kInsertDoubles) store.registerDouble(d.key, d.value);
    for (const auto& d : kWindowIntegers) store.registerInteger(d.key, d.value);
    store.registerDouble("playbackVolume", 0.0);
    for (const auto& d : kViewIntegers) store.registerInteger(d.key, d.value);
    for (const auto& d : kGridDoubles) store.registerDouble(d.key, d.value);
    for (const auto& c : kColors) store.registerString(c.key, colorString(c.color));
}

int ApplicationSettings::rulerUnits() const
{
    const int64_t units = mStore.integerForKey("view.ruler.units");
    // Example: a stored 0 or 9 reads as kTime (1), while a stored 3 reads as kSamples.
    return units >= kTime && units <= kFrames24 ? static_cast<int>(units) : kTime;
}

bool ApplicationSettings::setRulerUnits(int units)
{
    if (units < kTime || units > kFrames24) return false;
    mStore.setInteger("view.ruler.units", units);
    // Posted only after a valid code is stored; a refused code posts nothing.
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", this);
    return true;
}

std::string ApplicationSettings::rulerUnitsTitle(int units)
{
    if (units < kTime || units > kFrames24) return {};
    return kUnitTitles[units - 1];
}

bool ApplicationSettings::flag(const std::string& key) const
{
    return (mStore.integerForKey(key) & 0xFF) != 0;
}

void ApplicationSettings::toggle(const std::string& key)
{
    // Always writes 0 or 1, so a key holding 256 (read as false) becomes 1.
    mStore.setInteger(key, flag(key) ? 0 : 1);
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", this);
}

double ApplicationSettings::gridOffset() const
{
    const double offset = mStore.doubleForKey("view.grid.offset");
    return std::isfinite(offset) ? offset : 0.0;
}

double ApplicationSettings::gridSpacing() const
{
    const double spacing = mStore.doubleForKey("view.grid.spacing");
    // Zero and negative spacings fall back as well, so the result is always positive and finite.
    return std::isfinite(spacing) && spacing > 0.0 ? spacing : 0.5;
}

double ApplicationSettings::playbackVolume() const
{
    const double volume = mStore.doubleForKey("playbackVolume");
    return std::isfinite(volume) ? volume : 0.0;
}

void ApplicationSettings::setPlaybackVolume(double decibels)
{
    if (!std::isfinite(decibels)) return;
    // Narrowed to float before storing, so the value read back can differ slightly from the double
    // passed in.
    mStore.setDouble("playbackVolume", static_cast<float>(decibels));
    NotificationCenter::defaultCenter().post("playbackVolumeDidChange", this);
}

Rgba ApplicationSettings::builtInColor(const std::string& key)
{
    for (const auto& c : kColors)
        if (key == c.key) return c.color;
    // An unknown key gives the Rgba default, opaque black (0, 0, 0, 255).
    return {};
}

bool ApplicationSettings::parseColor(const std::string& text, Rgba& color)
{
    // Accepts exactly '#' followed by eight hex digits in either case; no shorter form is
    // accepted.
    if (text.size() != 9 || text[0] != '#') return false;
    uint32_t value = 0;
    for (size_t i = 1; i < 9; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        // Each digit shifts in four bits, so after eight digits value holds AARRGGBB with alpha in
        // the top byte.
        value = value << 4 | digit;
    }
    // Example: "#FF402010" gives alpha 255, red 0x40, green 0x20 and blue 0x10; each cast keeps
    // only the low eight bits.
    color.alpha = static_cast<uint8_t>(value >> 24);
    color.red = static_cast<uint8_t>(value >> 16);
    color.green = static_cast<uint8_t>(value >> 8);
    color.blue = static_cast<uint8_t>(value);
    return true;
}

std::string ApplicationSettings::colorString(Rgba c)
{
    char buffer[16];
    // Writes uppercase hex in the alpha-first order parseColor reads, so the two round-trip; the
    // nine characters plus the terminator fit the buffer.
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", c.alpha, c.red, c.green, c.blue);
    return buffer;
}

Rgba ApplicationSettings::color(const std::string& key) const
{
    Rgba color;
    // Stored text that does not parse falls back to builtInColor, which gives opaque black for a
    // key outside kColors.
    if (parseColor(mStore.stringForKey(key), color)) return color;
    return builtInColor(key);
}

void ApplicationSettings::setColor(const std::string& key, Rgba color)
{
    mStore.setString(key, colorString(color));
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", this);
}

} // namespace aurovel
