#include "foundation/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace aurovel {

void FileDescriptor::reset(int fd)
{
    if (mFd >= 0 && mFd != fd) {
        const int saved = errno;
        ::close(mFd);
        errno = saved;
    }
    mFd = fd;
}

bool FileDescriptor::close()
{
    const int fd = release();
    // Linux frees the descriptor even when close() fails: never retried.
    return fd < 0 || ::close(fd) == 0;
}

FileDescriptor openRegularFile(const std::string& path, struct stat* info)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return file;
    struct stat st;
    if (::fstat(file.get(), &st) != 0) return FileDescriptor();
    if (!S_ISREG(st.st_mode)) {
        file.reset();
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return file;
    }
    if (info) *info = st;
    return file;
}

namespace {

// Runs `step(done)` until `count` bytes are through, through EINTR and short counts.
template <typename Step>
ssize_t transferFully(size_t count, bool stopAtZero, Step step)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            if (stopAtZero) break;
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

ssize_t readFully(int fd, void* destination, size_t count, off_t offset)
{
    auto* out = static_cast<uint8_t*>(destination);
    return transferFully(count, true, [&](size_t done) {
        return ::pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
    });
}

ssize_t readFully(int fd, void* destination, size_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    return transferFully(count, true, [&](size_t done) { return ::read(fd, out + done, count - done); });
}

bool writeFully(int fd, const void* bytes, size_t count, off_t offset)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    return transferFully(count, false, [&](size_t done) {
        return ::pwrite(fd, in + done, count - done, offset + static_cast<off_t>(done));
    }) >= 0;
}

bool writeFully(int fd, const void* bytes, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    return transferFully(count, false, [&](size_t done) { return ::write(fd, in + done, count - done); }) >= 0;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t limit, std::string* error)
{
    const auto fail = [&](int code) -> std::optional<std::vector<uint8_t>> {
        if (error) {
            *error = code == EFBIG ? "it is larger than " + std::to_string(limit) + " bytes" : std::strerror(code);
        }
        errno = code;
        return std::nullopt;
    };
    struct stat st;
    const FileDescriptor file = openRegularFile(path, &st);
    if (!file) return fail(errno);
    if (static_cast<uint64_t>(st.st_size) > limit) return fail(EFBIG);
    // The size is a hint (a file may grow, and some report none): read to the
    // end, one byte past the limit at most.
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        const ssize_t n = readFully(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) return fail(errno);
        done += static_cast<size_t>(n);
        if (done < bytes.size()) break;
        if (done > limit) return fail(EFBIG);
        bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    bytes.resize(done);
    return bytes;
}

namespace {

// ".NAME.aurovel-XXXXXX" beside `target`, with six random letters and digits.
std::string temporaryNameBeside(const std::string& target)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string result = folder + "." + name + ".aurovel-";
    for (int i = 0; i < 6; ++i) result += kLetters[pick(random)];
    return result;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string resolveOutputPath(const std::string& path)
{
    std::string current = path;
    for (int links = 0; links <= 40; ++links) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string destination(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), destination.data(), destination.size());
        if (length <= 0 || static_cast<size_t>(length) >= destination.size()) return current;
        destination.resize(static_cast<size_t>(length));
        if (destination[0] == '/') {
            current = destination;
        } else {
            const size_t slash = current.find_last_of('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + destination;
        }
    }
    errno = ELOOP;
    return {};
}

bool checkOutputPath(const std::string& path, std::string* error)
{
    const auto refuse = [&](int code, const std::string& why) {
        if (error) *error = why;
        errno = code;
        return false;
    };
    const std::string target = resolveOutputPath(path);
    if (target.empty()) return refuse(ELOOP, std::strerror(ELOOP));
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return refuse(EISDIR, "it is a folder");
        if (!S_ISREG(st.st_mode)) return refuse(EINVAL, "it is not a regular file");
        // rename() would replace a file in a folder open to all whoever owns it:
        // only who may write the file may replace it.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            const int code = errno;
            return refuse(code, std::string("it cannot be written: ") + std::strerror(code));
        }
    } else if (errno != ENOENT) {
        const int code = errno;
        return refuse(code, std::strerror(code));
    }
    const std::string folder = folderOf(target);
    int code = 0;
    if (::stat(folder.c_str(), &st) != 0) code = errno;
    else if (!S_ISDIR(st.st_mode)) code = ENOTDIR;
    else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) code = errno;
    if (code != 0) return refuse(code, "cannot write in " + folder + ": " + std::strerror(code));
    return true;
}

