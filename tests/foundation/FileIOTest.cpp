/*
 * Exercises the file helpers on real files, pipes and links made in a TempDir. It covers
 * FileDescriptor ownership, readFully and writeFully carrying on through short counts, signals and
 * a file size limit, and readWholeFile with its byte limit. It also covers AtomicFileWriter, which
 * prepares a new file beside the target and only replaces the target on commit. The small helpers
 * build test bytes and inspect a folder listing or a file's permission bits. Some tests change
 * process-wide settings (a signal handler, the file size limit, the umask) and put them back at
 * the end, so later tests see the usual ones.
 */
#include "foundation/FileIO.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace aurovel {
namespace {

using test::TempDir;

// Deterministic test bytes: byte i is (i * 7 + i / 251) mod 256, so bytes 0, 1 and 251 are 0, 7
// and 222. The i / 251 term keeps the sequence from repeating every 256 bytes, as i * 7 alone
// would, and every prefix of a longer pattern equals the shorter pattern.
std::vector<uint8_t> pattern(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// F_GETFD fails on a descriptor that is not open, so this tells whether a close really happened.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Sorted so tests can compare against a fixed list; names starting with a dot, such as a named
// temporary file, are listed too.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission, setuid, setgid and sticky bits; lstat does not follow a final symbolic
// link.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : mOld(::umask(mask)) {}
    ~ScopedUmask() { ::umask(mOld); }

private:
    mode_t mOld;
};

TEST(FileDescriptorTest, ClosesWhatItHoldsUnlessReleased)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        FileDescriptor reader(fds[0]);
        FileDescriptor moved(std::move(reader));
        // A moved-from descriptor is empty and will not close the number it handed on.
        EXPECT_FALSE(reader);
        EXPECT_TRUE(moved);
        EXPECT_EQ(moved.get(), fds[0]);
        // release hands the number back and leaves the object empty, so the end of the scope must
        // not close fds[0].
        EXPECT_EQ(moved.release(), fds[0]);
        EXPECT_FALSE(moved);
        // reset takes ownership of fds[1], which is then closed when moved goes out of scope.
        moved.reset(fds[1]);
    }
    EXPECT_TRUE(isOpen(fds[0])) << "a released descriptor stays open";
    EXPECT_FALSE(isOpen(fds[1])) << "a held descriptor closes with its owner";

    FileDescriptor a(fds[0]);
    a.reset();
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_TRUE(a.close()) << "closing an empty descriptor does nothing";
}

