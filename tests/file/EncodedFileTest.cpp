// A save through an encoder that is cancelled or refused leaves the file that
// was there as it was, and no temporary file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Cancel is pressed as soon as the sheet is asked.
class CancellingSheet : public ProgressSheet {
protected:
    // Every poll answers true, so encoding is cancelled at its first check.
    bool pollCancel() override { return true; }
};

} // namespace

TEST(EncodedFile, CancelledOrRefusedSavesKeepTheOldFile)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "sox is needed";
    struct Case {
        const char* name;
        int rate;
        const char* type;
        bool cancel;
        const char* reason;
    } const cases[] = {
        {"cancelled mp3", 44100, "MP3 Audio", true, "cancelled"},
        {"cancelled flac", 44100, "FLAC Audio", true, "cancelled"},
        {"mp3 at 96 kHz", 96000, "MP3 Audio", false, "96000 Hz cannot be encoded"},
        {"aac at 7 Hz", 7, "MPEG-4 AAC Audio", false, "7 Hz cannot be encoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.file("source.wav");
        // The same rate and two channels are given to sox for both the null input (-n) and the
        // output; 70000s asks for 70000 samples.
        const std::string format = " -r " + std::to_string(c.rate) + " -c 2 ";
        ASSERT_EQ(runCommand("sox" + format + "-n" + format + "-b 16 " + shellQuote(source) +
                             " synth 70000s sine 0.1 2>/dev/null"),
                  0);
        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(source, "", &error)) << error;

        const std::string target = dir.file("target");
        // The target starts as three bytes, which must survive each failed save unchanged.
        writeFileBytes(target, {'o', 'l', 'd'});
        CancellingSheet sheet;
        // Only the cancel cases get the sheet; the refusal cases pass null and must fail on the
        // rate alone.
        EXPECT_FALSE(document.writeToFile(target, c.type, &error, c.cancel ? &sheet : nullptr));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // Counting the directory entries catches any temporary file left beside the target.
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 2) << "the source and the old file only";
    }
}