namespace {

// Gives the new file the owner and group of the one it replaces, as far as this
// user may: root gives both, others only a group they belong to.
void takeOwnership(int fd, const struct stat& existing)
{
    struct stat mine;
    if (::fstat(fd, &mine) != 0 || (mine.st_uid == existing.st_uid && mine.st_gid == existing.st_gid)) return;
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno == EPERM) {
        if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {}
    }
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& target, const AtomicWriteOptions& options)
    : mTarget(resolveOutputPath(target))
{
    if (mTarget.empty() || !checkOutputPath(mTarget, &mRefusal)) {
        if (mTarget.empty()) mRefusal = std::strerror(errno);
        mError = errno;
        return;
    }
    struct stat existing;
    mReplacing = ::stat(mTarget.c_str(), &existing) == 0;
    mSync = !options.syncOnlyWhenReplacing || mReplacing;
    // Created with 0666 (or the mode asked for), so that the kernel applies the umask.
    const mode_t createMode = options.mode ? *options.mode : 0666;
    // Without a name first; where the file system cannot do that, under a fresh one.
    mTemporary = temporaryNameBeside(mTarget);
    mFile.reset(::open(folderOf(mTarget).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, createMode));
    mAnonymous = static_cast<bool>(mFile);
    for (int attempt = 0; attempt < 100 && !mFile; ++attempt) {
        mTemporary = temporaryNameBeside(mTarget);
        mFile.reset(::open(mTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (!mFile && errno != EEXIST) break;
    }
    if (!mFile) {
        mError = errno;
        mTemporary.clear();
        return;
    }
    if (mReplacing) takeOwnership(mFile.get(), existing);
    std::optional<mode_t> exactMode = options.mode;
    if (options.keepExistingMode && mReplacing) exactMode = existing.st_mode & 07777;
    if (exactMode && ::fchmod(mFile.get(), *exactMode) != 0) failed();
}

AtomicFileWriter::~AtomicFileWriter()
{
    mFile.reset();
    if (!mCommitted && !mAnonymous && !mTemporary.empty()) ::unlink(mTemporary.c_str());
}

bool AtomicFileWriter::failed()
{
    mError = errno;
    mFile.reset();
    errno = mError;
    return false;
}

bool AtomicFileWriter::write(const void* bytes, size_t count)
{
    if (!mFile) {
        errno = mError != 0 ? mError : EBADF;
        return false;
    }
    return writeFully(mFile.get(), bytes, count) || failed();
}

bool AtomicFileWriter::linkTemporaryName()
{
    // A name cannot be linked over an existing one: the file gets a fresh
    // temporary name, which the rename then moves onto the target.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(mFile.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) mTemporary = temporaryNameBeside(mTarget);
        // Through /proc for any user; AT_EMPTY_PATH where /proc is missing (root only).
        if (::linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, mTemporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && ::linkat(mFile.get(), "", AT_FDCWD, mTemporary.c_str(), AT_EMPTY_PATH) == 0)) {
            mAnonymous = false;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool AtomicFileWriter::commit()
{
    if (!mFile) {
        errno = mError != 0 ? mError : EBADF;
        return false;
    }
    if (mSync && ::fsync(mFile.get()) != 0) return failed();
    if (mAnonymous && !linkTemporaryName()) return failed();
    if (!mFile.close()) return failed();
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0) return failed();
    mCommitted = true;
    if (mSync) {
        // The rename itself reaches the disk with the folder. A file system that
        // cannot sync folders (EINVAL) has nothing more to do.
        FileDescriptor folder(::open(folderOf(mTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder || (::fsync(folder.get()) != 0 && errno != EINVAL)) return failed();
    }
    return true;
}

} // namespace aurovel