// The helper under test on this thread, the other end of a pipe on another that
// moves 1000 bytes at a time and interrupts this thread with a signal after each:
// the helper sees short counts and EINTR, and must still move every byte.
TEST(FileIOTest, PlainReadsAndWritesGoOnThroughShortCountsAndInterruptions)
{
    // An empty handler is enough, because the signal only has to interrupt the helper's system
    // calls.
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: interrupted calls fail with EINTR or return short
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    // One mebibyte is more than a pipe usually buffers, so the helper blocks and is interrupted
    // many times.
    const std::vector<uint8_t> sent = pattern(1 << 20);
    struct Case {
        const char* name;
        bool helperWrites;
    };
    const Case cases[] = {{"readFully from a pipe", false}, {"writeFully into a pipe", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        FileDescriptor readEnd(fds[0]);
        FileDescriptor writeEnd(fds[1]);
        // The peer signals this thread, the one where the helper under test runs.
        const pthread_t self = ::pthread_self();
        std::vector<uint8_t> received(sent.size());
        ssize_t got = -1;
        bool wrote = false;
        std::thread peer([&] {
            for (size_t done = 0; done < sent.size();) {
                const size_t n = std::min<size_t>(1000, sent.size() - done);
                // The peer takes the opposite side, reading when the helper writes and writing
                // when it reads, 1000 bytes at most per call.
                const ssize_t moved = c.helperWrites ? ::read(readEnd.get(), received.data() + done, n)
                                                     : ::write(writeEnd.get(), sent.data() + done, n);
                // Stops on end of file or an error instead of looping on a call that moves
                // nothing.
                if (moved <= 0) break;
                done += static_cast<size_t>(moved);
                ::pthread_kill(self, SIGUSR1);
            }
            // Closing the write end once the peer stops lets readFully see end of file instead of
            // blocking, whether or not every byte was sent.
            if (!c.helperWrites) writeEnd.reset();
        });
        if (c.helperWrites) {
            wrote = writeFully(writeEnd.get(), sent.data(), sent.size());
            // Closing the write end here makes the peer's read return 0 if writeFully stopped
            // early, so the join cannot hang.
            writeEnd.reset();
        } else {
            got = readFully(readEnd.get(), received.data(), received.size());
        }
        peer.join();
        if (c.helperWrites) {
            EXPECT_TRUE(wrote) << std::strerror(errno);
        } else {
            EXPECT_EQ(got, static_cast<ssize_t>(sent.size()));
            uint8_t more[16];
            // The write end is closed by now, so a further read meets end of file at once and
            // returns 0.
            EXPECT_EQ(readFully(readEnd.get(), more, sizeof more), 0) << "nothing after the end";
        }
        // In both cases the bytes land in received: readFully fills it, or the peer reads into it
        // what writeFully sent.
        EXPECT_TRUE(received == sent);
    }
    ::sigaction(SIGUSR1, &old, nullptr);
}

TEST(FileIOTest, PositionedReadsStopOnlyAtTheEnd)
{
    TempDir dir;
    const std::string path = dir.file("f");
    const std::vector<uint8_t> contents = pattern(5000);
    {
        FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        // The second positioned write, at offset 3000, completes the 5000-byte file.
        ASSERT_TRUE(writeFully(file.get(), contents.data(), 3000, 0));
        ASSERT_TRUE(writeFully(file.get(), contents.data() + 3000, 2000, 3000));
    }
    struct Case {
        off_t offset;
        size_t count;
        ssize_t expected;
    };
    // Each case is offset, count and expected return. A read crossing the end returns only what is
    // left (4900 + 500 gives 100), and one at or past the end returns 0.
    const Case cases[] = {{0, 5000, 5000}, {1234, 100, 100}, {4900, 500, 100}, {5000, 10, 0}, {9000, 10, 0}};
    const FileDescriptor file = openRegularFile(path);
    ASSERT_TRUE(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        std::vector<uint8_t> buffer(c.count);
        ASSERT_EQ(readFully(file.get(), buffer.data(), c.count, c.offset), c.expected);
        // Clamping the start to 5000 keeps the iterator inside contents when the offset is past
        // the end; the compared range is then empty.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.expected, contents.begin() + std::min<off_t>(c.offset, 5000)));
    }
    // A bad descriptor gives -1 with EBADF in errno, distinct from the 0 of end of file.
    EXPECT_EQ(readFully(-1, nullptr, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

// A file size limit makes the kernel take part of a write and refuse the rest.
TEST(FileIOTest, AWriteStoppedPartWayReportsTheError)
{
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // setrlimit cannot raise the soft limit above the hard one, so a hard limit under 4096 makes
    // the test impossible.
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 4096) GTEST_SKIP() << "file size limit too low";
    // By default SIGXFSZ ends the process; with it ignored, the write past the limit fails with
    // EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct Case {
        const char* name;
        std::function<bool(int, const std::vector<uint8_t>&)> write;
    };
    const Case cases[] = {
        {"pwrite", [](int fd, const std::vector<uint8_t>& b) { return writeFully(fd, b.data(), b.size(), 0); }},
        {"write", [](int fd, const std::vector<uint8_t>& b) { return writeFully(fd, b.data(), b.size()); }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        struct rlimit limit = old;
        // Only the soft limit is lowered, so the later restore to old stays allowed without
        // privileges.
        limit.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool ok = c.write(file.get(), pattern(10000));
        // errno is saved before the restoring setrlimit can change it.
        const int error = errno;
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, EFBIG);
        // Of the 10000 bytes only the first 4096 reach the file, and that prefix of pattern(10000)
        // equals pattern(4096).
        EXPECT_EQ(test::readFileBytes(path), std::vector<uint8_t>(pattern(4096))) << "the part taken is kept";
    }
    std::signal(SIGXFSZ, oldHandler);
}

TEST(FileIOTest, ReadWholeFileRefusesWhatIsLargerThanTheLimit)
{
    TempDir dir;
    // An empty file, a 100-byte file, a folder and a FIFO cover the success and refusal cases
    // below.
    test::writeFileBytes(dir.file("empty"), {});
    test::writeFileBytes(dir.file("hundred"), pattern(100));
    ::mkdir(dir.file("folder").c_str(), 0700);
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    struct Case {
        std::string path;
        size_t limit;
        int error;   // 0: read
        size_t size;
    };
    // A limit equal to the file size is accepted (100 of 100), while one byte under it is refused
    // with EFBIG.
    const Case cases[] = {
        {dir.file("empty"), 0, 0, 0},
        {dir.file("hundred"), 100, 0, 100},
        {dir.file("hundred"), 1000, 0, 100},
        {dir.file("hundred"), 99, EFBIG, 0},
        {dir.file("missing"), 100, ENOENT, 0},
        {dir.file("folder"), 100, EISDIR, 0},
        {dir.file("fifo"), 100, EINVAL, 0},   // refused without waiting for a writer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        std::string why;
        // errno is cleared so a match can only come from readWholeFile.
        errno = 0;
        const auto bytes = readWholeFile(c.path, c.limit, &why);
        if (c.error == 0) {
            ASSERT_TRUE(bytes) << why;
            EXPECT_EQ(*bytes, pattern(c.size));
        } else {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(errno, c.error);
            // EFBIG has its own text naming the limit; every other error is explained by its
            // strerror text.
            EXPECT_EQ(why, c.error == EFBIG ? "it is larger than 99 bytes" : std::string(std::strerror(c.error)));
        }
    }
}

TEST(FileIOTest, ReadWholeFileReadsToTheEndWhateverTheSizeSays)
{
    // Files under /proc say they are empty.
    const auto status = readWholeFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    const std::string text(status->begin(), status->end());
    EXPECT_NE(text.find("Name:"), std::string::npos);
    errno = 0;
    // A 10-byte limit is refused although the reported size is 0, so the limit is checked against
    // the bytes actually read.
    EXPECT_FALSE(readWholeFile("/proc/self/status", 10));
    EXPECT_EQ(errno, EFBIG);
}

TEST(AtomicFileWriterTest, ReplacesTheTargetOnlyOnCommit)
{
    // The cases' 0640 is 0666 with the umask bits 027 cleared.
    const ScopedUmask mask(027);
    struct Case {
        const char* name;
        std::optional<mode_t> oldMode;   // nullopt: no file yet
        AtomicWriteOptions options;
        bool commit;
        mode_t expectedMode;
    };
    // expectedMode only matters when a file remains; a new file dropped before commit leaves
    // nothing to stat.
    const Case cases[] = {
        {"a new file takes its mode from the umask", std::nullopt, {}, true, 0640},
        {"a replaced file too, unless asked", 0604, {}, true, 0640},
        {"the replaced file's mode when asked", 0604, {.keepExistingMode = true}, true, 0604},
        {"keeping the mode of no file", std::nullopt, {.keepExistingMode = true, .syncOnlyWhenReplacing = true}, true, 0640},
        {"an exact mode whatever the umask", 0600, {.mode = 0644}, true, 0644},
        {"a writer dropped before commit", 0604, {}, false, 0604},
        {"a new file dropped before commit", std::nullopt, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("take.aif");
        if (c.oldMode) {
            test::writeFileBytes(target, bytesOf("old"));
            ::chmod(target.c_str(), *c.oldMode);
        }
        {
            AtomicFileWriter writer(target, c.options);
            ASSERT_TRUE(writer) << std::strerror(writer.error());
            // replacing() reports whether a target already existed when the writer opened.
            EXPECT_EQ(writer.replacing(), c.oldMode.has_value());
            // The new file has no name (O_TMPFILE) or a temporary one beside the target.
            const size_t extra = writer.anonymous() ? 0u : 1u;
            EXPECT_EQ(folderEntries(dir.path()).size(), (c.oldMode ? 1u : 0u) + extra);
            ASSERT_TRUE(writer.write("new ", 4));
            ASSERT_TRUE(writer.write("contents", 8));
            EXPECT_EQ(test::readFileBytes(target), c.oldMode ? bytesOf("old") : std::vector<uint8_t>())
                << "the target is untouched until the commit";
            if (c.commit) {
                EXPECT_TRUE(writer.commit()) << std::strerror(writer.error());
            }
        }
        // A file remains when the commit ran or an old file was there. Otherwise the folder must
        // be empty, which shows the temporary file was removed too.
        if (c.commit || c.oldMode) {
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"take.aif"});
            EXPECT_EQ(test::readFileBytes(target), bytesOf(c.commit ? "new contents" : "old"));
            EXPECT_EQ(modeOf(target), c.expectedMode);
        } else {
            EXPECT_TRUE(folderEntries(dir.path()).empty());
        }
    }
}

TEST(AtomicFileWriterTest, AFailureLeavesTheTargetAndNoTemporaryFile)
{
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> prepare;   // answers the target
        bool opens;
        int error;
    };
    const Case cases[] = {
        {"a missing folder", [](const TempDir& d) { return d.file("absent/take.aif"); }, false, ENOENT},
        {"a target that is a folder",
         [](const TempDir& d) {
             ::mkdir(d.file("take.aif").c_str(), 0700);
             test::writeFileBytes(d.file("take.aif/inside"), bytesOf("kept"));
             return d.file("take.aif");
         },
         false, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = c.prepare(dir);
        const auto before = folderEntries(dir.path());
        {
            AtomicFileWriter writer(target);
            // Neither listed case opens, so the write is skipped and the commit reports the open
            // error.
            EXPECT_EQ(static_cast<bool>(writer), c.opens);
            if (c.opens) {
                EXPECT_TRUE(writer.write("x", 1));
            }
            errno = 0;
            EXPECT_FALSE(writer.commit());
            EXPECT_EQ(writer.error(), c.error);
            // After the failed commit the same error is given both by error() and in errno.
            EXPECT_EQ(errno, c.error);
        }
        // Matching the listing from before shows that no temporary name and no other change was
        // left behind.
        EXPECT_EQ(folderEntries(dir.path()), before);
    }
}

// A target that is a symbolic link: the new file takes the place of the file the
// link leads to, beside it, and the link stays a link.
TEST(AtomicFileWriterTest, ATargetLinkIsSavedThrough)
{
    TempDir dir;
    ::mkdir(dir.file("real").c_str(), 0700);
    test::writeFileBytes(dir.file("real/take.aif"), bytesOf("old"));
    ::chmod(dir.file("real/take.aif").c_str(), 0604);
    ASSERT_EQ(::symlink("real/take.aif", dir.file("middle").c_str()), 0);
    ASSERT_EQ(::symlink("middle", dir.file("link").c_str()), 0);
    // The target is reached through two links: link leads to middle, which leads to real/take.aif.
    AtomicFileWriter writer(dir.file("link"), {.keepExistingMode = true});
    ASSERT_TRUE(writer) << writer.refusal();
    EXPECT_TRUE(writer.replacing());
    // resolvedTarget follows the whole chain to the file itself, beside which the new file is
    // made.
    EXPECT_EQ(writer.resolvedTarget(), dir.file("real/take.aif"));
    ASSERT_TRUE(writer.write("new", 3));
    ASSERT_TRUE(writer.commit());
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(modeOf(dir.file("real/take.aif")), 0604u);
    EXPECT_EQ(test::readFileBytes(dir.file("real/take.aif")), bytesOf("new"));
    // Only the replaced file is in real, so no temporary name was left there.
    EXPECT_EQ(folderEntries(dir.file("real")), std::vector<std::string>{"take.aif"});
    // Both links survive, so the commit replaced the resolved file and not a link name.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"link", "middle", "real"}));

    // A link to nothing yet makes its file.
    ASSERT_EQ(::symlink("real/new.aif", dir.file("dangling").c_str()), 0);
    AtomicFileWriter second(dir.file("dangling"));
    ASSERT_TRUE(second.write("x", 1) && second.commit());
    EXPECT_EQ(test::readFileBytes(dir.file("real/new.aif")), bytesOf("x"));

    // A loop of links is refused.
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    // A link naming itself cannot be resolved, so the writer does not open.
    EXPECT_FALSE(AtomicFileWriter(dir.file("loop")));
}

// Outputs that are no file to replace, or that this user may not replace, are
// refused before anything is made; what is there stays as it was.
TEST(AtomicFileWriterTest, HostileOutputsAreRefused)
{
    // Root bypasses permission bits, so the read-only case below expects success only for root.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> prepare;   // answers the target
        int error;
        const char* refusal;
    };
    const Case cases[] = {
        {"a FIFO",
         [](const TempDir& d) {
             ::mkfifo(d.file("out.wav").c_str(), 0666);
             return d.file("out.wav");
         },
         EINVAL, "it is not a regular file"},
        {"a socket",
         [](const TempDir& d) {
             ::mknod(d.file("out.wav").c_str(), S_IFSOCK | 0666, 0);
             return d.file("out.wav");
         },
         EINVAL, "it is not a regular file"},
        {"a link to a FIFO",
         [](const TempDir& d) {
             ::mkfifo(d.file("fifo").c_str(), 0666);
             ::symlink("fifo", d.file("out.wav").c_str());
             return d.file("out.wav");
         },
         EINVAL, "it is not a regular file"},
        {"a folder",
         [](const TempDir& d) {
             ::mkdir(d.file("out.wav").c_str(), 0700);
             return d.file("out.wav");
         },
         EISDIR, "it is a folder"},
        {"a missing folder", [](const TempDir& d) { return d.file("absent/out.wav"); }, ENOENT, "cannot write in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = c.prepare(dir);
        const auto before = folderEntries(dir.path());
        std::string why;
        EXPECT_FALSE(checkOutputPath(target, &why));
        EXPECT_EQ(errno, c.error);
        // rfind at position 0 checks only the start of the text, because the missing-folder
        // refusal goes on after its prefix.
        EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
        {
            AtomicFileWriter writer(target);
            EXPECT_FALSE(writer);
            EXPECT_EQ(writer.error(), c.error);
            // The writer refuses with the same errno and text that checkOutputPath gave.
            EXPECT_EQ(writer.refusal(), why);
            EXPECT_FALSE(writer.commit());
        }
        EXPECT_EQ(folderEntries(dir.path()), before);
    }

    // A device: only root could replace /dev/null; nothing is opened or made.
    std::string why;
    // /dev/null is a character device, not a regular file; the stat below checks it is still one
    // after the refused writer.
    EXPECT_FALSE(checkOutputPath("/dev/null", &why));
    EXPECT_EQ(why, "it is not a regular file");
    EXPECT_FALSE(AtomicFileWriter("/dev/null"));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A read-only file: refused unless root, who may write it anyway.
    TempDir dir;
    test::writeFileBytes(dir.file("kept.wav"), bytesOf("old"));
    ::chmod(dir.file("kept.wav").c_str(), 0444);
    // The check passes exactly when running as root.
    EXPECT_EQ(checkOutputPath(dir.file("kept.wav"), &why), root) << why;
    if (!root) {
        EXPECT_EQ(why, std::string("it cannot be written: ") + std::strerror(EACCES));
    }
}

// Root replacing someone else's file gives the new one the old owner, group and
// (when asked) mode.
TEST(AtomicFileWriterTest, AReplacedFileKeepsItsOwner)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    const std::string target = dir.file("theirs.wav");
    test::writeFileBytes(target, bytesOf("old"));
    // Gives the file ids other than root's, which only root may do.
    ASSERT_EQ(::chown(target.c_str(), 65534, 65533), 0);
    ::chmod(target.c_str(), 0640);
    AtomicFileWriter writer(target, {.keepExistingMode = true});
    ASSERT_TRUE(writer.write("new", 3) && writer.commit());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65533u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::readFileBytes(target), bytesOf("new"));
}

