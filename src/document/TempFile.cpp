#include "document/TempFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/BigEndianOutputStream.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"

namespace aurovel {

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string systemTemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp && isDirectory(tmp)) return tmp;
    return "/tmp";
}

// A folder we can trust: a real directory (not a link), ours, closed to others.
bool isPrivateFolder(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// The private scratch folders this process made, by the folder they are in.
// They are removed when the process ends; their files have no names, so they
// are empty by then.
struct PrivateFolders {
    std::mutex lock;
    std::map<std::string, std::string> folders;
    ~PrivateFolders()
    {
        for (const auto& entry : folders) ::rmdir(entry.second.c_str());
    }
};

PrivateFolders& privateFolders()
{
    static PrivateFolders folders;
    return folders;
}

} // namespace

static std::mutex& keptFolderLock()
{
    static std::mutex lock;
    return lock;
}

static std::string& keptFolderPath()
{
    static std::string path;
    return path;
}

TempFile::TempFile(FileDescriptor file, std::string path, std::string keptPath)
    : mFile(std::move(file)), mPath(std::move(path)), mKeptPath(std::move(keptPath))
{
}

TempFile::~TempFile()
{
    if (!mKeptPath.empty()) ::unlink(mKeptPath.c_str());
}

void TempFile::setKeptFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(keptFolderLock());
    keptFolderPath() = folder;
}

std::string TempFile::keptFolder()
{
    std::lock_guard<std::mutex> lock(keptFolderLock());
    return keptFolderPath();
}

std::shared_ptr<TempFile> TempFile::adoptKeptFile(const std::string& path, std::string* error)
{
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno ? errno : EINVAL);
        return nullptr;
    }
    uint8_t start[4] = {};
    if (st.st_size < kHeaderLength || readFully(fd.get(), start, 4, 0) != 4 || std::memcmp(start, "caff", 4) != 0) {
        if (error) *error = path + " is not a temporary sample file";
        return nullptr;
    }
    const std::string folder = path.substr(0, path.find_last_of('/'));
    std::shared_ptr<TempFile> file(new TempFile(std::move(fd), folder));
    file->mAdoptedPath = path;
    // Whole samples only: a sample cut short by a crash is left out.
    file->mLength = kHeaderLength + (static_cast<uint64_t>(st.st_size) - kHeaderLength) / 4 * 4;
    return file;
}

std::vector<uint8_t> TempFile::headerWithSampleRate(double sampleRate)
{
    BigEndianOutputStream out;
    out.writeBytes("caff", 4);
    out.writeShort(1);          // file version
    out.writeShort(0);          // file flags
    out.writeBytes("desc", 4);
    out.writeLongLong(32);
    out.writeDouble(sampleRate);
    out.writeBytes("lpcm", 4);
    out.writeInteger(1);        // floating point, native order
    out.writeInteger(4);        // bytes per packet
    out.writeInteger(1);        // frames per packet
    out.writeInteger(1);        // channels per frame
    out.writeInteger(32);       // bits per channel
    out.writeBytes("data", 4);
    out.writeLongLong(-1);      // size unknown: runs to the end of the file
    return out.data();
}

std::string TempFile::scratchFolder(std::string* error)
{
    std::string base = Defaults::standard().stringForKey("tempDirectory");
    if (base.empty() || !isDirectory(base)) base = systemTemporaryFolder();

    const std::string folder = base + "/Aurovel_Temp";
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        ::unlink(folder.c_str());   // a stray file of ours in the folder's place
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create the scratch folder " + folder + ": " + std::strerror(errno);
        return {};
    }
    if (isPrivateFolder(folder)) return folder;

    // Someone else's folder, or a link: a private one instead, made once.
    PrivateFolders& made = privateFolders();
    std::lock_guard<std::mutex> lock(made.lock);
    auto known = made.folders.find(base);
    if (known != made.folders.end() && isPrivateFolder(known->second)) return known->second;
    std::string pattern = base + "/Aurovel_Temp-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error) *error = "cannot create a private scratch folder in " + base + ": " + std::strerror(errno);
        return {};
    }
    made.folders[base] = pattern;
    return pattern;
}

FileDescriptor TempFile::createTempFile(std::string& folder, std::string* error)
{
    folder = scratchFolder(error);
    if (folder.empty()) return {};
    FileDescriptor file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file) return file;
    // No O_TMPFILE here: a name, given up as soon as the file is open.
    for (int n = 1; n < 1000000; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "Aurovel_Temp-%03d.caf", n);
        const std::string candidate = folder + "/" + name;
        file.reset(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file) {
            if (::unlink(candidate.c_str()) != 0) Log::format("Could not delete temp file: %s", candidate.c_str());
            return file;
        }
        if (errno != EEXIST) {
            if (error) *error = "cannot create a temporary file in " + folder + ": " + std::strerror(errno);
            return {};
        }
    }
    if (error) *error = "no free temporary file name in " + folder;
    return {};
}

bool TempFile::moveIntoKeptFolder(const std::string& folder)
{
    if (mAdoptedPath.empty()) return false;
    static std::atomic<uint64_t> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/recovered-%d-%06llu.caf", static_cast<int>(::getpid()),
                      static_cast<unsigned long long>(++counter));
        const std::string target = folder + name;
        // A second name rather than a move: other journals of the same ended
        // session may name the file too; it goes with that session's folder.
        if (::link(mAdoptedPath.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        mKeptPath = target;
        mPath = folder;
        mAdoptedPath.clear();
        return true;
    }
    return false;
}

std::shared_ptr<TempFile> TempFile::create(double sampleRate, std::string* error)
{
    std::string path;
    std::string keptPath;
    FileDescriptor fd;
    if (const std::string kept = keptFolder(); !kept.empty()) {
        static std::atomic<uint64_t> counter{0};
        for (int attempt = 0; attempt < 1000 && !fd; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, "/%06llu.caf", static_cast<unsigned long long>(++counter));
            keptPath = kept + name;
            fd.reset(::open(keptPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd && errno != EEXIST) break;
        }
        if (fd) path = kept;
        else keptPath.clear();   // the folder went away: fall back to a file without a name
    }
    if (!fd) fd = createTempFile(path, error);
    if (!fd) return nullptr;
    std::shared_ptr<TempFile> file(new TempFile(std::move(fd), path, keptPath));
    const std::vector<uint8_t> header = headerWithSampleRate(sampleRate);
    if (!file->appendData(header.data(), header.size())) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    return file;
}

bool TempFile::appendData(const void* bytes, size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    if (!writeFully(mFile.get(), bytes, count, static_cast<off_t>(mLength))) {
        mError = std::string("cannot write a temporary file in ") + mPath + ": " + std::strerror(errno);
        // Leave the file as it was before this append.
        if (::ftruncate(mFile.get(), static_cast<off_t>(mLength)) != 0) {}
        return false;
    }
    mLength += count;
    return true;
}

size_t TempFile::readAtOffset(uint64_t offset, void* destination, size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const ssize_t got = readFully(mFile.get(), destination, count, static_cast<off_t>(offset));
    return got < 0 ? 0 : static_cast<size_t>(got);
}

std::vector<uint8_t> TempFile::dataAtOffset(uint64_t offset, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    bytes.resize(readAtOffset(offset, bytes.data(), count));
    return bytes;
}

uint64_t TempFile::length()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    return mLength;
}

} // namespace aurovel
