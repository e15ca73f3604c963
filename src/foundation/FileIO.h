#pragma once
// POSIX file handling for every reader and writer: a descriptor that closes
// itself, reads and writes that go on through interruptions and short counts,
// the read of a whole small file, and the replacement of a file by a new one
// written beside it.
//
// Failures answer false (or -1, nullopt) with errno set, as the system calls do.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

namespace aurovel {

// Owns one open file descriptor and closes it when destroyed. Move-only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : mFd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return mFd; }
    explicit operator bool() const { return mFd >= 0; }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }
    // Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1);
    // Closes now; false with errno set when close() reports a failure (a write
    // that did not reach the disk). Empty afterwards either way.
    bool close();

private:
    int mFd = -1;
};

// Opens a regular file read-only, without waiting on a FIFO in its place. An
// empty descriptor with errno set when it cannot: EISDIR for a folder, EINVAL for
// anything else that is not a regular file. *info, when given, gets its fstat().
FileDescriptor openRegularFile(const std::string& path, struct stat* info = nullptr);

// Reads `count` bytes at `offset` (pread) or from the current position (read),
// going on after interruptions and short reads. Answers the number of bytes read,
// fewer than `count` only at the end of the file, or -1 with errno set.
ssize_t readFully(int fd, void* destination, size_t count, off_t offset);
ssize_t readFully(int fd, void* destination, size_t count);

// Writes all `count` bytes at `offset` (pwrite) or at the current position
// (write), going on after interruptions and short writes. False with errno set
// when it fails; a write that makes no progress is ENOSPC.
bool writeFully(int fd, const void* bytes, size_t count, off_t offset);
bool writeFully(int fd, const void* bytes, size_t count);

// The whole of the regular file at `path` when it holds at most `limit` bytes.
// nullopt with errno set otherwise: EFBIG when it is larger (it is not read),
// EISDIR or EINVAL when it is not a regular file, else the error of open or read.
// *error, when given, says why in a few words.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t limit, std::string* error = nullptr);

// The file a save to `path` replaces or creates: `path` with its symbolic links
// followed to the end of the chain, a relative link read from the link's folder.
// `path` itself when it is no link. Empty with errno ELOOP after 40 links.
std::string resolveOutputPath(const std::string& path);

// Whether a file may be saved as `path` (its links followed): true when nothing
// is there yet and the folder is there, or when a regular file is there that this
// user may write. False with errno set and *error, when given, saying why in a
// few words: "it is a folder" (EISDIR), "it is not a regular file" (a device, a
// FIFO or a socket: EINVAL), "it cannot be written: Permission denied" (the error
// of access()), "cannot write in FOLDER: No such file or directory". Nothing is
// opened, so a FIFO does not block and a device is not touched.
bool checkOutputPath(const std::string& path, std::string* error = nullptr);

// How an AtomicFileWriter makes its file.
struct AtomicWriteOptions {
    // The new file's permission bits are 0666 less the umask (the kernel applies
    // it at creation), unless:
    bool keepExistingMode = false;   // those of the file it replaces, when there is one
    std::optional<mode_t> mode = std::nullopt;   // exactly these, whatever the umask
    // The file and its folder reach the disk before commit() answers, so that a
    // crash leaves the old file or the new one, never an empty one. With this set,
    // only when an existing file is replaced: a new name has nothing to lose.
    bool syncOnlyWhenReplacing = false;
};

// Writes a new file beside `target` and puts it in the target's place in
// commit(): readers see the old file or the new one, never a part of one, and
// whoever still has the old file open keeps reading the old contents. The new
// file has no name until the commit where the file system allows (O_TMPFILE), so
// that nothing is left behind whatever ends the process; elsewhere it is written
// as ".NAME.aurovel-XXXXXX". Destroyed without a successful commit() (a failure,
// a cancel), it leaves no new file and the target as it was.
//
// A target that is a symbolic link is saved into the file the link leads to; the
// link stays. A target that checkOutputPath() refuses is not touched: the writer
// is false from the start and refusal() says why. A replaced file keeps its
// owner and group where this user may give them (root), as well as its mode
// when asked.
class AtomicFileWriter {
public:
    AtomicFileWriter(const std::string& target, const AtomicWriteOptions& options = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the target was refused or the new file could not be made
    // (error() and refusal() say why).
    explicit operator bool() const { return static_cast<bool>(mFile); }
    // The new file, open for reading and writing.
    int fd() const { return mFile.get(); }
    // The new file's name beside the target: the one it has, or, when it has
    // none yet, the one it would have (companion files take theirs from it).
    const std::string& temporaryPath() const { return mTemporary; }
    // True while the new file has no name in the folder.
    bool anonymous() const { return mAnonymous; }
    // The file the commit replaces or creates (the target, its links followed).
    const std::string& resolvedTarget() const { return mTarget; }
    // Why checkOutputPath() refused the target; empty when it did not.
    const std::string& refusal() const { return mRefusal; }
    // True when the target existed when this writer was made.
    bool replacing() const { return mReplacing; }

    // Appends bytes at the current position.
    bool write(const void* bytes, size_t count);
    // Flushes (see AtomicWriteOptions), gives the new file its temporary name if
    // it has none, closes it and renames it onto the target. False with error() set when any step fails; the
    // temporary file is then removed when the writer goes.
    bool commit();
    // The errno of the last failure; 0 when none.
    int error() const { return mError; }

private:
    bool failed();
    bool linkTemporaryName();

    std::string mTarget;
    std::string mTemporary;
    std::string mRefusal;
    FileDescriptor mFile;
    bool mAnonymous = false;
    bool mReplacing = false;
    bool mSync = true;
    bool mCommitted = false;
    int mError = 0;
};

} // namespace aurovel
