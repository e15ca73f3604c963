/*
 * Checks the rules the document uses to pick a save type and path. saveNeedsName() decides whether
 * Save must ask for a name. saveAs() takes the type from the path's extension, falling back to the
 * chosen filter. refusal() builds the alert texts for types that cannot be written. filters() and
 * initialFilter() set up the save panel. All the cases call these static functions with plain
 * strings, so no file is touched.
 */
#include <gtest/gtest.h>

#include "document/SaveChoice.h"

using namespace aurovel;

TEST(SaveChoice, SaveAsksForANameUnlessTheTypeCanBeWritten)
{
    struct Case {
        const char* fileName;
        const char* type;
        bool needsName;
    };
    // A document with no file name always needs a name. So does one whose current type is WavPack,
    // QuickTime, Sun, System 7 or empty, even when it has a path.
    const Case cases[] = {
        {"", "AIFF Audio", true},
        {"/a/take.aif", "AIFF Audio", false},
        {"/a/take.aifc", "AIFF-C Audio", false},
        {"/a/take.wav", "Wave Audio", false},
        {"/a/take.sd2", "Sound Designer II", false},
        {"/a/take.mp3", "MP3 Audio", false},
        {"/a/take.m4a", "MPEG-4 AAC Audio", false},
        {"/a/take.flac", "FLAC Audio", false},
        {"/a/take.wv", "WavPack Audio", true},
        {"/a/take.mov", "QuickTime Movie", true},
        {"/a/take.au", "Sun Audio", true},
        {"/a/take.sfil", "System 7 Sound", true},
        {"/a/take", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveChoice::saveNeedsName(c.fileName, c.type), c.needsName) << c.fileName << " " << c.type;
    }
}

TEST(SaveChoice, SaveAsTakesTheTypeFromTheExtensionOrTheFilter)
{
    struct Case {
        const char* path;
        const char* filter;
        const char* type;      // empty: refused
        const char* written;   // the path written, or the alert title when refused
    };
    // The extension wins over the filter, in any letter case. A path without an extension takes
    // the filter's type and gets its extension added. An empty or unwritable filter, such as
    // WavPack, falls back to AIFF. The dot in "/a.d" is part of a folder name, not an extension.
    // An unknown extension like ".foo" keeps the path and takes the filter's type. Refused cases
    // have an empty type.
    const Case cases[] = {
        {"/a/take.wav", "AIFF Audio", "Wave Audio", "/a/take.wav"},
        {"/a/take.WAV", "AIFF Audio", "Wave Audio", "/a/take.WAV"},
        {"/a/take.aifc", "Wave Audio", "AIFF-C Audio", "/a/take.aifc"},
        {"/a/take.txt", "Wave Audio", "Tab-delimited Text", "/a/take.txt"},
        {"/a/take", "Wave Audio", "Wave Audio", "/a/take.wav"},
        {"/a/take", "Sound Designer II", "Sound Designer II", "/a/take.sd2"},
        {"/a/take", "", "AIFF Audio", "/a/take.aif"},
        {"/a/take", "MP3 Audio", "MP3 Audio", "/a/take.mp3"},
        {"/a/take", "WavPack Audio", "AIFF Audio", "/a/take.aif"},
        {"/a.d/take", "Wave Audio", "Wave Audio", "/a.d/take.wav"},
        {"/a/take.foo", "Wave Audio", "Wave Audio", "/a/take.foo"},
        {"/a/take.mp3", "Wave Audio", "MP3 Audio", "/a/take.mp3"},
        {"/a/take.m4a", "AIFF Audio", "MPEG-4 AAC Audio", "/a/take.m4a"},
        {"/a/take.flac", "AIFF Audio", "FLAC Audio", "/a/take.flac"},
        {"/a/take.ogg", "AIFF Audio", "Ogg Vorbis Audio", "/a/take.ogg"},
        {"/a/take.opus", "AIFF Audio", "Opus Audio", "/a/take.opus"},
        {"/a/take.mov", "AIFF Audio", "", "MPEG-4 AAC Encoding Not Supported"},
        {"/a/take.au", "AIFF Audio", "", "MPEG-4 AAC Encoding Not Supported"},
        {"/a/take.wv", "AIFF Audio", "", "WavPack Encoding Not Supported"},
    };
    for (const Case& c : cases) {
        const SaveAsChoice choice = SaveChoice::saveAs(c.path, c.filter);
        EXPECT_EQ(choice.type, c.type) << c.path;
        // When saveAs() refuses, the test compares the alert title instead of the path.
        EXPECT_EQ(choice.refused() ? choice.alertTitle : choice.path, c.written) << c.path;
    }
}

TEST(SaveChoice, RefusalsGiveTheAlertTexts)
{
    // refusal() names the format in the message. "Sun Audio" gets the MPEG-4 AAC text, matching
    // the title saveAs() gives for ".au".
    EXPECT_EQ(SaveChoice::refusal("MP3 Audio").alertMessage,
              "This version of Aurovel does not support saving in MP3 format.");
    EXPECT_EQ(SaveChoice::refusal("Sun Audio").alertMessage,
              "This version of Aurovel does not support saving in MPEG-4 AAC format.");
    EXPECT_TRUE(SaveChoice::refusal("MP3 Audio").refused());
}

TEST(SaveChoice, FiltersOfferOnlyWritableTypes)
{
    std::vector<std::string> types;
    for (const SaveFilter& filter : SaveChoice::filters()) types.push_back(filter.type);
    // The filters come in this order, and only these types are offered.
    EXPECT_EQ(types, (std::vector<std::string>{"AIFF Audio", "AIFF-C Audio", "Sound Designer II", "Wave Audio",
                                                "MPEG-4 AAC Audio", "FLAC Audio", "Ogg Vorbis Audio", "Opus Audio",
                                                "MP3 Audio", "Tab-delimited Text"}));
    EXPECT_EQ(SaveChoice::filters()[0].patterns, (std::vector<std::string>{"*.aif", "*.aiff"}));
    // A type with no filter, like "Sun Audio", starts the panel on AIFF. A writable type starts on
    // its own filter.
    EXPECT_EQ(SaveChoice::initialFilter("Sun Audio"), "AIFF Audio");
    EXPECT_EQ(SaveChoice::initialFilter("MP3 Audio"), "MP3 Audio");
    EXPECT_EQ(SaveChoice::initialFilter("Wave Audio"), "Wave Audio");
}
