// aurovel-cli as a user runs it: exit status, messages, and the files it writes
// checked with sox and Python's aifc module.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"

using namespace aurovel::test;

namespace {

// Counts newline characters only, so a message that ends in one newline counts as one line, text
// with no trailing newline counts one less than it shows, and empty text counts zero.
int countLines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(Cli, UsageErrorsExitWithTwo)
{
    // Each string is malformed usage: no command, an unknown command, a missing or surplus
    // operand, an unknown option, an output extension "xyz", or an option with no value. Every one
    // must give status 2, the usage-error status, and not the file-error status 1.
    const std::vector<std::string> cases{"", "frobnicate", "info", "info a b", "info --bogus x",
                                         "convert onlyone", "convert a.aif b.xyz", "convert a.aif b.aif --type"};
    for (const std::string& args : cases) {
        // Streaming the argument string after the expectation makes a failure name the case that
        // broke.
        EXPECT_EQ(cli(args).status, 2) << args;
    }
}

TEST(Cli, EveryCommandHasHelp)
{
    // Each command's help must succeed and contain its own usage line, "usage: aurovel-cli info"
    // or "usage: aurovel-cli convert".
    for (const std::string command : {"info", "convert"}) {
        CliResult r = cli(command + " --help");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("usage: aurovel-cli " + command), std::string::npos) << r.out;
    }
    // Help with no command must also exit with status 0.
    EXPECT_EQ(cli("--help").status, 0);
}

TEST(Cli, FileErrorsExitWithOneAndNameTheFile)
{
    TempDir dir;
    // Sixty-four 'j' bytes make a file that exists but has no audio header, so opening it fails on
    // its content rather than on its absence.
    writeFileBytes(dir.file("junk.aif"), std::vector<uint8_t>(64, 'j'));
    const std::vector<std::string> cases{
        "info " + shellQuote(dir.file("missing.aif")),
        "info " + shellQuote(dir.file("junk.aif")),
        "convert " + shellQuote(dir.file("junk.aif")) + " " + shellQuote(dir.file("out.aif")),
    };
    // A missing file, an unreadable file, and a conversion from that file must each give status 1,
    // exactly one line of output, and a message that contains the temporary folder's path.
    for (const std::string& args : cases) {
        CliResult r = cli(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(countLines(r.out), 1) << r.out;
        EXPECT_NE(r.out.find(dir.path()), std::string::npos) << r.out;
    }
}

TEST(Cli, ConvertWritesWhatSoxAndPythonRead)
{
    if (!toolAvailable("sox") || !toolAvailable("python3")) GTEST_SKIP() << "needs sox and python3";
    TempDir dir;
    const std::string in = dir.file("in.aiff"), out = dir.file("out.aif");   // aifc writes AIFF-C unless ".aiff"
    // A stereo 24-bit file with two markers, written by Python's aifc.
    const std::string make =
        "python3 -W ignore -c \"import aifc, struct\n"
        "f = aifc.open('" + in + "', 'wb')\n"
        "f.setnchannels(2); f.setsampwidth(3); f.setframerate(48000)\n"
        "f.setmark(1, 10, b'first'); f.setmark(2, 300, b'second')\n"
        "f.writeframes(b''.join(struct.pack('>i', (i * 4099) % 8388607)[1:] * 2 for i in range(500)))\n"
        "f.close()\"";
    ASSERT_EQ(runCommand(make), 0);

    CliResult info = cli("info --json " + shellQuote(in));
    ASSERT_EQ(info.status, 0) << info.out;
    // The JSON is compared whole, so key order, spacing, the ".0" on sampleRate and the order of
    // the markers are all fixed.
    EXPECT_EQ(info.out,
              "{\"type\": \"AIFF Audio\", \"channels\": 2, \"sampleRate\": 48000.0, \"sampleSize\": 24, \"frames\": 500, "
              "\"markers\": [{\"position\": 10, \"name\": \"first\"}, {\"position\": 300, \"name\": \"second\"}]}\n");

    ASSERT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(out)).status, 0);
    std::string original, copy;
    // Both files are decoded by sox to raw signed 32-bit and hashed, so equal hashes mean equal
    // samples whatever container each file uses.
    ASSERT_EQ(runCommand("sox " + shellQuote(in) + " -t s32 - | md5sum", &original), 0);
    ASSERT_EQ(runCommand("sox " + shellQuote(out) + " -t s32 - | md5sum", &copy), 0);
    // A non-empty hash rules out the case where both pipelines print nothing and so compare equal.
    EXPECT_FALSE(original.empty());
    EXPECT_EQ(original, copy);

    std::string markers;
    // The markers are read back through Python's aifc, independently of aurovel-cli. The marker id
    // is discarded and only position and name are compared, with the frame count and the 3-byte
    // sample width.
    ASSERT_EQ(runCommand("python3 -W ignore -c \"import aifc; f = aifc.open('" + out +
                             "'); print(f.getnframes(), f.getsampwidth(), [(p, n.decode()) for _, p, n in f.getmarkers()])\"",
                         &markers),
              0);
    EXPECT_EQ(markers, "500 3 [(10, 'first'), (300, 'second')]\n");
}

