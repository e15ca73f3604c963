// The document's tags written into WAVE (LIST/INFO), AIFF and AIFF-C (NAME, AUTH,
// ANNO), as ffprobe and our own readers see them, and kept by a convert.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "file/Metadata.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// The container's tags as ffprobe reports them, keys in lower case.
std::map<std::string, std::string> ffprobeTags(const std::string& path)
{
    // `-show_entries format_tags` with noprint_wrappers prints lines like "TAG:TITLE=Night Song".
    // If ffprobe fails, the map comes back empty.
    std::string out;
    std::map<std::string, std::string> tags;
    if (runCommand("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " + shellQuote(path) +
                       " 2>/dev/null",
                   &out) != 0)
        return tags;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a prefix test: lines without "TAG:" are skipped.
        if (line.rfind("TAG:", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The key is the text between "TAG:" and the first '=', so a value may itself contain '='.
        // For example, "TAG:TITLE=a=b" gives title → "a=b".
        std::string key = line.substr(4, eq - 4);
        // Keys are lowercased, so "TITLE" and "title" from different containers compare alike.
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

Tags documentTags(const std::string& path)
{
    SoundDocument document;
    std::string error;
    // Uses EXPECT rather than ASSERT so the function can still return a value. A failed read
    // yields the tags of an unread document.
    EXPECT_TRUE(document.readFromFile(path, "", &error)) << error;
    return tagsOfMetadata(document.metadata());
}

// A title with non-ASCII letters, an ampersand and parentheses checks that text encoding and
// escaping survive each writer.
const Tags kAllTags = {{"title", "Über den Fluß"}, {"artist", "Ann & Bo"}, {"album", "Songs"},
                       {"date", "2024-05-01"},     {"comment", "take 3 (odd)"}, {"track", "7"}};

} // namespace

// Each writer gets the same six tags. Each case lists the subset its format keeps as our reader
// sees it, and how ffprobe names them.
TEST(TagsInterop, WritersStoreTheTagsTheirFormatHolds)
{
    struct Case {
        const char* type;
        const char* file;
        Tags ours;                                   // read back by our reader
        std::map<std::string, std::string> probe;   // as ffprobe names them
    };
    // AIFF and AIFF-C keep only title, artist and comment. ffprobe reports the artist as "author".
    const Tags aiffTags = {{"title", "Über den Fluß"}, {"artist", "Ann & Bo"}, {"comment", "take 3 (odd)"}};
    const std::map<std::string, std::string> aiffProbe = {
        {"title", "Über den Fluß"}, {"author", "Ann & Bo"}, {"comment", "take 3 (odd)"}};
    const Case cases[] = {
        {"Wave Audio", "t.wav", kAllTags,
         {{"title", "Über den Fluß"}, {"artist", "Ann & Bo"}, {"album", "Songs"}, {"date", "2024-05-01"},
          {"comment", "take 3 (odd)"}, {"track", "7"}}},
        {"AIFF Audio", "t.aiff", aiffTags, aiffProbe},
        {"AIFF-C Audio", "t.aifc", aiffTags, aiffProbe},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto document = documentWithTracks({{0.5f, -0.25f, 0.125f}, {0.0f, 1.0f, -1.0f}}, 8000.0);
        MetadataPtr metadata = metadataWithTags(nullptr, kAllTags);
        // The compression type key is set to "NONE" for every case; the AIFF-C writer reads it, so
        // that file is written uncompressed.
        metadata = metadataWith(metadata, AifcFile::kCompressionTypeKey, std::string("NONE"));
        document->setMetadata(metadata);
        const std::string path = dir.file(c.file);
        std::string error;
        ASSERT_TRUE(document->writeToFile(path, c.type, &error)) << error;
        EXPECT_EQ(documentTags(path), c.ours);
        // ffprobe is optional. Only the keys the case lists are checked, and a missing key reads
        // as an empty string through operator[].
        if (toolAvailable("ffprobe")) {
            auto probed = ffprobeTags(path);
            for (const auto& [key, value] : c.probe) EXPECT_EQ(probed[key], value) << key;
        }
        // The samples are where they were (the tags sit before them).
        SoundDocument reread;
        ASSERT_TRUE(reread.readFromFile(path, "", &error)) << error;
        // Track 1 must come back unchanged, which shows the tag chunks did not displace the sample
        // data.
        EXPECT_EQ(trackSamples(reread, 1), (Samples{0.0f, 1.0f, -1.0f}));
    }
}

// Runs the program's convert command through a chain of files, starting from a FLAC file ffmpeg
// tagged. Each output must carry exactly the tags its format keeps.
TEST(TagsInterop, ConvertKeepsTheTags)
{
    if (!toolAvailable("ffmpeg") || !toolAvailable("sox")) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    const std::string source = dir.file("source.wav");
    ASSERT_EQ(runCommand("sox -r 8000 -c 1 -n -b 16 " + shellQuote(source) + " synth 800s sine 440 2>/dev/null"), 0);
    const std::string flac = dir.file("in.flac");
    // ffmpeg copies the 800-frame sine into FLAC and adds six tags. Quoting keeps the values with
    // spaces whole.
    ASSERT_EQ(runCommand("ffmpeg -v error -i " + shellQuote(source) +
                         " -metadata title='Night Song' -metadata artist=Ann -metadata album=Songs -metadata date=2024"
                         " -metadata comment='first take' -metadata track=3 " + shellQuote(flac) + " 2>/dev/null"),
              0);
    const Tags all = {{"title", "Night Song"}, {"artist", "Ann"},        {"album", "Songs"},
                      {"date", "2024"},       {"comment", "first take"}, {"track", "3"}};
    // b.aiff keeps only three tags, so c.wav converted from it also has only those three: tags
    // dropped by AIFF do not come back.
    const Tags aiff = {{"title", "Night Song"}, {"artist", "Ann"}, {"comment", "first take"}};
    struct Case {
        const char* from;
        const char* to;
        Tags expected;
    };
    // Run in order: each starts from a file an earlier one wrote.
    const Case cases[] = {
        {"in.flac", "a.wav", all},
        {"a.wav", "b.aiff", aiff},
        {"b.aiff", "c.wav", aiff},
        {"a.wav", "d.aifc", aiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // Only .aifc targets get --compression NONE.
        const std::string args = "convert " + shellQuote(dir.file(c.from)) + " " + shellQuote(dir.file(c.to)) +
                                 (std::string(c.to).ends_with(".aifc") ? " --compression NONE" : "");
        const CliResult result = cli(args);
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(documentTags(dir.file(c.to)), c.expected);
        // Title is the one tag every format in the chain keeps, so it is the only one checked
        // through ffprobe.
        if (toolAvailable("ffprobe")) EXPECT_EQ(ffprobeTags(dir.file(c.to))["title"], "Night Song");
    }
}