// With O_TMPFILE the new file has no name until the commit: a process killed
// while writing leaves nothing. The named file is the fallback elsewhere.
TEST(AtomicFileWriterTest, TheNewFileHasNoNameUntilTheCommit)
{
    TempDir dir;
    const std::string target = dir.file("take.aif");
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer);
    if (!writer.anonymous()) GTEST_SKIP() << "this file system has no O_TMPFILE";
    ASSERT_TRUE(writer.write("new", 3));
    // After a write the folder is still empty, since the unnamed file has no entry.
    EXPECT_TRUE(folderEntries(dir.path()).empty());
    // temporaryPath still answers a name beside the target, a dot followed by the target's name
    // and a fixed suffix.
    EXPECT_EQ(writer.temporaryPath().rfind(dir.file(".take.aif.aurovel-"), 0), 0u);
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"take.aif"});
    EXPECT_EQ(test::readFileBytes(target), bytesOf("new"));
}

// Someone who opened the old file before the commit reads the old contents on.
TEST(AtomicFileWriterTest, AnOpenReaderKeepsTheOldFile)
{
    TempDir dir;
    const std::string target = dir.file("take.aif");
    test::writeFileBytes(target, bytesOf("old contents"));
    const FileDescriptor reader = openRegularFile(target);
    ASSERT_TRUE(reader);
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.write("new", 3));
    ASSERT_TRUE(writer.commit());
    char buffer[32];
    // The reader still gets the 12 old bytes at offset 0, so the commit put a new file under the
    // name instead of rewriting the one already open.
    ASSERT_EQ(readFully(reader.get(), buffer, sizeof buffer, 0), 12);
    EXPECT_EQ(std::string(buffer, 12), "old contents");
}

} // namespace
} // namespace aurovel