TEST(Cli, ConvertOntoItselfKeepsTheFile)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string path = dir.file("same.aif");
    // This writes half a second of a 300 Hz sine, 16-bit mono at 8000 Hz, which is 4000 frames.
    ASSERT_EQ(runCommand("sox -n -r 8000 -b 16 -c 1 " + shellQuote(path) + " synth 0.5 sine 300"), 0);
    std::string before, after;
    runCommand("sox " + shellQuote(path) + " -t s16 - | md5sum", &before);
    // The input and the output are the same path. The samples hashed before and after can only
    // match if the input is still readable while the output is being written.
    CliResult r = cli("convert " + shellQuote(path) + " " + shellQuote(path));
    ASSERT_EQ(r.status, 0) << r.out;
    runCommand("sox " + shellQuote(path) + " -t s16 - | md5sum", &after);
    EXPECT_EQ(before, after);
}

// Markers written by other programs survive a conversion to either writable type.
TEST(Cli, ConvertKeepsMarkersAcrossTypes)
{
    if (!corpusAvailable()) GTEST_SKIP() << "needs the shared corpus";
    TempDir dir;
    // The three markers appear as the corpus file carries them. The text ends with the closing
    // brace, so markers must be the last key in the JSON.
    const std::string markers =
        "\"markers\": [{\"position\": 29616, \"name\": \"01\"}, {\"position\": 74592, \"name\": \"02\"}, "
        "{\"position\": 121200, \"name\": \"03\"}]}";
    // Three conversions run in order: the corpus WAVE to WAVE, the corpus WAVE to AIFF, then that
    // AIFF copy back to WAVE. The third reads the second's output, so this order matters.
    for (const std::string out : {"copy.wav", "copy.aif", "again.wav"}) {
        const std::string in = out == "again.wav" ? dir.file("copy.aif") : corpusPath("STE-000.wav");
        CliResult r = cli("convert " + shellQuote(in) + " " + shellQuote(dir.file(out)));
        ASSERT_EQ(r.status, 0) << r.out;
        CliResult info = cli("info --json " + shellQuote(dir.file(out)));
        // Every copy must keep the corpus file's 242624 frames as well as all three markers.
        EXPECT_NE(info.out.find("\"frames\": 242624"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(markers), std::string::npos) << out << ": " << info.out;
    }
    CliResult info = cli("info --json " + shellQuote(dir.file("copy.wav")));
    // rfind with start 0 tests for a prefix: the JSON for copy.wav must begin with the type "Wave
    // Audio", so the written type follows the output's extension.
    EXPECT_EQ(info.out.rfind("{\"type\": \"Wave Audio\"", 0), 0u) << info.out;
}

TEST(Cli, SplitResampleAndMixdown)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = dir.file("tone.wav");
    // This makes one second of a 1000 Hz tone, stereo 16-bit at 44100 Hz.
    ASSERT_EQ(runCommand("sox -n -r 44100 -b 16 -c 2 " + shellQuote(in) + " synth 1 sine 1000"), 0);

    ASSERT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("r.aif")) + " --rate 22050 --mix mono").status, 0);
    std::string soxi;
    const std::string r = shellQuote(dir.file("r.aif"));
    // soxi prints rate, channels and sample count on separate lines. One second resampled to 22050
    // Hz must hold 22050 samples, so the duration survives the resampling and the mix to one
    // channel.
    runCommand("soxi -r " + r + "; soxi -c " + r + "; soxi -s " + r, &soxi);
    EXPECT_EQ(soxi, "22050\n1\n22050\n");
    std::string stat;
    // sox writes its stat report to standard error, which is merged here. sed keeps only the
    // number after "Rough   frequency:".
    runCommand("sox " + r + " -n stat 2>&1 | sed -n 's/Rough   frequency: *//p'", &stat);
    EXPECT_NEAR(std::atof(stat.c_str()), 1000.0, 20.0) << stat;   // still a 1 kHz tone

    // An unknown mix name ("quad") and a zero rate are both usage errors.
    EXPECT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("x.aif")) + " --mix quad").status, 2);
    EXPECT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("x.aif")) + " --rate 0").status, 2);

    // No markers: the whole sound under its own name.
    std::filesystem::create_directory(dir.file("parts"));
    // With no markers, split writes one file, numbered 01 and named from the input's stem with the
    // extension .aif, and prints its full path.
    CliResult split = cli("split " + shellQuote(in) + " --into " + shellQuote(dir.file("parts")));
    EXPECT_EQ(split.status, 0) << split.out;
    EXPECT_EQ(split.out, dir.file("parts/01 tone.aif") + "\n");
    // A target folder that does not exist is a file error, and split does not create it.
    EXPECT_EQ(cli("split " + shellQuote(in) + " --into " + shellQuote(dir.file("missing"))).status, 1);
    // Without --into, split has nowhere to write, which is a usage error.
    EXPECT_EQ(cli("split " + shellQuote(in)).status, 2);
}

TEST(Cli, WhatIsNotARegularFileIsRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("f.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer once kept every reader waiting; the outer timeout
    // turns a hang into a failure instead of a stuck test.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{fifo, "not a regular file"}, {dir.path(), "it is a folder"}, {"/dev/null", "not a regular file"}};
    for (const auto& c : cases) {
        for (const std::string& command : {std::string("info "), std::string("convert ")}) {
            std::string arguments = command + shellQuote(c.path);
            // convert also needs an output operand. "out.wav" is never reached because the input
            // is refused first.
            if (command == "convert ") arguments += " " + shellQuote(dir.file("out.wav"));
            std::string output;
            const int status =
                runCommand("timeout 20 " + shellQuote(AUROVEL_CLI_PATH) + " " + arguments + " 2>&1", &output);
            EXPECT_EQ(status, 1) << arguments << ": " << output;
            EXPECT_NE(output.find(c.reason), std::string::npos) << arguments << ": " << output;
        }
    }
}

TEST(Cli, ASoundDesignerFileWithoutItsResourcesOpensOnlyWhenTold)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string source = dir.file("tone.wav");
    // This makes 0.1 s of two sines, 16-bit stereo at 32000 Hz, as the reference.
    ASSERT_EQ(runCommand("sox -n -b 16 -c 2 -r 32000 " + shellQuote(source) + " synth 0.1 sine 440 sine 660"), 0);
    const std::string bare = dir.file("bare.sd2");
    ASSERT_EQ(cli("convert " + shellQuote(source) + " " + shellQuote(bare)).status, 0);
    // Removing "._bare.sd2" leaves the data file without the companion file the test name calls
    // its resources. The unlink must succeed, which also proves that convert wrote that companion.
    ASSERT_EQ(::unlink(dir.file("._bare.sd2").c_str()), 0);

    CliResult refused = cli("info " + shellQuote(bare));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(countLines(refused.out), 1) << refused.out;
    // The refusal must be one line, and it must point to the --assume option with its three
    // fields.
    EXPECT_NE(refused.out.find("--assume RATE,BITS,CHANNELS"), std::string::npos) << refused.out;

    // A 12-bit size and a list with only two of the three fields are both usage errors.
    EXPECT_EQ(cli("info " + shellQuote(bare) + " --assume 32000,12,2").status, 2);
    EXPECT_EQ(cli("info " + shellQuote(bare) + " --assume 32000,16").status, 2);

    // Told what it is, it gives back exactly the samples it was written from.
    const std::string back = dir.file("back.wav");
    CliResult told = cli("convert " + shellQuote(bare) + " " + shellQuote(back) + " --assume 32000,16,2");
    ASSERT_EQ(told.status, 0) << told.out;
    std::string difference;
    // sox -m adds the reference to the converted file inverted (-v -1). Identical samples cancel,
    // so the maximum amplitude must print as exactly 0.000000.
    ASSERT_EQ(runCommand("sox -m -v 1 " + shellQuote(source) + " -v -1 " + shellQuote(back) + " -n stat 2>&1",
                         &difference),
              0);
    EXPECT_NE(difference.find("Maximum amplitude:     0.000000"), std::string::npos) << difference;
    std::string rate;
    runCommand("sox --i -r " + shellQuote(back), &rate);
    // The rate of the copy comes only from the 32000 given to --assume.
    EXPECT_EQ(rate, "32000\n");
}

