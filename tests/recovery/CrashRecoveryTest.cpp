// Crash recovery: a child process (this program again, started with
// AUROVEL_RECOVERY_CHILD set) edits or records into a journaled document and is
// killed with SIGKILL; the document recovered from its journal must hold
// exactly the samples and markers of the last state the child journaled.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../transport/TransportFixtures.h"
#include "TestSupport.h"
#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "recovery/DocumentJournal.h"
#include "recovery/RecoverySession.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/SoundDocumentTransport.h"
#include "values/AudioMarker.h"

// Declared so that start() can copy the parent's whole environment into the child's.
extern char** environ;

namespace aurovel {
namespace {

// Frames per input cycle fed to the fake device in childRecording. The recording test expects
// frame i to hold blockValue(i / kBlock).
constexpr uint32_t kBlock = 4410;

// Repeats every 1000 samples and stays in 0 .. 0.4995. For example, i = 1234 gives 234 / 2000 =
// 0.117.
float rampValue(int64_t i) { return static_cast<float>(i % 1000) / 2000.0f; }
// Never zero and repeats every 200 blocks: block 0 gives 1/256, block 199 gives 200/256 and block
// 200 gives 1/256 again. A recovered frame of silence therefore never equals any block's value.
float blockValue(int64_t block) { return static_cast<float>(block % 200 + 1) / 256.0f; }

// The document as the parent compares it: every track's samples, then the markers.
void dumpState(SoundDocument& document, const std::string& path)
{
    // Written under a ".part" name and renamed at the end. lastExpected() finds states by whether
    // the file exists, so a child killed mid-dump leaves no half-written expected file.
    std::ofstream out(path + ".part", std::ios::binary);
    // A header line: the track count, then the document length in frames.
    out << document.countOfTracks() << ' ' << document.numFrames() << '\n';
    for (uint32_t t = 0; t < document.countOfTracks(); ++t) {
        // Reads each track over the whole length; a track with no data writes an empty line.
        auto samples = document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), static_cast<int32_t>(t));
        for (float s : samples.value_or(std::vector<float>())) out << s << ' ';
        out << '\n';
    }
    // One line per marker, in order: its position, then its name.
    for (const auto& m : document.orderedMarkers()) out << m->position() << ' ' << m->nameOrEmpty() << '\n';
    out.close();
    std::rename((path + ".part").c_str(), path.c_str());
}

