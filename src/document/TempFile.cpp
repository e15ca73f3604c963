#include "document/TempFile.h"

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

TempFile::TempFile(FileDescriptor file, std::string path) : mFile(std::move(file)), mPath(std::move(path)) {}

TempFile::~TempFile() = default;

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

std::shared_ptr<TempFile> TempFile::create(double sampleRate, std::string* error)
{
    std::string path;
    FileDescriptor fd = createTempFile(path, error);
    if (!fd) return nullptr;
    std::shared_ptr<TempFile> file(new TempFile(std::move(fd), path));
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