TEST(Cli, RunningOutOfMemoryIsAnErrorNotAnAbort)
{
    if (builtWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer's allocator aborts instead of throwing";
    if (!toolAvailable("prlimit")) GTEST_SKIP() << "needs prlimit";
    TempDir dir;
    // At the highest rate a file may declare, the longest settings ask for
    // delay lines of hundreds of megabytes.
    const std::string in = dir.file("fast.aif");
    // At 10,000,000 Hz, 0.01 s of silence is 100000 frames. The high rate makes the effects' delay
    // lines large.
    ASSERT_EQ(cli("generate --silence " + shellQuote(in) + " --rate 10000000 --duration 0.01").status, 0);
    const std::string out = dir.file("out.aif");
    const struct {
        const char* effect;
        const char* settings;
    } cases[] = {
        {"DelayEcho", "--set Delay=10"},
        {"Reverb", "--set RoomSize=100 --set Decay=60"},
    };
    for (const auto& c : cases) {
        std::string output;
        // prlimit caps the address space at 300,000,000 bytes, so the effect's large allocations
        // fail. The expected result is status 1 and a message naming the effect, not an abort.
        const int status = runCommand("prlimit --as=300000000 " + shellQuote(AUROVEL_CLI_PATH) + " apply " +
                                          shellQuote(in) + " " + shellQuote(out) + " --effect " + c.effect + " " +
                                          c.settings + " 2>&1",
                                      &output);
        EXPECT_EQ(status, 1) << c.effect << ": " << output;
        EXPECT_NE(output.find(std::string(c.effect) + ": there is not enough memory to run the effect"),
                  std::string::npos)
            << output;
        // The same output path serves both cases. It must not exist after either one, so a failed
        // effect leaves no partial file.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

namespace {

// directory_iterator yields entries in no set order. Sorting the names lets two snapshots of a
// folder be compared with ==. Subfolders are listed by name but not entered.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat lstatOf(const std::string& path)
{
    // lstat reports a symbolic link itself rather than its target. If the call fails, the
    // zero-initialised struct is returned unchanged.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Runs aurovel-cli as the unprivileged user "nobody" (root only, with setpriv).
bool canRunAsNobody()
{
    // Switching to another user with setpriv needs root, so both root and the tool are required.
    return ::geteuid() == 0 && toolAvailable("setpriv");
}

CliResult cliAsNobody(const std::string& arguments, const TempDir& dir)
{
    CliResult r;
    // The process drops to user nobody and group nogroup with no supplementary groups. Its
    // settings folder and TMPDIR are both inside the test folder, and standard error is merged
    // into r.out.
    r.status = runCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups env AUROVEL_CONFIG_DIR=" +
                              shellQuote(dir.file("settings")) + " TMPDIR=" + shellQuote(dir.path()) + " " +
                              shellQuote(AUROVEL_CLI_PATH) + " " + arguments + " 2>&1",
                          &r.out);
    return r;
}

} // namespace

// An output that is no regular file is refused before any work, with one line
// naming it; nothing is made and what was there stays as it was.
TEST(Cli, HostileOutputsAreRefused)
{
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // This makes a 0.1 s tone that every case reads as its input.
    ASSERT_EQ(cli("generate " + shellQuote(in) + " --tone --duration 0.1").status, 0);
    struct Case {
        const char* name;
        std::function<std::string()> make;   // answers the output path
        mode_t type;                          // what stays there
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ::mkfifo(dir.file("fifo.wav").c_str(), 0666); return dir.file("fifo.wav"); }, S_IFIFO,
         "it is not a regular file"},
        {"a socket",
         [&] {
             ::mknod(dir.file("socket.wav").c_str(), S_IFSOCK | 0666, 0);
             return dir.file("socket.wav");
         },
         S_IFSOCK, "it is not a regular file"},
        {"a folder", [&] { ::mkdir(dir.file("folder.wav").c_str(), 0755); return dir.file("folder.wav"); }, S_IFDIR,
         "it is a folder"},
        {"a link to a FIFO",
         [&] {
             ::symlink("fifo.wav", dir.file("link-to-fifo.wav").c_str());
             return dir.file("link-to-fifo.wav");
         },
         S_IFLNK, "it is not a regular file"},
        // Only root could turn /dev/null into a file.
        {"a device", [] { return std::string("/dev/null"); }, S_IFCHR, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = c.make();
        if (out == "/dev/null" && ::geteuid() != 0) continue;
        // The output path goes last for all three commands. generate needs no input file, so an
        // output check cannot depend on reading one.
        for (const std::string command : {"convert " + shellQuote(in) + " ",
                                          "apply " + shellQuote(in) + " --effect AmplifyVolume ",
                                          std::string("generate --tone ")}) {
            const auto before = entriesOf(dir.path());
            // --type fixes the type for every case, including /dev/null, which has no extension to
            // infer it from.
            CliResult r = cli(command + shellQuote(out) + " --type 'Wave Audio'");
            EXPECT_EQ(r.status, 1) << command;
            // The message is compared whole: program name, the output path, the reason, and one
            // newline.
            EXPECT_EQ(r.out, "aurovel-cli: " + out + ": " + c.reason + "\n") << command;
            // Masking with S_IFMT keeps only the file type, which must be the same kind of node
            // the case created.
            EXPECT_EQ(lstatOf(out).st_mode & S_IFMT, c.type) << command;
            // No entry may appear or vanish in the folder, so no temporary file is left behind.
            EXPECT_EQ(entriesOf(dir.path()), before) << command;
        }
    }
}

// Saving through a symbolic link writes the file it leads to; the link stays.
TEST(Cli, SavingThroughALinkWritesItsTarget)
{
    if (!toolAvailable("soxi")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // The input is a 0.5 s tone at 8000 Hz. Its rate is what identifies it later in the target.
    ASSERT_EQ(cli("generate " + shellQuote(in) + " --tone --duration 0.5 --rate 8000").status, 0);
    std::filesystem::create_directory(dir.file("takes"));
    // The existing target is 0.1 s of silence at the default rate, so a rate of 8000 afterwards
    // shows that it was overwritten.
    ASSERT_EQ(cli("generate " + shellQuote(dir.file("takes/take.wav")) + " --silence --duration 0.1").status, 0);
    // The link is relative, "takes/take.wav", and resolves from the test folder.
    ASSERT_EQ(::symlink("takes/take.wav", dir.file("link.wav").c_str()), 0);
    CliResult r = cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("link.wav")));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(S_ISLNK(lstatOf(dir.file("link.wav")).st_mode));
    std::string rate;
    runCommand("soxi -r " + shellQuote(dir.file("takes/take.wav")), &rate);
    EXPECT_EQ(rate, "8000\n");
    // The target's folder must hold only take.wav afterwards, with no leftover temporary file.
    EXPECT_EQ(entriesOf(dir.file("takes")), std::vector<std::string>{"take.wav"});
}

// Who may not write a file may not replace it, even in a folder open to all;
// root saving over someone else's file leaves it theirs.
TEST(Cli, ReadOnlyAndForeignFilesAsRootAndAsAnotherUser)
{
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);   // world-writable, without the sticky bit
    const std::string in = dir.file("in.wav");
    ASSERT_EQ(cli("generate " + shellQuote(in) + " --tone --duration 0.2").status, 0);
    ::chmod(in.c_str(), 0644);
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    const std::string readOnly = dir.file("read-only.wav");
    writeFileBytes(readOnly, old);
    ::chmod(readOnly.c_str(), 0444);

    CliResult r = cliAsNobody("convert " + shellQuote(in) + " " + shellQuote(readOnly), dir);
    EXPECT_EQ(r.status, 1) << r.out;
    // The text after "it cannot be written: " is the system's wording for EACCES.
    EXPECT_EQ(r.out, "aurovel-cli: " + readOnly + ": it cannot be written: Permission denied\n");
    EXPECT_EQ(readFileBytes(readOnly), old);
    // Ownership by root (uid 0) confirms the file was not replaced by a new one.
    EXPECT_EQ(lstatOf(readOnly).st_uid, 0u);

    // The user's own file in the same folder is replaced, and stays theirs.
    const std::string theirs = dir.file("theirs.wav");
    writeFileBytes(theirs, old);
    // 65534 is taken here as the ids of nobody and nogroup, the user and group that cliAsNobody
    // switches to.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::chmod(theirs.c_str(), 0640);
    r = cliAsNobody("convert " + shellQuote(in) + " " + shellQuote(theirs), dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(readFileBytes(theirs), old);

    // Root may write anything: the read-only file is replaced, the other user's
    // file keeps its owner, group and mode.
    EXPECT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(readOnly)).status, 0);
    EXPECT_NE(readFileBytes(readOnly), old);
    writeFileBytes(theirs, old);
    EXPECT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(theirs)).status, 0);
    // Root's replacement must keep the other user's uid, gid and permission bits 0640. Masking
    // with 07777 also covers the setuid, setgid and sticky bits.
    const struct stat st = lstatOf(theirs);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(readFileBytes(theirs), old);
}

