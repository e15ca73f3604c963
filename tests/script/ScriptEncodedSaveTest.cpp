// The save function's encoder options: they reach the file, and a bad one fails
// the call with its name, writing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"

using namespace aurovel::test;

TEST(ScriptEncodedSave, OptionsReachTheFileOrFailNamingTheOption)
{
    // The successful cases read the written file back with ffprobe, so the whole test is skipped
    // when ffprobe cannot be run.
    if (!toolAvailable("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
    TempDir dir;
    struct Case {
        const char* file;
        const char* options;
        const char* error;      // part of the message, or empty when the save succeeds
        const char* entries;    // ffprobe -show_entries
        const char* expected;   // what ffprobe prints
    } const cases[] = {
        {"a.flac", "{Bits = 24, Level = 8}", "", "stream=bits_per_raw_sample", "24"},
        {"b.mp3", "{Bitrate = '128k'}", "", "stream=bit_rate", "128000"},
        {"c.mp3", "{Mode = 'cbr', Bitrate = 96000}", "", "stream=bit_rate", "96000"},
        {"d.opus", "{Bitrate = '64k'}", "", "stream=sample_rate", "48000"},
        {"e.flac", "{Level = 9}", "Level: level 9 is out of range", "", ""},
        {"f.mp3", "{Quality = 42}", "Quality: quality 42 is out of range", "", ""},
        {"g.wav", "{Quality = 3}", "Quality: quality applies to", "", ""},
        {"h.ogg", "{Bits = 16}", "unknown option \"bits\"", "", ""},
    };
    // Each case writes and runs its own script, so a failure in one case leaves the files of the
    // others alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        const std::string script = dir.file("save.lua");
        // The script wraps the save in pcall and prints what pcall returns. A save that works
        // prints "true", a tab and the returned path. A refused one prints "false", a tab and the
        // message. The script itself therefore ends normally either way.
        std::ofstream(script) << "local doc = aurovel.new{Tracks = 2, Rate = 44100, Bits = 16}\n"
                                 "doc:selection():insertTone{Duration = 1, Frequency = 1000}\n"
                                 "print(pcall(function() return doc:save('"
                              << path << "', " << c.options << ") end))\n";
        std::string output;
        // The exit status is 0 even for the failing cases, because pcall catches the error inside
        // the script. stderr is merged into the captured output.
        ASSERT_EQ(runCommand(shellQuote(AUROVEL_CLI_PATH) + " run " + shellQuote(script) + " 2>&1", &output), 0) << output;
        // An empty `error` text marks a case that must succeed.
        if (*c.error) {
            EXPECT_NE(output.find(std::string("false\t")), std::string::npos) << output;
            EXPECT_NE(output.find(c.error), std::string::npos) << output;
            // A refused option must not leave a partly written file behind.
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        // The only output expected is pcall's true and the path that save returned.
        EXPECT_EQ(output, "true\t" + path + "\n");
        std::string probed;
        // noprint_wrappers and nokey make ffprobe print the bare value on its own line, for
        // example "24\n" for a.flac. ffprobe's stderr is dropped.
        runCommand("ffprobe -v error -show_entries " + std::string(c.entries) +
                       " -of default=noprint_wrappers=1:nokey=1 " + shellQuote(path) + " 2>/dev/null",
                   &probed);
        EXPECT_EQ(probed, std::string(c.expected) + "\n");
    }
}
