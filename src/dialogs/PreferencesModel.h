#pragma once
// The preferences window without its widgets: the device, source and channel
// menus built from what the audio hardware lists, and every setting the window
// writes, with its key, its range check and the notification others follow.
//
// Device menus keep each device's unique identifier with its item, so a device
// without a name (left out of the menu, as is one without an identifier) cannot
// shift which device an item picks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {

class ApplicationSettings;
struct Rgba;

class PreferencesModel {
public:
    enum Side { kOutput = 0, kInput = 1 };

    // One device as the hardware lists it.
    struct DeviceEntry {
        std::optional<std::string> identifier;
        std::optional<std::string> name;
    };
    struct DeviceItem {
        std::string identifier;
        std::string title;
    };
    // Items of a device menu; with none the menu is disabled and shows only
    // "None Available". `selected` is the current device's item, or -1.
    struct DeviceMenu {
        std::vector<DeviceItem> items;
        int selected = -1;
        bool enabled() const { return !items.empty(); }
    };
    static DeviceMenu deviceMenu(const std::vector<DeviceEntry>& devices, const std::optional<std::string>& current);

    struct SourceEntry {
        uint32_t source = 0;
        std::optional<std::string> name;
    };
    struct SourceItem {
        uint32_t source = 0;
        std::string title;
    };
    // With no sources the menu is disabled and shows only "Default".
    struct SourceMenu {
        std::vector<SourceItem> items;
        int selected = -1;
        bool enabled() const { return !items.empty(); }
    };
    static SourceMenu sourceMenu(const std::vector<SourceEntry>& sources, uint32_t current);

    // The two channel menus: items "1" .. "count"; disabled (showing "-") with no
    // device or no channels on the side. A stored channel outside 1 .. count is
    // shown as 1 (left) or 2 (right, 1 with a single channel), not stored back.
    struct ChannelMenus {
        int count = 0;
        int leftIndex = -1;
        int rightIndex = -1;
        bool enabled() const { return count > 0; }
    };
    static ChannelMenus channelMenus(bool hasDevice, uint32_t channels, int64_t storedLeft, int64_t storedRight);

    explicit PreferencesModel(ApplicationSettings& settings);

    static const char* deviceKey(Side side);   // "audio.input.device" / "audio.output.device"
    static const char* channelKey(Side side, bool left);
    static const char* channelsNotification(Side side);

    std::optional<std::string> storedDevice(Side side) const;
    // Stores the identifier of the device chosen; an empty one is refused (false).
    bool selectDevice(Side side, const std::string& identifier);
    int64_t storedChannel(Side side, bool left) const;
    // Stores item `index` (0-based) of a menu of `count` channels as channel
    // index + 1 and posts the side's channels notification; refused outside the menu.
    bool selectChannel(Side side, bool left, int index, int count);

    bool playthrough() const;
    // Stores 1 or 0 and posts "audioPlaythroughDidChange".
    void setPlaythrough(bool on);
    bool scrollWaveform() const;
    void setScrollWaveform(bool on);
    bool newOnReopen() const;
    void setNewOnReopen(bool on);

    // The zoom menu: tag 0 fits the whole sound, the others are frames a pixel.
    static std::vector<int> zoomTags();
    static std::string zoomTitle(int tag);
    int defaultZoom() const;   // a stored tag that is not in the menu reads as 0
    bool setDefaultZoom(int tag);

    // The folder for temporary sample files: none for the default one.
    std::optional<std::string> scratchFolder() const;
    void setScratchFolderToDefault();
    // Refused (false, `error` set) unless the path names a folder that can be written.
    bool setScratchFolder(const std::string& path, std::string* error = nullptr);

    // Spectrograms: the transform lengths offered (256 .. 8192), the decibel range
    // the colours span and the frequency axis. Each setter refuses what the
    // settings would not hold (false) and posts "viewSettingsDidChange" otherwise.
    static std::vector<int> spectrogramWindowSizes();
    int spectrogramWindowSize() const;
    bool setSpectrogramWindowSize(int size);
    double spectrogramMinDecibels() const;
    double spectrogramMaxDecibels() const;
    bool setSpectrogramDecibelRange(double minDb, double maxDb);
    bool spectrogramLogFrequency() const;
    void setSpectrogramLogFrequency(bool log);

    // The five display colours, in the order the window shows them.
    static const std::vector<std::string>& colorKeys();
    static std::string colorTitle(const std::string& key);
    Rgba color(const std::string& key) const;
    bool setColor(const std::string& key, const Rgba& color);   // refused for another key
    // Removes the five colours (the built-in ones answer again) and posts "viewSettingsDidChange".
    void resetColors();

private:
    ApplicationSettings& mSettings;
};

} // namespace aurovel