namespace {

// aurovel-cli started in the background, its standard error going to `errors`
// and its scratch files to `scratch`. Answers its process id.
pid_t startCli(const std::string& arguments, const std::string& errors, const std::string& scratch,
               const std::string& output = "/dev/null")
{
    // exec replaces the shell with the CLI, so the returned pid is the CLI's own, and both signals
    // and /proc lookups reach it rather than a shell.
    const std::string line = "exec env TMPDIR=" + shellQuote(scratch) + " " + shellQuote(AUROVEL_CLI_PATH) + " " +
                             arguments + " 2>" + shellQuote(errors) + " >" + shellQuote(output);
    const pid_t pid = ::fork();
    // The child runs sh. If execl returns, _exit(127) ends it without running the parent's exit
    // handlers or flushing test state twice.
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // This is -1 when fork fails, which callers catch with ASSERT_GT.
    return pid;
}

// Waits until process `pid` holds open a file whose name starts with one of
// `prefixes`; false when it ends first.
bool waitForOpenFile(pid_t pid, const std::vector<std::string>& prefixes)
{
    // Each entry in /proc/PID/fd is a symbolic link whose text is the open file's path.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        std::error_code error;
        // The error_code overloads keep the loop from throwing when the process exits and its fd
        // folder vanishes mid-scan. The scan then simply finds nothing.
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            std::error_code ignored;
            const std::string name = std::filesystem::read_symlink(entry.path(), ignored).string();
            for (const std::string& prefix : prefixes) {
                // A prefix match lets "#" catch an unnamed file, whose link text goes on with a
                // varying suffix, and lets ".out.wav.aurovel-" catch the named fallback whatever
                // follows.
                if (name.rfind(prefix, 0) == 0) return true;
            }
        }
        siginfo_t info {};
        // WNOHANG returns at once, and WNOWAIT leaves the child unreaped so the caller's waitpid
        // can still collect its status. si_pid stays 0 while the child runs and equals pid once it
        // has exited.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
            return false;
        }
        ::usleep(5000);
    }
}