// Goes through dumpState and reads the file back. The recovered document and the child's states
// are then rendered by the same code and can be compared as plain strings.
std::string stateOf(SoundDocument& document)
{
    const std::string path = "/tmp/aurovel-recovery-state-" + std::to_string(::getpid());
    dumpState(document, path);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Flushed at once because stdout is a pipe to the parent, whose line() blocks until a whole line
// arrives.
void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// One edit of a repeating cycle: deletions, insertions of new audio, markers.
void edit(SoundDocument& document, int step)
{
    // The step's changes are made inside one undo group named "Edit", which closes when `group`
    // leaves scope.
    UndoManager::Group group(document.undoManager(), "Edit");
    // A four-step cycle. Case 0 deletes 2000 frames at 1000 on every track, case 1 inserts a ramp
    // of 3000 + step frames at 500 on every track, case 2 adds a marker, and case 3 deletes the
    // first 700 frames of track 1 only. For example, step 5 inserts 3005 frames starting at
    // rampValue(5).
    switch (step % 4) {
    case 0:
        for (uint32_t t = 0; t < document.countOfTracks(); ++t)
            document.replaceDataAtOffset(1000, 2000, static_cast<int32_t>(t), ClipList{});
        break;
    case 1: {
        auto clip = MutableAudioClip::clipWithSampleRate(document.sampleRate());
        std::vector<float> ramp(3000 + step);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = rampValue(static_cast<int64_t>(i) + step);
        clip->appendData(ramp);
        clip->finalize();
        for (uint32_t t = 0; t < document.countOfTracks(); ++t)
            document.replaceDataAtOffset(500, 0, static_cast<int32_t>(t), std::shared_ptr<AudioClip>(clip));
        break;
    }
    case 2:
        // The marker's position grows with the step: step 2 puts it at 100 + 74 = 174.
        document.addMarker(std::make_shared<AudioMarker>(step, 100 + 37 * step, "marker " + std::to_string(step)));
        break;
    default:
        // Only track index 1 is shortened, so after this step the two tracks of the stereo source
        // differ.
        document.replaceDataAtOffset(0, 700, 1, ClipList{});
        break;
    }
}

// ---- the child

int childEdits(const std::string& dir, bool waitBetween, bool saveFirst)
{
    SoundDocument document;
    std::string error;
    // Each failure has its own return value (3 here, 4 and 7 below), which reaches the parent as
    // the exit status through _Exit.
    if (!document.readFromFile(dir + "/source.wav", {}, &error)) return 3;
    // Every state the journal may take is written down first: this observer
    // comes before the journal's own.
    int dumped = 0;
    // `dumped` numbers the files expected-0, expected-1 and so on. Its address also serves as the
    // observer token for both registrations.
    auto dump = [&](const Notification&) { dumpState(document, dir + "/expected-" + std::to_string(dumped++)); };
    NotificationCenter::defaultCenter().addObserver(&dumped, "undoManagerDidChange", &document.undoManager(), dump);
    NotificationCenter::defaultCenter().addObserver(&dumped, "markersDidChange", &document, dump);
    DocumentJournal::attach(document);
    DocumentJournal* journal = DocumentJournal::existing(document);
    if (!journal) return 4;
    if (saveFirst) {
        // Edited, saved over its own file, edited again: the clips read the replaced file.
        edit(document, 0);
        if (!document.writeToFile(dir + "/source.wav", "Wave Audio", &error)) return 7;
    }
    // In saved mode, step 0 was already made before the save, so the loop starts at 1. That is why
    // the parent's first line is then "journaled 1".
    for (int step = saveFirst ? 1 : 0;; ++step) {
        edit(document, step);
        // The line is printed only after update() returns. A parent that has read "journaled N"
        // therefore knows the journal write for step N has finished.
        journal->update();
        say("journaled " + std::to_string(step));
        // In steps and saved modes, the child blocks here until the parent sends a line, so the
        // kill finds it idle. End of input ends the child normally, which kill() reports as a
        // failure. In race mode it edits and journals without pause.
        if (waitBetween) {
            char line[16];
            if (!std::fgets(line, sizeof line, stdin)) return 0;
        }
    }
}

int childRecording(const std::string& dir)
{
    test::FakeHardware devices;
    SoundDocument document;
    SoundDocumentTransport::of(document).setAudioHardware(devices.hardware.get());
    DocumentJournal::attach(document);
    DocumentJournal* journal = DocumentJournal::existing(document);
    if (!journal) return 4;
    SoundDocumentTransport::of(document).recordFrom(0.0, 0.0, 0);
    const auto recorder = SoundDocumentTransport::of(document).recorder();
    if (!recorder) return 5;
    // Two interleaved channels of one block; both channels get the same value. `out` only receives
    // whatever the fake device fills.
    std::vector<float> in(2 * kBlock), out;
    for (int64_t block = 0;; ++block) {
        std::fill(in.begin(), in.end(), blockValue(block));
        if (!devices.fake->cycle(devices.inputID, kBlock, in, out)) return 6;
        while (recorder->numFramesRecorded() < (block + 1) * kBlock) ::usleep(200);
        // The journal is updated every fifth block, so "recorded N" is printed only for N = 5, 10,
        // 15 and so on.
        if (block % 5 == 4) {
            journal->update();
            say("recorded " + std::to_string(block + 1));
        }
    }
}

// Runs before the tests when this program is started as the child.
const int kChild = [] {
    // Runs during static initialisation, before any test. Without the variable set, it does
    // nothing and the tests run as usual.
    const char* mode = std::getenv("AUROVEL_RECOVERY_CHILD");
    if (!mode) return 0;
    // start() always sets this variable together with the mode.
    const std::string dir = std::getenv("AUROVEL_RECOVERY_DIR");
    test::mainLoop();
    std::string error;
    // The child's own recovery session must begin before any document is journaled; exit status 2
    // marks its failure.
    if (!RecoverySession::begin(&error)) std::_Exit(2);
    const std::string m = mode;
    // "recording" records. Every other mode edits: it waits between steps unless the mode is
    // "race", and it saves first only for "saved". _Exit skips destructors and atexit handlers, so
    // the child never reaches the tests.
    std::_Exit(m == "recording" ? childRecording(dir) : childEdits(dir, m != "race", m == "saved"));
}();

// ---- the parent

class CrashRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source document: half a second of a two-channel 300 Hz tone, made by the
        // command-line tool.
        ASSERT_EQ(test::cli("generate " + test::shellQuote(dir.file("source.wav")) +
                            " --tone --duration 0.5 --channels 2 --frequency 300")
                      .status,
                  0);
        // Recovery looks in the scratch folder of the temporary folder given here;
        // the children and the command-line tool get settings of their own, which
        // other tests running at the same time cannot point elsewhere.
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        // Kept so that TearDown can put both variables back. An empty saved value is restored as
        // unset.
        if (const char* config = std::getenv("AUROVEL_CONFIG_DIR")) savedConfig = config;
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        ::setenv("AUROVEL_CONFIG_DIR", dir.file("config").c_str(), 1);
    }
    void TearDown() override
    {
        if (savedTmp.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", savedTmp.c_str(), 1);
        if (savedConfig.empty()) ::unsetenv("AUROVEL_CONFIG_DIR");
        else ::setenv("AUROVEL_CONFIG_DIR", savedConfig.c_str(), 1);
    }

    // Starts the child; its standard output is read line by line.
    void start(const std::string& mode)
    {
        // toChild's read end becomes the child's standard input, and fromChild's write end becomes
        // its standard output.
        int toChild[2], fromChild[2];
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(fromChild), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<std::string> env;
        // A copy of this process's environment plus the two child variables. `env` outlives
        // posix_spawn, because `envp` points into its strings.
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("AUROVEL_RECOVERY_CHILD=" + mode);
        env.push_back("AUROVEL_RECOVERY_DIR=" + dir.path());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The child is this same test program, found through the Linux path of the running
        // executable. argv needs a writable char array.
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The parent keeps only its own ends. Having closed the child's ends, the parent's reads
        // see end of input once the child is gone.
        input = ::fdopen(toChild[1], "w");
        output = ::fdopen(fromChild[0], "r");
    }
    std::string line()
    {
        char text[128];
        // An empty result means end of input, which the tests take as the child having ended.
        if (!std::fgets(text, sizeof text, output)) return {};
        std::string s = text;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void kill()
    {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Catches a child that ended with one of its own exit statuses (2 to 7, or 0) before the
        // kill arrived.
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        std::fclose(input);
        std::fclose(output);
    }
    // The index of the last state the child wrote down.
    int lastExpected()
    {
        // Counts the consecutive files from expected-0. With expected-0 to expected-3 present it
        // returns 3; with none it returns -1.
        int last = -1;
        while (::access(dir.file("expected-" + std::to_string(last + 1)).c_str(), F_OK) == 0) ++last;
        return last;
    }
    void removeExpected()
    {
        // Each new child numbers its states from 0 again. Stale higher-numbered files would
        // otherwise make lastExpected() point past the new child's last state.
        for (int step = lastExpected(); step >= 0; --step) std::remove(dir.file("expected-" + std::to_string(step)).c_str());
    }
    std::string expected(int step)
    {
        // A missing file reads as an empty string.
        std::ifstream in(dir.file("expected-" + std::to_string(step)));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Each test gets its own folder, and TMPDIR points into it during the test.
    test::TempDir dir;
    std::string savedTmp;
    std::string savedConfig;
    pid_t child = 0;
    FILE* input = nullptr;
    FILE* output = nullptr;
};

TEST_F(CrashRecoveryTest, AKilledEditorsDocumentComesBackAsItsLastJournal)
{
    struct Case {
        int killAfter;   // the journal write the child is killed after
    };
    // Killing after journal write 0, 1 or 2 covers a deletion, an insertion and a marker; 5 is an
    // insertion on the second lap of the cycle.
    for (const Case c : {Case{0}, Case{1}, Case{2}, Case{5}}) {
        SCOPED_TRACE(c.killAfter);
        start("steps");
        for (int step = 0; step <= c.killAfter; ++step) {
            // "next" is sent only before the final step, so at the kill the child is waiting for
            // input with its last journal written.
            ASSERT_EQ(line(), "journaled " + std::to_string(step));
            if (step < c.killAfter) {
                std::fputs("next\n", input);
                std::fflush(input);
            }
        }
        kill();

        const auto found = RecoverySession::list();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].problem.empty()) << found[0].problem;
        EXPECT_EQ(found[0].name, "source.wav");
        SoundDocument recovered;
        std::string error;
        ASSERT_TRUE(RecoverySession::recover(found[0].id, recovered, &error)) << error;
        // Must equal the newest state the child wrote down, not an earlier one.
        EXPECT_EQ(stateOf(recovered), expected(lastExpected()));
        removeExpected();
        // The recovered document counts as edited, yet has no undo history.
        EXPECT_TRUE(recovered.isDocumentEdited());
        EXPECT_FALSE(recovered.undoManager().canUndo());
        recovered.stopCaches();

        // From the command line: listed, saved, and then gone.
        auto listed = test::cli("recover --list");
        ASSERT_EQ(listed.status, 0) << listed.out;
        // rfind at position 0 returning 0 means the listing starts with the id, a tab, the name
        // and a tab.
        EXPECT_EQ(listed.out.rfind(found[0].id + "\tsource.wav\t", 0), 0u) << listed.out;
        const std::string out = dir.file("recovered-" + std::to_string(c.killAfter) + ".wav");
        auto saved = test::cli("recover " + found[0].id + " " + test::shellQuote(out));
        ASSERT_EQ(saved.status, 0) << saved.out;
        SoundDocument reread;
        ASSERT_TRUE(reread.readFromFile(out, {}, &error)) << error;
        EXPECT_EQ(reread.numFrames(), recovered.numFrames());
        EXPECT_EQ(reread.markers()->size(), recovered.markers()->size());
        reread.stopCaches();
        // Saving through the tool removes the session from both the library's list and the tool's
        // listing.
        EXPECT_TRUE(RecoverySession::list().empty());
        EXPECT_EQ(test::cli("recover --list").out, "");
    }
    // Nothing is left behind in the scratch folder.
    EXPECT_EQ(test::runCommand("ls -A " + test::shellQuote(dir.file("Aurovel_Temp")) + " | grep -q session"), 1);
}

