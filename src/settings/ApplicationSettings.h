#pragma once
// The application-wide settings: every application-level key with its registered
// default in one table, typed readers that read the store on every use, and the
// writers that tell the windows ("viewSettingsDidChange",
// "playbackVolumeDidChange"). Colours are "#AARRGGBB" strings; a missing or
// malformed colour reads as the built-in one.
#include <cstdint>
#include <string>

namespace aurovel {

class Defaults;

struct Rgba {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Rgba&) const = default;
};

class ApplicationSettings {
public:
    // Ruler units codes.
    enum RulerUnits { kTime = 1, kSeconds, kSamples, kTimeFrames30, kTimeFrames25, kTimeFrames24, kFeetFrames, kFrames24 };

    // The settings of Defaults::standard(), with the defaults registered.
    static ApplicationSettings& standard();
    // Settings over another store (tests); registers the defaults into it.
    explicit ApplicationSettings(Defaults& store);

    // Registers every default; values the user stored are never overwritten.
    static void registerDefaults(Defaults& store);

    // Ruler units 1 .. 8; a stored value outside that reads as 1. Setting a code
    // outside 1 .. 8 is refused (false).
    int rulerUnits() const;
    bool setRulerUnits(int units);
    static std::string rulerUnitsTitle(int units);   // menu title of a units code

    bool showMarkers() const { return flag("view.markers.show"); }
    bool snapToMarkers() const { return flag("view.markers.snapTo"); }
    bool lockMarkers() const { return flag("view.markers.lock"); }
    bool showGrid() const { return flag("view.grid.show"); }
    bool snapToGrid() const { return flag("view.grid.snapTo"); }
    // Stores the negation of a boolean key (0 or 1) and posts "viewSettingsDidChange".
    void toggle(const std::string& key);
    // A boolean setting: the low byte of the stored integer (256 reads as false).
    bool flag(const std::string& key) const;

    double gridOffset() const;    // seconds; a non-finite value reads as 0
    double gridSpacing() const;   // seconds; anything not finite and > 0 reads as 0.5

    // Playback volume in decibels; stored as a float, posts "playbackVolumeDidChange".
    double playbackVolume() const;
    void setPlaybackVolume(double decibels);

    // Colours: "color.background", "color.waveform", "color.viewBox",
    // "color.marker", "color.grid".
    Rgba color(const std::string& key) const;
    void setColor(const std::string& key, Rgba color);
    static Rgba builtInColor(const std::string& key);
    static bool parseColor(const std::string& text, Rgba& color);
    static std::string colorString(Rgba color);

    Defaults& store() const { return mStore; }

private:
    Defaults& mStore;
};

} // namespace aurovel