// Every file under `folder`, however deep.
std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    // Directories are skipped, so a scratch folder that holds only empty subfolders still counts
    // as empty.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) files.push_back(entry.path().string());
    }
    return files;
}

} // namespace

// A signal during the work or the save stops it: no output, no temporary or
// scratch file left, one line saying what stopped, and the signal's status.
// Killed outright, the process leaves nothing either: the new files have no names.
TEST(Cli, SignalsStopTheWorkAndLeaveNothing)
{
    TempDir dir;
    TempDir logs;
    const std::string long_ = dir.file("long.wav");
    const std::string out = dir.file("out.wav");
    const std::string scratch = dir.file("scratch");
    // Scratch is passed to the CLI as TMPDIR, so its working files land where waitForOpenFile and
    // filesUnder can see them.
    std::filesystem::create_directory(scratch);
    // Ten minutes of 48 kHz stereo: each step lasts long enough to be caught in.
    ASSERT_EQ(cli("generate " + shellQuote(long_) + " --tone --duration 600 --rate 48000").status, 0);

    const std::string convert = "convert " + shellQuote(long_) + " " + shellQuote(out);
    const std::string apply = "apply " + shellQuote(long_) + " " + shellQuote(out) + " --effect AmplifyVolume --set Gain=-6";
    // The save's new file: without a name (O_TMPFILE), or the named fallback.
    const std::vector<std::string> saving{dir.file("#"), dir.file(".out.wav.aurovel-")};
    // Any file opened under scratch marks the working step, whether resampling or running an
    // effect.
    const std::vector<std::string> working{scratch + "/"};
    struct Case {
        const char* name;
        std::string arguments;
        // A reference is safe here because saving and working outlive the cases array.
        const std::vector<std::string>& waitFor;
        int signal;
        const char* said;   // nullptr: killed, nothing said
    };
    const Case cases[] = {
        {"convert, Ctrl-C in the save", convert, saving, SIGINT, "aurovel-cli: convert: interrupted; "},
        {"convert, SIGTERM in the resampling", convert + " --rate 44100", working, SIGTERM,
         "aurovel-cli: convert: terminated; "},
        {"apply, SIGHUP in the effect", apply, working, SIGHUP, "aurovel-cli: apply: hung up; "},
        {"apply, SIGTERM in the save", apply, saving, SIGTERM, "aurovel-cli: apply: terminated; "},
        {"convert, killed in the save", convert, saving, SIGKILL, nullptr},
        {"apply, killed in the effect", apply, working, SIGKILL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string errors = logs.file("errors");
        // Every case reuses the same errors file, and the shell's ">" truncates it, so each case
        // reads only its own message.
        const pid_t pid = startCli(c.arguments, errors, scratch);
        ASSERT_GT(pid, 0);
        // Waiting until the step's file is open means the signal lands inside that step, not
        // before or after it.
        const bool caught = waitForOpenFile(pid, c.waitFor);
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(caught) << "the step ended before it could be interrupted";
        if (c.said) {
            ASSERT_TRUE(WIFEXITED(status));
            // The status is 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15),
            // 129 for SIGHUP (1).
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
            const std::vector<uint8_t> text = readFileBytes(errors);
            // The expected text is the fixed prefix followed by the output path and " was not
            // written".
            EXPECT_EQ(std::string(text.begin(), text.end()), c.said + out + " was not written\n");
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        // Only the input and the scratch folder may remain: no output, no named temporary file.
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"long.wav", "scratch"}));
        EXPECT_EQ(filesUnder(scratch), std::vector<std::string>{});
    }
}