TEST_F(CrashRecoveryTest, EditsAfterSavingOverTheOwnFileAreRecoveredFromTheReplacedFile)
{
    // In saved mode, the first step announced is 1.
    start("saved");
    ASSERT_EQ(line(), "journaled 1");
    kill();
    const auto found = RecoverySession::list();
    ASSERT_EQ(found.size(), 1u);
    SoundDocument recovered;
    std::string error;
    ASSERT_TRUE(RecoverySession::recover(found[0].id, recovered, &error)) << error;
    EXPECT_EQ(stateOf(recovered), expected(lastExpected()));
    recovered.stopCaches();
    ASSERT_TRUE(RecoverySession::discard(found[0].id));
}

TEST_F(CrashRecoveryTest, AKillDuringAJournalWriteLeavesTheWholePreviousOrNextJournal)
{
    // In race mode, the child keeps editing and journaling, so these delays land the kill at
    // different points, possibly inside a journal write.
    for (int delayMs : {3, 17, 41}) {
        SCOPED_TRACE(delayMs);
        start("race");
        ASSERT_EQ(line(), "journaled 0");
        ::usleep(delayMs * 1000);
        kill();
        const auto found = RecoverySession::list();
        ASSERT_EQ(found.size(), 1u);
        SoundDocument recovered;
        std::string error;
        ASSERT_TRUE(RecoverySession::recover(found[0].id, recovered, &error)) << error;
        const std::string state = stateOf(recovered);
        recovered.stopCaches();
        bool matches = false;
        // The latest step may not have been journaled yet, so any state the child wrote down is
        // accepted, searching from the newest back.
        for (int step = lastExpected(); !matches && step >= 0; --step) matches = state == expected(step);
        EXPECT_TRUE(matches) << "the recovered document is one the child had";
        ASSERT_TRUE(RecoverySession::discard(found[0].id));
        removeExpected();
    }
}

