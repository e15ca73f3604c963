// `aurovel-cli record`: outputs refused before anything is recorded, and signals
// sent while it records, with the folder checked afterwards. The null back end
// delivers silence for as long as it is asked; the test waits for "Recording…"
// before it sends a signal, never for a time.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace aurovel::test;

namespace {

// aurovel-cli running with its standard output and error on one pipe.
class RunningCli {
public:
    RunningCli(const std::vector<std::string>& arguments, const std::string& tmpdir)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        mPid = ::fork();
        if (mPid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(AUROVEL_CLI_PATH)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(AUROVEL_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        mFd = fds[0];
    }
    ~RunningCli()
    {
        if (mPid > 0 && !mDone) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
        if (mFd >= 0) ::close(mFd);
    }

    // Reads until `text` has been printed; false when the output ends first (or
    // nothing at all comes for a minute, which only a hung program does).
    bool waitFor(const std::string& text)
    {
        while (mOut.find(text) == std::string::npos) {
            if (!readSome()) return false;
        }
        return true;
    }

    void signal(int number) { ::kill(mPid, number); }

    // Waits for the end; the exit status, or 128 + the signal that ended it.
    int finish()
    {
        while (readSome()) {
        }
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mDone = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& output() const { return mOut; }
    bool started() const { return mPid > 0 && mFd >= 0; }

private:
    bool readSome()
    {
        pollfd p{mFd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) return false;
        char buffer[512];
        const ssize_t n = ::read(mFd, buffer, sizeof buffer);
        if (n <= 0) return false;
        mOut.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t mPid = -1;
    int mFd = -1;
    bool mDone = false;
    std::string mOut;
};

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// The number of frames sox reads from `path`; -1 when it cannot read it.
long long soxFrames(const std::string& path)
{
    std::string out;
    if (runCommand("soxi -s " + shellQuote(path) + " 2>/dev/null", &out) != 0) return -1;
    return std::atoll(out.c_str());
}

// The files (not folders) anywhere under `folder`.
std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) names.push_back(entry.path());
    }
    return names;
}

int countLines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

// Each of these is refused at once: exit 1, one line naming the file, nothing
// recorded and nothing written. The device named does not exist: the output is
// checked before any device is looked at.
TEST(RecordCli, OutputsThatCannotBeSavedAreRefusedBeforeRecording)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("folder.wav").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("device.wav").c_str()), 0);
    writeFileBytes(dir.file("plain"), {1, 2, 3});
    const std::vector<std::string> outputs{
        dir.file("missing/x.wav"),   // no such folder
        dir.file("plain/x.wav"),     // the folder is a file
        dir.file("folder.wav"),      // a folder
        dir.file("fifo.wav"),        // a FIFO
        dir.file("device.wav"),      // a device, through a link
    };
    for (const std::string& output : outputs) {
        const CliResult r = cli("record " + shellQuote(output) + " --duration 3 --backend null --device none");
        EXPECT_EQ(r.status, 1) << output << "\n" << r.out;
        EXPECT_EQ(countLines(r.out), 1) << r.out;
        EXPECT_NE(r.out.find(output), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Recording"), std::string::npos) << "recorded before refusing: " << r.out;
    }
    struct stat info {};
    EXPECT_EQ(::stat(dir.file("fifo.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(readFileBytes(dir.file("plain")), (std::vector<uint8_t>{1, 2, 3}));

    // A folder the user may not write (root may write anywhere).
    if (::geteuid() != 0) {
        ASSERT_EQ(::mkdir(dir.file("locked").c_str(), 0555), 0);
        const CliResult r = cli("record " + shellQuote(dir.file("locked/x.wav")) + " --duration 3 --backend null");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("Recording"), std::string::npos) << r.out;
        ::chmod(dir.file("locked").c_str(), 0755);
    }
}

// Ctrl-C, SIGTERM and SIGHUP once recording has begun: what was recorded is
// saved, a line says so, and the exit status is the signal's. Nothing else is
// left behind, in the output's folder or in the temporary folder.
TEST(RecordCli, ASignalWhileRecordingSavesWhatWasRecorded)
{
    struct Case {
        int signal;
        int status;
        const char* said;
        const char* mode;
    };
    const std::vector<Case> cases{
        {SIGINT, 130, "interrupted", "--duration 60"},
        {SIGTERM, 143, "terminated", "--duration 60"},
        {SIGHUP, 129, "hung up", "--duration 60"},
        {SIGTERM, 143, "terminated", "--auto --max-duration 60"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir tmp;
        const std::string path = dir.file("take.wav");
        std::vector<std::string> arguments{"record", path, "--backend", "null", "--rate", "22050"};
        const std::string mode = c.mode;
        for (size_t at = 0, next; at < mode.size(); at = next + 1) {
            next = mode.find(' ', at);
            if (next == std::string::npos) next = mode.size();
            arguments.push_back(mode.substr(at, next - at));
        }
        RunningCli run(arguments, tmp.path());
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor("Recording… from ")) << run.output();
        run.signal(c.signal);
        EXPECT_EQ(run.finish(), c.status) << c.mode << "\n" << run.output();
        EXPECT_NE(run.output().find(std::string(c.said) + "; saved "), std::string::npos) << run.output();
        EXPECT_GT(soxFrames(path), 0) << c.mode << "\n" << run.output();
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"take.wav"});
        EXPECT_TRUE(filesUnder(tmp.path()).empty()) << "temporary files left behind";
    }
}

// A signal that arrives as the command starts, before or while the device is
// prepared: it ends with nothing written, whether its handler was installed yet
// or not, and leaves nothing behind.
TEST(RecordCli, ASignalBeforeRecordingWritesNothing)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        TempDir tmp;
        const std::string path = dir.file("take.wav");
        RunningCli run({"record", path, "--duration", "60", "--backend", "null"}, tmp.path());
        ASSERT_TRUE(run.started());
        run.signal(signal);
        const int status = run.finish();
        if (run.output().find("Recording…") == std::string::npos) {
            EXPECT_EQ(status, 128 + signal) << run.output();
            EXPECT_TRUE(folderEntries(dir.path()).empty()) << run.output();
        } else {
            // The device was quicker than the signal: then it was saved.
            EXPECT_GT(soxFrames(path), 0) << run.output();
        }
        EXPECT_TRUE(filesUnder(tmp.path()).empty()) << "temporary files left behind";
    }
}

// The same against a real sound server: "Recording…" comes once the server
// delivers samples, and a SIGTERM then keeps them.
TEST(RecordCli, ASignalWhileRecordingFromPulseAudioSavesWhatWasRecorded)
{
    const char* server = std::getenv("AUROVEL_TEST_PULSE_SERVER");
    if (!server || !*server) GTEST_SKIP() << "no private PulseAudio server (run the tests through scripts/with-pulse.sh)";
    TempDir dir;
    TempDir tmp;
    const std::string path = dir.file("take.wav");
    RunningCli run({"record", path, "--duration", "60", "--backend", "pulse"}, tmp.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Recording… from ")) << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 143) << run.output();
    EXPECT_GT(soxFrames(path), 0) << run.output();
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"take.wav"});
}

TEST(RecordCli, HelpNamesTheSignals)
{
    const CliResult r = cli("record --help");
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"SIGTERM", "SIGHUP", "Recording…"}) EXPECT_NE(r.out.find(text), std::string::npos) << text;
}