// A script in a loop of its own stops at the signal too.
TEST(Cli, ASignalStopsAScript)
{
    TempDir dir;
    const std::string script = dir.file("loop.lua");
    // The script prints once and then loops forever, so it ends only if the signal interrupts the
    // loop.
    const std::string text = "print('started')\nlocal n = 0\nwhile true do n = n + 1 end\n";
    writeFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    // The script's standard output goes to its own file, so its print can be seen before the
    // signal is sent.
    const pid_t pid = startCli("run " + shellQuote(script), dir.file("errors"), dir.path(), dir.file("output"));
    ASSERT_GT(pid, 0);
    siginfo_t info {};
    // This polls every 5 ms until "started" appears or the process has ended. Seeing "started"
    // means the endless loop has been reached.
    while (readFileBytes(dir.file("output")).empty() &&
           ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid) {
        ::usleep(5000);
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The status is 130, which is 128 plus SIGINT (2).
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::vector<uint8_t> said = readFileBytes(dir.file("errors"));
    EXPECT_EQ(std::string(said.begin(), said.end()), "aurovel-cli: run: interrupted; " + script + " was stopped\n");
}

TEST(Cli, VersionIsTheProjects)
{
    for (const std::string option : {"--version", "-V"}) {
        const CliResult r = cli(option);
        EXPECT_EQ(r.status, 0) << option;
        // AUROVEL_VERSION is a build-time string, so both forms must print exactly the project's
        // version.
        EXPECT_EQ(r.out, std::string("aurovel-cli ") + AUROVEL_VERSION + "\n") << option;
    }
}

// An option given twice is refused, whichever form each takes: which one was
// meant cannot be told. Nothing is written.
TEST(Cli, AnOptionGivenTwiceIsRefused)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = shellQuote(dir.file("in.wav")), out = shellQuote(dir.file("out.wav"));
    ASSERT_EQ(runCommand("sox -n -r 8000 -b 16 -c 1 " + in + " synth 0.1 sine 300"), 0);
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"apply " + in + " " + out + " --effect Invert --effect Backwards", "option --effect is given twice"},
        {"apply " + in + " " + out + " --effect=Invert --effect Invert", "option --effect is given twice"},
        {"apply " + in + " " + out + " --effect AmplifyVolume --set Gain=-6 --set Gain=-3",
         "the setting \"Gain\" is given twice"},
        {"convert " + in + " " + out + " --rate 16000 --rate=22050", "option --rate is given twice"},
        {"generate " + out + " --tone --frequency 100 --frequency 200", "option --frequency is given twice"},
    };
    for (const auto& c : cases) {
        const CliResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << ": " << r.out;
    }
    // test -e exits with non-zero status when the path is missing.
    EXPECT_NE(runCommand("test -e " + out), 0) << "a refused command writes nothing";
}

