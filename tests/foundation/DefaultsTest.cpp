/*
 * Tests Defaults, a key-value settings store where user values sit above registered defaults and
 * typed reads convert between kinds. Every change rewrites a JSON file that holds only user
 * values. The tests cover reopening, the private folder, the absence of leftover files, and
 * recovery from bad or unreadable files. They also cover failed writes that keep the value in
 * memory, refusal of non-finite doubles, invalid UTF-8, concurrent setters, and how
 * configDirectory picks a folder from environment variables. readJson and folderEntries inspect
 * what reached the disk.
 */
#include "foundation/Defaults.h"
#include "foundation/Log.h"

#include "ScopedEnv.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace aurovel {
namespace {

using test::ScopedEnv;
using test::TempDir;

nlohmann::json readJson(const std::string& path)
{
    std::vector<uint8_t> bytes = test::readFileBytes(path);
    // Parsing with exceptions off yields a discarded value on bad input, so comparisons fail
    // rather than throwing.
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    // Names only, in directory order; callers compare a before and after listing or expect a
    // single entry.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(DefaultsTest, UserValueOverridesRegisteredDefaultUntilRemoved)
{
    TempDir dir;
    Defaults defaults(dir.file("settings.json"));
    EXPECT_FALSE(defaults.objectExists("view.grid.spacing"));
    defaults.registerInteger("view.grid.spacing", 8);
    EXPECT_TRUE(defaults.objectExists("view.grid.spacing"));
    EXPECT_EQ(defaults.integerForKey("view.grid.spacing"), 8);

    defaults.setInteger("view.grid.spacing", 16);
    EXPECT_EQ(defaults.integerForKey("view.grid.spacing"), 16);
    // Removing the user value uncovers the registered default rather than dropping the key.
    defaults.removeObjectForKey("view.grid.spacing");
    EXPECT_EQ(defaults.integerForKey("view.grid.spacing"), 8);
}

TEST(DefaultsTest, TypedReadsConvertOrGiveEmptyValues)
{
    // An empty path keeps everything in memory, which is enough for the conversion table.
    Defaults d("");
    d.registerBool("bool.true", true);
    d.registerBool("bool.false", false);
    d.registerInteger("int.seven", 7);
    d.registerInteger("int.zero", 0);
    d.registerInteger("int.negative", -3);
    d.registerDouble("double.half", 0.5);
    d.registerDouble("double.negative", -2.75);
    d.registerDouble("double.huge", 1e300);
    d.registerString("string.word", "hello");
    d.registerString("string.number", "12");
    d.registerStringArray("array.names", {"a", "b"});

    struct Case {
        const char* key;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Doubles become integers by truncation toward zero (0.5 to 0, -2.75 to -2), and 1e300
    // saturates to the int64 maximum. Any non-zero number reads as true. Strings are never parsed,
    // so "12" reads as 0 and false. Numbers and booleans format as strings. Arrays and missing
    // keys have no string, and stringForKey gives "" for them.
    const Case cases[] = {
        {"bool.true", true, 1, 1.0, "true"},
        {"bool.false", false, 0, 0.0, "false"},
        {"int.seven", true, 7, 7.0, "7"},
        {"int.zero", false, 0, 0.0, "0"},
        {"int.negative", true, -3, -3.0, "-3"},
        {"double.half", true, 0, 0.5, "0.5"},
        {"double.negative", true, -2, -2.75, "-2.75"},
        {"double.huge", true, std::numeric_limits<int64_t>::max(), 1e300, "1e+300"},
        {"string.word", false, 0, 0.0, "hello"},
        {"string.number", false, 0, 0.0, "12"},
        {"array.names", false, 0, 0.0, std::nullopt},
        {"missing.key", false, 0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.boolForKey(c.key), c.asBool);
        EXPECT_EQ(d.integerForKey(c.key), c.asInteger);
        EXPECT_EQ(d.doubleForKey(c.key), c.asDouble);
        EXPECT_EQ(d.optionalStringForKey(c.key), c.asString);
        EXPECT_EQ(d.stringForKey(c.key), c.asString.value_or(""));
    }
    // Only an array value gives an array; other kinds and missing keys give an empty one.
    EXPECT_EQ(d.stringArrayForKey("array.names"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(d.stringArrayForKey("string.word").empty());
    EXPECT_TRUE(d.stringArrayForKey("missing.key").empty());
}

TEST(DefaultsTest, ValuesSurviveReopeningAndRegisteredDefaultsAreNotSaved)
{
    TempDir dir;
    const std::string path = dir.file("settings.json");
    {
        Defaults d(path);
        d.registerDouble("filter.compressor.ratio", 4.0);
        d.setBool("view.showMarkers", true);
        // 2^40 does not fit in 32 bits, so this shows integers keep 64 bits through the file.
        d.setInteger("audio.bufferFrames", int64_t(1) << 40);
        d.setDouble("view.zoom", 0.125);
        // A non-ASCII UTF-8 string that must come back byte for byte.
        d.setString("audio.input.device", "Built-in \xC3\xA9");
        d.setStringArray("recent.files", {"/tmp/a.aiff", "/tmp/b.wav"});
    }
    nlohmann::json saved = readJson(path);
    ASSERT_TRUE(saved.is_object());
    // Registered defaults are never written, so the reopened store below does not know the
    // compressor ratio.
    EXPECT_FALSE(saved.contains("filter.compressor.ratio"));

    Defaults reopened(path);
    EXPECT_TRUE(reopened.boolForKey("view.showMarkers"));
    EXPECT_EQ(reopened.integerForKey("audio.bufferFrames"), int64_t(1) << 40);
    EXPECT_EQ(reopened.doubleForKey("view.zoom"), 0.125);
    EXPECT_EQ(reopened.stringForKey("audio.input.device"), "Built-in \xC3\xA9");
    EXPECT_EQ(reopened.stringArrayForKey("recent.files"), (std::vector<std::string>{"/tmp/a.aiff", "/tmp/b.wav"}));
    EXPECT_FALSE(reopened.objectExists("filter.compressor.ratio"));
}

TEST(DefaultsTest, SaveCreatesPrivateFolderAndLeavesNoTemporaryFiles)
{
    TempDir dir;
    const std::string folder = dir.file("config/aurovel");
    const std::string path = folder + "/settings.json";
    Defaults d(path);
    // Constructing a store writes nothing.
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is written before the first change";
    d.setString("a", "1");
    d.setString("b", "2");
    // A removal saves too, so the file ends up holding only b.
    d.removeObjectForKey("a");

    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder is created with mode 0700, accessible to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No other file remains beside settings.json.
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"settings.json"}));
    nlohmann::json saved = readJson(path);
    EXPECT_EQ(saved, nlohmann::json({{"b", "2"}}));
}

TEST(DefaultsTest, MalformedOrUnreadableFileIsLoggedAndIgnored)
{
    struct Case {
        const char* what;
        std::string content;
    };
    // Four kinds of bad content: cut off mid-object, valid JSON that is not an object, bytes that
    // are not JSON, and an empty file.
    const Case cases[] = {
        {"truncated", "{\"view.zoom\": 0.5, \"a\": "},
        {"not an object", "[1, 2, 3]"},
        {"binary", std::string("\x00\xFF\xFE{", 4)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("settings.json");
        test::writeFileBytes(path, std::vector<uint8_t>(c.content.begin(), c.content.end()));
        LogCapture log;
        Defaults d(path);
        // The log message names the file's path.
        EXPECT_TRUE(log.contains(path));
        d.registerDouble("view.zoom", 2.0);
        // Nothing from the bad file is kept, so the registered 2.0 shows rather than the truncated
        // file's 0.5.
        EXPECT_EQ(d.doubleForKey("view.zoom"), 2.0);
        // The next change replaces the bad file with a good one.
        d.setInteger("count", 3);
        // The saved file holds only count; the bad file's contents are gone.
        EXPECT_EQ(readJson(path), nlohmann::json({{"count", 3}}));
    }

    TempDir dir;
    // Reading a folder fails; the store logs it and starts empty.
    std::filesystem::create_directory(dir.file("settings.json"));   // a folder where the file should be
    LogCapture log;
    Defaults d(dir.file("settings.json"));
    EXPECT_TRUE(log.contains("settings.json"));
    EXPECT_FALSE(d.objectExists("anything"));
}

TEST(DefaultsTest, FailedWriteIsLoggedAndValueStillHoldsInMemory)
{
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> prepare;   // returns the settings path
        const char* logged;
    };
    // Each row blocks a different step. A non-empty folder at the settings path cannot be replaced
    // by the file, and a regular file where the folder belongs stops folder creation.
    const Case cases[] = {
        {"a non-empty folder in the way",
         [](const TempDir& dir) {
             std::filesystem::create_directories(dir.file("settings.json/keep"));
             return dir.file("settings.json");
         },
         "Could not write settings file"},
        {"a file where the folder should be",
         [](const TempDir& dir) {
             test::writeFileBytes(dir.file("plain"), {'x'});
             return dir.file("plain/settings.json");
         },
         "Could not create settings folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = c.prepare(dir);
        const std::vector<std::string> before = folderEntries(dir.path());
        LogCapture log;
        Defaults d(path);
        d.setInteger("a", 5);
        // The value holds in memory even though saving failed.
        EXPECT_EQ(d.integerForKey("a"), 5);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(folderEntries(dir.path()), before) << "no temporary file is left behind";
    }
}

TEST(DefaultsTest, NonFiniteDoublesAreRefused)
{
    TempDir dir;
    LogCapture log;
    Defaults d(dir.file("settings.json"));
    d.setDouble("view.zoom", 1.5);
    // Both non-finite values are ignored, and the earlier 1.5 stays.
    d.setDouble("view.zoom", std::nan(""));
    d.setDouble("view.zoom", std::numeric_limits<double>::infinity());
    // Registration refuses a non-finite value too, so the key never exists.
    d.registerDouble("view.other", -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.doubleForKey("view.zoom"), 1.5);
    EXPECT_FALSE(d.objectExists("view.other"));
    // The file keeps the last finite value.
    EXPECT_EQ(readJson(dir.file("settings.json")), nlohmann::json({{"view.zoom", 1.5}}));
    EXPECT_TRUE(log.contains("non-finite"));
}

TEST(DefaultsTest, InvalidUtf8IsSavedWithoutBreakingTheFile)
{
    TempDir dir;
    const std::string path = dir.file("settings.json");
    Defaults d(path);
    // This value holds an invalid UTF-8 byte; the next save must still produce a file the reopened
    // store can parse.
    d.setString("name", "bad \xFF byte");
    d.setInteger("after", 1);
    Defaults reopened(path);
    EXPECT_EQ(reopened.integerForKey("after"), 1);
    // Only the key's presence is checked, not that its bytes come back unchanged.
    EXPECT_TRUE(reopened.objectExists("name"));
}

TEST(DefaultsTest, EmptyPathKeepsNothingOnDisk)
{
    Defaults d("");
    d.setString("a", "b");
    EXPECT_EQ(d.stringForKey("a"), "b");
    EXPECT_EQ(d.filePath(), "");
}

TEST(DefaultsTest, ConcurrentChangesAreAllSaved)
{
    TempDir dir;
    const std::string path = dir.file("settings.json");
    {
        Defaults d(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Four threads write 20 distinct keys each, 80 in all, while reading a key another
            // thread may not have set yet.
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 20; ++i) {
                    d.setInteger("thread" + std::to_string(t) + ".value" + std::to_string(i), i);
                    (void)d.integerForKey("thread0.value0");
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    // Reopened after the first store is destroyed, so every key must have reached the file.
    Defaults reopened(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(reopened.integerForKey("thread" + std::to_string(t) + ".value" + std::to_string(i)), i);
    // Only settings.json remains after all the concurrent saves.
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
}

TEST(DefaultsTest, ConfigDirectoryResolution)
{
    struct Case {
        const char* override;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The rows fix the order. A non-empty AUROVEL_CONFIG_DIR is used as it stands, while an empty
    // one counts as unset. Otherwise an absolute XDG_CONFIG_HOME gets "/aurovel" appended. A
    // relative, empty or unset one falls back to HOME plus "/.config/aurovel".
    const Case cases[] = {
        {"/tmp/test-config", "/xdg", "/home/u", "/tmp/test-config"},
        {"", "/xdg", "/home/u", "/xdg/aurovel"},
        {nullptr, "/xdg", "/home/u", "/xdg/aurovel"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.config/aurovel"},
        {nullptr, "", "/home/u", "/home/u/.config/aurovel"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/aurovel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv override("AUROVEL_CONFIG_DIR", c.override);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Defaults::configDirectory(), c.expected);
    }
}

} // namespace
} // namespace aurovel
