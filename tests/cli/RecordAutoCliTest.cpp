// `aurovel-cli record --auto` on the silent null back end: the settings the
// options make, the files written, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "document/SoundDocument.h"

using namespace aurovel::test;

namespace {

struct Result {
    int status;
    std::string out;
};

// Runs the tool under a 60-second timeout, so a recording that never stops still ends the run;
// standard error is merged into out.
Result record(const std::string& arguments)
{
    Result r;
    r.status = runCommand("timeout 60 " + shellQuote(AUROVEL_CLI_PATH) + " record " + arguments + " 2>&1", &r.out);
    return r;
}

} // namespace

TEST(RecordAutoCli, AMaximumDurationRecordsExactlyThatMuch)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    // Only --max-duration limits the take here: 0.3 s × 22050 Hz = 6615 frames.
    const Result r = record(shellQuote(path) + " --auto --max-duration 0.3 --pause-silence 5 --backend null --rate 22050");
    ASSERT_EQ(r.status, 0) << r.out;
    aurovel::SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(path, {}, &error)) << error;
    EXPECT_EQ(document.sampleRate(), 22050.0);
    EXPECT_EQ(document.numFrames(), 6615) << "0.3 s at 22050 Hz, recorded through the document";
    document.stopCaches();
}

TEST(RecordAutoCli, NothingRecordedIsAnErrorAndWritesNoFile)
{
    TempDir dir;
    const std::string path = dir.file("nothing.wav");
    // Silence never reaches the start level; Ctrl-C ends the wait.
    std::string out;
    // timeout -s INT 3 sends SIGINT after three seconds, as Ctrl-C would; the null back end
    // delivers silence, so -30 dB is never reached.
    const int status = runCommand("timeout -s INT 3 " + shellQuote(AUROVEL_CLI_PATH) + " record " + shellQuote(path) +
                                      " --auto --start-level -30 --stop-silence 0.2 --backend null 2>&1",
                                  &out);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("nothing was recorded"), std::string::npos) << out;
    // access fails when the file does not exist, so no empty take is left behind.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(RecordAutoCli, BadOptionsAreUsageErrors)
{
    // Non-finite, zero or out-of-range values, a clock time past 24:00, start conditions that
    // exclude each other, pre-roll below 0 or above 60, and pre-roll or --start-level given
    // without the options they need.
    const std::vector<std::string> cases{
        "x.wav --auto --start-level nan",     "x.wav --auto --stop-silence 0",
        "x.wav --auto --max-duration inf",    "x.wav --auto --start-at 25:00",
        "x.wav --auto --start-level -30 --start-at 10:00",
        "x.wav --auto --pause-level -20",     "x.wav --start-level -30 --duration 1",
        "x.wav --auto --preset ../x",
        "x.wav --auto --start-level -30 --pre-roll -1", "x.wav --auto --start-level -30 --pre-roll 61",
        "x.wav --auto --pre-roll 1",          "x.wav --pre-roll 1 --duration 1",
    };
    for (const std::string& args : cases) {
        const Result r = record(args);
        // The preset case may end with status 1 instead of 2.
        EXPECT_TRUE(r.status == 2 || (args.find("--preset") != std::string::npos && r.status == 1)) << args << "\n"
                                                                                                    << r.out;
    }
    const Result help = record("--help");
    EXPECT_EQ(help.status, 0);
    // The help mentions every option these tests use.
    for (const char* option : {"--auto", "--start-level", "--pre-roll", "--stop-silence", "--silence-level", "--max-duration",
                               "--duration"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}
