/*
 * Turns the hardware's device, source and channel lists into menu contents, and reads and writes
 * each preference through the one ApplicationSettings it holds. The static helpers build menus
 * from plain lists and map a side to its store key and notification name. Setters check a value
 * before storing it. Channel and playthrough changes and colour resets post their notification
 * only after the store is written, so a listener reading the setting sees the new value.
 */
#include "dialogs/PreferencesModel.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "settings/SpectrogramSettings.h"
#include "view/SoundControllerLogic.h"

namespace aurovel {

PreferencesModel::DeviceMenu PreferencesModel::deviceMenu(const std::vector<DeviceEntry>& devices,
                                                          const std::optional<std::string>& current)
{
    DeviceMenu menu;
    for (const DeviceEntry& device : devices) {
        // A device without a name or an identifier cannot be shown or stored.
        if (!device.name || device.name->empty() || !device.identifier || device.identifier->empty()) continue;
        // `selected` indexes the items, not the devices, so skipped entries do not shift it; with
        // duplicate identifiers the last match wins.
        if (current && *device.identifier == *current) menu.selected = static_cast<int>(menu.items.size());
        menu.items.push_back({*device.identifier, *device.name});
    }
    return menu;
}

PreferencesModel::SourceMenu PreferencesModel::sourceMenu(const std::vector<SourceEntry>& sources, uint32_t current)
{
    SourceMenu menu;
    for (const SourceEntry& source : sources) {
        // The first matching source wins; an unnamed source 7 is titled "Source 7".
        if (source.source == current && menu.selected < 0) menu.selected = static_cast<int>(menu.items.size());
        menu.items.push_back({source.source, source.name ? *source.name : "Source " + std::to_string(source.source)});
    }
    return menu;
}

PreferencesModel::ChannelMenus PreferencesModel::channelMenus(bool hasDevice, uint32_t channels, int64_t storedLeft,
                                                              int64_t storedRight)
{
    ChannelMenus menus;
    if (!hasDevice || channels == 0) return menus;
    // The count is capped at 1024. Example: 2 channels, stored left 0 and right 5 give left 1 and
    // right 2, both as shown values only.
    const int64_t n = std::min<int64_t>(channels, 1024);
    int64_t left = storedLeft < 1 || storedLeft > n ? 1 : storedLeft;
    int64_t right = storedRight < 1 || storedRight > n ? 2 : storedRight;
    // With one channel the right default of 2 would fall outside the menu.
    if (n < 2) right = 1;
    menus.count = static_cast<int>(n);
    // Menu indices are 0-based; stored channels are 1-based.
    menus.leftIndex = static_cast<int>(left - 1);
    menus.rightIndex = static_cast<int>(right - 1);
    return menus;
}

PreferencesModel::PreferencesModel(ApplicationSettings& settings) : mSettings(settings) {}

const char* PreferencesModel::deviceKey(Side side)
{
    // Any side other than kInput maps to the output key.
    return side == kInput ? "audio.input.device" : "audio.output.device";
}

const char* PreferencesModel::channelKey(Side side, bool left)
{
    if (side == kInput) return left ? "audio.input.channel.left" : "audio.input.channel.right";
    return left ? "audio.output.channel.left" : "audio.output.channel.right";
}

const char* PreferencesModel::channelsNotification(Side side)
{
    return side == kInput ? "audioInputChannelsDidChange" : "audioOutputChannelsDidChange";
}

std::optional<std::string> PreferencesModel::storedDevice(Side side) const
{
    return mSettings.store().optionalStringForKey(deviceKey(side));
}

bool PreferencesModel::selectDevice(Side side, const std::string& identifier)
{
    if (identifier.empty()) return false;
    mSettings.store().setString(deviceKey(side), identifier);
    return true;
}

int64_t PreferencesModel::storedChannel(Side side, bool left) const
{
    return mSettings.store().integerForKey(channelKey(side, left));
}

bool PreferencesModel::selectChannel(Side side, bool left, int index, int count)
{
    if (index < 0 || index >= count) return false;
    // Stored as index + 1, the 1-based number channelMenus reads back.
    mSettings.store().setInteger(channelKey(side, left), index + 1);
    NotificationCenter::defaultCenter().post(channelsNotification(side), this);
    return true;
}

bool PreferencesModel::playthrough() const
{
    return mSettings.flag("audio.playthrough.software");
}

void PreferencesModel::setPlaythrough(bool on)
{
    // Booleans are stored as 1 or 0 and read back with flag.
    mSettings.store().setInteger("audio.playthrough.software", on ? 1 : 0);
    NotificationCenter::defaultCenter().post("audioPlaythroughDidChange", this);
}

bool PreferencesModel::scrollWaveform() const
{
    return mSettings.flag("edit.scrollWaveform");
}

void PreferencesModel::setScrollWaveform(bool on)
{
    // No notification is posted for this setting or for newOnReopen.
    mSettings.store().setInteger("edit.scrollWaveform", on ? 1 : 0);
}

bool PreferencesModel::newOnReopen() const
{
    return mSettings.flag("newOnReopen");
}

void PreferencesModel::setNewOnReopen(bool on)
{
    mSettings.store().setInteger("newOnReopen", on ? 1 : 0);
}

std::vector<int> PreferencesModel::zoomTags()
{
    // Tag 0 ("Fit in Window") comes first, then the controller's zoom tags in their order.
    std::vector<int> tags = {0};
    for (int tag : SoundControllerLogic::zoomToTags()) tags.push_back(tag);
    return tags;
}

std::string PreferencesModel::zoomTitle(int tag)
{
    if (tag == 0) return "Fit in Window";
    if (tag == 1) return "1 Frame per Pixel";
    return std::to_string(tag) + " Frames per Pixel";
}

int PreferencesModel::defaultZoom() const
{
    const int64_t stored = mSettings.store().integerForKey("defaultZoom");
    // A stored value that matches no offered tag reads as 0.
    for (int tag : zoomTags())
        if (tag == stored) return tag;
    return 0;
}

bool PreferencesModel::setDefaultZoom(int tag)
{
    const auto tags = zoomTags();
    // Only tags the menu offers are stored.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
    mSettings.store().setInteger("defaultZoom", tag);
    return true;
}

std::vector<int> PreferencesModel::spectrogramWindowSizes()
{
    std::vector<int> sizes;
    // Each size is twice the one before, from kMinWindowSize up to and including kMaxWindowSize.
    for (int n = SpectrogramSettings::kMinWindowSize; n <= SpectrogramSettings::kMaxWindowSize; n *= 2)
        sizes.push_back(n);
    return sizes;
}

int PreferencesModel::spectrogramWindowSize() const
{
    // Each call builds a SpectrogramSettings over the store; range checks and answers are that
    // class's, passed through unchanged.
    return SpectrogramSettings(mSettings.store()).windowSize();
}

bool PreferencesModel::setSpectrogramWindowSize(int size)
{
    return SpectrogramSettings(mSettings.store()).setWindowSize(size);
}

double PreferencesModel::spectrogramMinDecibels() const
{
    return SpectrogramSettings(mSettings.store()).minDecibels();
}

double PreferencesModel::spectrogramMaxDecibels() const
{
    return SpectrogramSettings(mSettings.store()).maxDecibels();
}

bool PreferencesModel::setSpectrogramDecibelRange(double minDb, double maxDb)
{
    return SpectrogramSettings(mSettings.store()).setDecibelRange(minDb, maxDb);
}

bool PreferencesModel::spectrogramLogFrequency() const
{
    return SpectrogramSettings(mSettings.store()).logFrequency();
}

void PreferencesModel::setSpectrogramLogFrequency(bool log)
{
    SpectrogramSettings(mSettings.store()).setLogFrequency(log);
}

std::optional<std::string> PreferencesModel::scratchFolder() const
{
    // An empty stored string counts as the default folder.
    std::string folder = mSettings.store().stringForKey("tempDirectory");
    if (folder.empty()) return std::nullopt;
    return folder;
}

void PreferencesModel::setScratchFolderToDefault()
{
    // Removing the key returns to the default folder.
    mSettings.store().removeObjectForKey("tempDirectory");
}

bool PreferencesModel::setScratchFolder(const std::string& path, std::string* error)
{
    std::error_code ec;
    // The error_code overload makes a filesystem error read as "not a folder" instead of throwing.
    if (path.empty() || !std::filesystem::is_directory(path, ec)) {
        if (error) *error = "The folder does not exist.";
        return false;
    }
    // Write and search permission are both needed to create files inside the folder.
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        if (error) *error = "The folder cannot be written.";
        return false;
    }
    // The path is stored exactly as given.
    mSettings.store().setString("tempDirectory", path);
    return true;
}

const std::vector<std::string>& PreferencesModel::colorKeys()
{
    // Their order is the order the window lists them in.
    static const std::vector<std::string> keys = {"color.background", "color.waveform", "color.viewBox",
                                                  "color.marker", "color.grid"};
    return keys;
}

std::string PreferencesModel::colorTitle(const std::string& key)
{
    if (key == "color.background") return "Background";
    if (key == "color.waveform") return "Waveform";
    if (key == "color.viewBox") return "View box";
    if (key == "color.marker") return "Markers";
    if (key == "color.grid") return "Grid";
    // An unknown key has an empty title.
    return {};
}

Rgba PreferencesModel::color(const std::string& key) const
{
    return mSettings.color(key);
}

bool PreferencesModel::setColor(const std::string& key, const Rgba& color)
{
    const auto& keys = colorKeys();
    // Keys other than the five are refused.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
    mSettings.setColor(key, color);
    return true;
}

void PreferencesModel::resetColors()
{
    // With the keys removed, the built-in colours answer again; the notification has no sender.
    for (const std::string& key : colorKeys()) mSettings.store().removeObjectForKey(key);
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", nullptr);
}

} // namespace aurovel
