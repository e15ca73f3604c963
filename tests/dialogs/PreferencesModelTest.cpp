/*
 * Tests PreferencesModel in two parts. Its static builders turn device, source and channel lists
 * into menus with titles and a selected index. Its instance setters write through
 * ApplicationSettings into a Defaults store, refuse out-of-range input without storing and post
 * the matching notification. Two helpers support the checks: one flattens a menu to its titles,
 * and the other counts posts of one notification name during an action.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dialogs/PreferencesModel.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;
using namespace aurovel::test;

using Model = PreferencesModel;

namespace {

// Returns the titles in menu order, so whole menus compare with a single EXPECT_EQ.
std::vector<std::string> titles(const Model::DeviceMenu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items) out.push_back(item.title);
    return out;
}

// Counts posts of name from any sender, because the sender is nullptr, while action runs. The
// observer's key is a local address, and it is removed before returning, because the callback
// captures posts by reference.
int count(const char* name, const std::function<void()>& action)
{
    int posts = 0;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, name, nullptr, [&](const Notification&) { ++posts; });
    action();
    NotificationCenter::defaultCenter().removeObserver(&observer);
    return posts;
}

} // namespace

// Entries lacking a name or an identifier, or having either one empty, are left out. Selected is
// an index into the shown items, so "c" is at 1, past the dropped "b". A current device that was
// dropped, or none at all, gives -1. An empty menu is disabled.
TEST(PreferencesModel, DeviceMenusKeepTheIdentifierOfEachItem)
{
    const std::vector<Model::DeviceEntry> devices = {
        {"a", "Built-in"}, {"b", std::nullopt}, {"c", "USB"}, {std::nullopt, "Ghost"}, {"d", ""}, {"", "Blank"}};
    const struct {
        std::vector<Model::DeviceEntry> devices;
        std::optional<std::string> current;
        std::vector<std::string> titles;
        int selected;
        const char* identifierOfSelected;
    } cases[] = {
        {devices, "c", {"Built-in", "USB"}, 1, "c"},   // the nameless one does not shift "USB"
        {devices, "a", {"Built-in", "USB"}, 0, "a"},
        {devices, "b", {"Built-in", "USB"}, -1, ""},
        {devices, std::nullopt, {"Built-in", "USB"}, -1, ""},
        {{}, "a", {}, -1, ""},
    };
    for (const auto& c : cases) {
        const auto menu = Model::deviceMenu(c.devices, c.current);
        EXPECT_EQ(titles(menu), c.titles);
        EXPECT_EQ(menu.enabled(), !c.titles.empty());
        EXPECT_EQ(menu.selected, c.selected);
        // The index is checked for being non-negative first, because -1 would index past the
        // vector after the size_t cast.
        if (menu.selected >= 0) EXPECT_EQ(menu.items[static_cast<size_t>(menu.selected)].identifier, c.identifierOfSelected);
    }
}

// A source without a name is titled "Source " and its number, here 9. Selection is by source
// number, so 9 is at index 1.
TEST(PreferencesModel, SourceMenus)
{
    const auto menu = Model::sourceMenu({{7, "Line"}, {9, std::nullopt}}, 9);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].title, "Line");
    EXPECT_EQ(menu.items[1].title, "Source 9");
    EXPECT_EQ(menu.selected, 1);
    EXPECT_FALSE(Model::sourceMenu({}, 0).enabled());
}

// Stored channels count from 1, and shown indices count from 0. With no device or no channels, the
// count is 0 and both indices are -1. Stored values outside 1..count show as the first two
// channels, and with a single channel both show channel 1. So 9 and -4 on 8 channels give 0 and 1,
// and 5 and 6 give 4 and 5.
TEST(PreferencesModel, ChannelMenusCorrectWhatTheyShowOnly)
{
    const struct {
        bool hasDevice;
        uint32_t channels;
        int64_t left, right;
        int count, leftIndex, rightIndex;
    } cases[] = {
        {false, 2, 1, 2, 0, -1, -1},
        {true, 0, 1, 2, 0, -1, -1},
        {true, 2, 1, 2, 2, 0, 1},
        {true, 1, 1, 2, 1, 0, 0},       // one channel, stored right 2: right shows 1
        {true, 8, 0, 0, 8, 0, 1},       // stored 0: shown as 1 and 2
        {true, 8, 9, -4, 8, 0, 1},
        {true, 8, 5, 6, 8, 4, 5},
    };
    for (const auto& c : cases) {
        const auto menus = Model::channelMenus(c.hasDevice, c.channels, c.left, c.right);
        EXPECT_EQ(menus.count, c.count);
        EXPECT_EQ(menus.leftIndex, c.leftIndex);
        EXPECT_EQ(menus.rightIndex, c.rightIndex);
    }
    Defaults store("");
    ApplicationSettings settings(store);
    Model model(settings);
    store.setInteger("audio.input.channel.left", 0);
    // storedChannel returns the raw stored 0, so the correction in channelMenus affects only the
    // display.
    EXPECT_EQ(model.storedChannel(Model::kInput, true), 0) << "a corrected channel is not stored back";
}

TEST(PreferencesModel, SettingsWithTheirKeysAndRanges)
{
    Defaults store("");
    ApplicationSettings settings(store);
    Model model(settings);

    // An empty device identifier is refused, and a non-empty one is written under the side's
    // device key.
    EXPECT_FALSE(model.selectDevice(Model::kOutput, ""));
    EXPECT_TRUE(model.selectDevice(Model::kOutput, "sink-2"));
    EXPECT_EQ(store.stringForKey("audio.output.device"), "sink-2");
    EXPECT_TRUE(model.selectDevice(Model::kInput, "source-1"));
    EXPECT_EQ(store.stringForKey("audio.input.device"), "source-1");

    const struct {
        Model::Side side;
        bool left;
        int index, count;
        bool stored;
        const char* key;
        const char* notification;
    } channels[] = {
        {Model::kInput, true, 1, 2, true, "audio.input.channel.left", "audioInputChannelsDidChange"},
        {Model::kInput, false, 0, 2, true, "audio.input.channel.right", "audioInputChannelsDidChange"},
        {Model::kOutput, true, 3, 4, true, "audio.output.channel.left", "audioOutputChannelsDidChange"},
        {Model::kOutput, false, 4, 4, false, "audio.output.channel.right", "audioOutputChannelsDidChange"},
        {Model::kOutput, false, -1, 4, false, "audio.output.channel.right", "audioOutputChannelsDidChange"},
    };
    // An index is stored as index + 1 only when it is in 0 .. count - 1, with one side-specific
    // post. The two refused cases target a key nothing has written, so objectExists proves they
    // stored nothing.
    for (const auto& c : channels) {
        const int posts = count(c.notification, [&] { EXPECT_EQ(model.selectChannel(c.side, c.left, c.index, c.count), c.stored); });
        EXPECT_EQ(posts, c.stored ? 1 : 0);
        if (c.stored) EXPECT_EQ(store.integerForKey(c.key), c.index + 1);
        else EXPECT_FALSE(store.objectExists(c.key));
    }

    // Booleans are stored as integers 1 or 0. Playthrough alone of these three posts a
    // notification in this test, and scrollWaveform and newOnReopen default to true.
    EXPECT_EQ(count("audioPlaythroughDidChange", [&] { model.setPlaythrough(true); }), 1);
    EXPECT_EQ(store.integerForKey("audio.playthrough.software"), 1);
    EXPECT_TRUE(model.playthrough());
    EXPECT_TRUE(model.scrollWaveform());
    model.setScrollWaveform(false);
    EXPECT_EQ(store.integerForKey("edit.scrollWaveform"), 0);
    EXPECT_TRUE(model.newOnReopen());
    model.setNewOnReopen(false);
    EXPECT_EQ(store.integerForKey("newOnReopen"), 0);

    EXPECT_EQ(model.defaultZoom(), 0);
    // The zoom tags 0, 1, 1024 and 65536 are accepted, while -1, 3 and 1 << 30 are refused. A
    // stored tag the menu lacks, such as 5, reads as 0.
    for (int tag : {0, 1, 1024, 65536}) {
        EXPECT_TRUE(model.setDefaultZoom(tag)) << tag;
        EXPECT_EQ(model.defaultZoom(), tag);
        EXPECT_EQ(store.integerForKey("defaultZoom"), tag);
    }
    for (int tag : {-1, 3, 1 << 30}) EXPECT_FALSE(model.setDefaultZoom(tag)) << tag;
    store.setInteger("defaultZoom", 5);
    EXPECT_EQ(model.defaultZoom(), 0) << "a tag outside the menu";
}

// The scratch folder is unset at first. A path that does not exist is refused with a message, an
// empty path is refused, and an existing folder is accepted. Resetting to the default removes the
// key, and an empty stored string reads as unset.
TEST(PreferencesModel, ScratchFolderAndColours)
{
    Defaults store("");
    ApplicationSettings settings(store);
    Model model(settings);
    TempDir dir;
    EXPECT_FALSE(model.scratchFolder());
    std::string error;
    EXPECT_FALSE(model.setScratchFolder(dir.file("missing"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(model.setScratchFolder(""));
    EXPECT_FALSE(model.scratchFolder());
    EXPECT_TRUE(model.setScratchFolder(dir.path()));
    EXPECT_EQ(model.scratchFolder().value_or(""), dir.path());
    model.setScratchFolderToDefault();
    EXPECT_FALSE(store.objectExists("tempDirectory"));
    store.setString("tempDirectory", "");
    EXPECT_FALSE(model.scratchFolder()) << "empty means the default folder";

    // Each of the five colour keys has a title, and each set posts one viewSettingsDidChange. An
    // unknown key is refused, and resetColors posts once and restores every built-in colour.
    ASSERT_EQ(Model::colorKeys().size(), 5u);
    const Rgba green{0, 200, 0, 255};
    for (const auto& key : Model::colorKeys()) {
        EXPECT_FALSE(Model::colorTitle(key).empty());
        EXPECT_EQ(count("viewSettingsDidChange", [&] { EXPECT_TRUE(model.setColor(key, green)); }), 1);
        EXPECT_EQ(model.color(key), green);
    }
    EXPECT_FALSE(model.setColor("color.other", green));
    EXPECT_EQ(count("viewSettingsDidChange", [&] { model.resetColors(); }), 1);
    for (const auto& key : Model::colorKeys()) EXPECT_EQ(model.color(key), ApplicationSettings::builtInColor(key));
}