TEST_F(CrashRecoveryTest, AKilledRecordingKeepsEveryBlockWrittenBeforeTheKill)
{
    // Kills after the fifth and the twentieth block.
    for (int killAfter : {5, 20}) {
        SCOPED_TRACE(killAfter);
        start("recording");
        std::string said;
        // Reads until the chosen announcement. An empty line means the child's output ended first,
        // and the next assertion fails.
        do said = line();
        while (!said.empty() && said != "recorded " + std::to_string(killAfter));
        ASSERT_FALSE(said.empty());
        kill();
        const auto found = RecoverySession::list();
        ASSERT_EQ(found.size(), 1u);
        SoundDocument recovered;
        std::string error;
        ASSERT_TRUE(RecoverySession::recover(found[0].id, recovered, &error)) << error;
        // More blocks may have been journaled by the time the kill landed, so only a lower bound
        // is checked.
        ASSERT_GE(recovered.numFrames(), int64_t{killAfter} * kBlock);
        for (int32_t t = 0; t < 2; ++t) {
            const auto samples = recovered.sampleDataAtOffset(0, static_cast<int32_t>(recovered.numFrames()), t);
            ASSERT_TRUE(samples);
            // Checks every 997th frame of both tracks. For example, frame 4410 * 3 + 5 belongs to
            // block 3 and must hold 4/256.
            for (int64_t i = 0; i < recovered.numFrames(); i += 997)
                ASSERT_EQ((*samples)[i], blockValue(i / kBlock)) << "frame " << i << " of track " << t;
        }
        recovered.stopCaches();
        ASSERT_TRUE(RecoverySession::discard(found[0].id));
    }
}