// Generated sound is checked as scripts check it, in the same words: no level
// above full scale, no frequency above half the rate.
TEST(Cli, GenerateRefusesClippingAndAliasingAsScriptsDo)
{
    TempDir dir;
    const std::string out = shellQuote(dir.file("out.wav"));
    const struct {
        std::string generate;   // arguments after OUT
        std::string script;     // the same request from a script, on a document of that rate
        std::string message;
    } cases[] = {
        {"--tone --frequency 30000", "sel:insertTone{Duration = 1, Frequency = 30000}",
         "Frequency must lie between 0 and 22050, not 30000"},
        {"--tone --amplitude 6", "sel:insertTone{Duration = 1, Frequency = 440, Amplitude = 6}",
         "Amplitude must lie between -120 and 0, not 6"},
        {"--noise --amplitude -130 --rate 8000", "sel:insertNoise{Duration = 1, Amplitude = -130}",
         "Amplitude must lie between -120 and 0, not -130"},
        {"--fm --carrier 5000 --rate 8000", "sel:insertFM{Duration = 1, Carrier = 5000, Modulation = 1, Deviation = 1}",
         "Carrier must lie between 0 and 4000, not 5000"},
        {"--fm --deviation 4000.5 --rate 8000",
         "sel:insertFM{Duration = 1, Carrier = 440, Modulation = 1, Deviation = 4000.5}",
         "Deviation must lie between 0 and 4000, not 4000.5"},
    };
    for (const auto& c : cases) {
        const CliResult generated = cli("generate " + out + " " + c.generate);
        EXPECT_EQ(generated.status, 2) << c.generate << ": " << generated.out;
        std::string option = c.message;
        // The CLI message reuses the script wording with the option's name lower-cased, so
        // "Frequency must lie..." becomes "--frequency must lie...".
        option[0] = static_cast<char>(std::tolower(option[0]));
        EXPECT_NE(generated.out.find("aurovel-cli generate: --" + option), std::string::npos)
            << c.generate << ": " << generated.out;

        const std::string script = dir.file("request.lua");
        // The script document gets the same rate as the CLI case, so both check against the same
        // frequency limit.
        const std::string rate = c.generate.find("--rate 8000") != std::string::npos ? "8000" : "44100";
        // The request is the script's third line, hence ":3:" in the expected error location.
        std::ofstream(script) << "local doc = aurovel.new{Rate = " << rate << "}\nlocal sel = doc:selection()\n"
                              << c.script << "\n";
        const CliResult scripted = cli("run " + shellQuote(script));
        EXPECT_EQ(scripted.status, 1) << c.script << ": " << scripted.out;
        // substr(4, find('{') - 4) drops "sel:" and keeps the method name. For example,
        // "sel:insertTone{...}" gives "insertTone".
        EXPECT_NE(scripted.out.find(script + ":3: " + c.script.substr(4, c.script.find('{') - 4) + ": " + c.message),
                  std::string::npos)
            << c.script << ": " << scripted.out;
    }
    EXPECT_NE(runCommand("test -e " + out), 0) << "a refused command writes nothing";
    // At the edge: half the rate, full scale.
    EXPECT_EQ(cli("generate " + out + " --tone --frequency 4000 --amplitude 0 --rate 8000 --duration 0.01").status, 0);
}

// Names in a file are the file's author's: plain info shows their control
// characters escaped, so they cannot drive the terminal; --json escapes them as JSON does.
TEST(Cli, InfoEscapesControlCharactersInNames)
{
    if (!toolAvailable("python3")) GTEST_SKIP() << "needs python3";
    TempDir dir;
    // The file name itself carries an escape byte, so the path printed in the "File:" line must be
    // escaped as well.
    const std::string path = dir.file("hostile\x1b[2J.aiff");
    const std::string make =
        "python3 -W ignore -c \"import aifc, sys\n"
        "f = aifc.open(sys.argv[1], 'wb')\n"
        "f.setnchannels(1); f.setsampwidth(2); f.setframerate(8000)\n"
        "f.setmark(1, 10, b'\\x1b]0;owned\\x07title'); f.setmark(2, 20, b'tab\\there\\x7f')\n"
        "f.writeframes(bytes(200))\n"
        "f.close()\" " + shellQuote(path);
    ASSERT_EQ(runCommand(make), 0);

    const CliResult plain = cli("info " + shellQuote(path));
    ASSERT_EQ(plain.status, 0) << plain.out;
    // Plain output writes each control byte as \x followed by two lower-case hex digits. A tab
    // becomes \x09, and DEL (0x7f) becomes \x7f.
    EXPECT_NE(plain.out.find("File:        " + dir.path() + "/hostile\\x1b[2J.aiff\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("s  \\x1b]0;owned\\x07title\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("s  tab\\x09here\\x7f\n"), std::string::npos) << plain.out;
    const CliResult json = cli("info --json " + shellQuote(path));
    ASSERT_EQ(json.status, 0) << json.out;
    EXPECT_NE(json.out.find("\"name\": \"\\u001b]0;owned\\u0007title\""), std::string::npos) << json.out;
    for (const CliResult* r : {&plain, &json}) {
        const bool text = r == &plain;   // JSON may carry 0x7f as it is
        // Any raw byte below 0x20 other than newline fails both outputs. A raw DEL fails only the
        // plain text, since JSON allows it unescaped.
        const auto control = std::find_if(r->out.begin(), r->out.end(), [text](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || (text && c == 0x7f);
        });
        EXPECT_EQ(control, r->out.end()) << r->out;
    }
}