TEST_F(CrashRecoveryTest, AJournalWhoseSourceChangedIsReportedNotRecovered)
{
    start("steps");
    ASSERT_EQ(line(), "journaled 0");
    kill();
    // The source is replaced by another file of the same name.
    ASSERT_EQ(test::cli("generate " + test::shellQuote(dir.file("source.wav")) + " --silence --duration 0.5").status, 0);
    const auto found = RecoverySession::list();
    ASSERT_EQ(found.size(), 1u);
    SoundDocument recovered;
    std::string error;
    // Recovery refuses with a "has changed" message and leaves the document empty.
    EXPECT_FALSE(RecoverySession::recover(found[0].id, recovered, &error));
    EXPECT_NE(error.find("has changed"), std::string::npos) << error;
    EXPECT_EQ(recovered.numFrames(), 0);
    auto saved = test::cli("recover " + found[0].id + " " + test::shellQuote(dir.file("x.wav")));
    // The tool fails with exit status 1 and prints the same message.
    EXPECT_EQ(saved.status, 1);
    EXPECT_NE(saved.out.find("has changed"), std::string::npos) << saved.out;
    // A session that failed to recover is kept for another try, until it is discarded explicitly.
    EXPECT_EQ(RecoverySession::list().size(), 1u) << "kept for another try";
    EXPECT_EQ(test::cli("recover --discard " + found[0].id).status, 0);
    EXPECT_TRUE(RecoverySession::list().empty());
}

} // namespace
} // namespace aurovel
