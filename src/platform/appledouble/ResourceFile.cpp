#include "platform/appledouble/ResourceFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/appledouble/AppleDouble.h"

namespace aurovel {

namespace {

const char* const kForkAttributes[] = {"user.com.apple.ResourceFork", "com.apple.ResourceFork"};
const char* const kFinderInfoAttributes[] = {"user.com.apple.FinderInfo", "com.apple.FinderInfo"};

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole of a regular file of at most `limit` bytes. nullopt when there is no
// such file; *tooLarge when it is larger.
std::optional<std::vector<uint8_t>> readSmallFile(const std::string& path, size_t limit, bool* tooLarge)
{
    // Non-blocking, so that a FIFO in the companion's place cannot stall the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        if (tooLarge) *tooLarge = true;
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

std::optional<std::vector<uint8_t>> readAttribute(const std::string& path, const char* name)
{
    const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0 || static_cast<size_t>(size) > ResourceFile::kMaxForkSize) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const ssize_t n = ::getxattr(path.c_str(), name, bytes.data(), bytes.size());
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

// A companion's contents: AppleDouble or AppleSingle, or a bare resource fork.
std::optional<ResourceFork> forkOfCompanion(const std::vector<uint8_t>& bytes, std::string* error)
{
    if (AppleDouble::hasMagic(bytes.data(), bytes.size())) {
        auto container = AppleDouble::parse(bytes.data(), bytes.size(), error);
        if (!container) return std::nullopt;
        if (!container->resourceFork()) {
            if (error) *error = "the AppleDouble file holds no resource fork";
            return std::nullopt;
        }
        return ResourceFork::parse(*container->resourceFork(), error);
    }
    return ResourceFork::parse(bytes, error);
}

bool fail(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return false;
}

} // namespace

std::string ResourceFile::companionPath(const std::string& path)
{
    return folderOf(path) + "._" + nameOf(path);
}

std::optional<ResourceFork> ResourceFile::readFork(const std::string& path, std::string* error, std::string* source)
{
    std::string firstError;
    auto note = [&](const std::string& where, const std::string& reason) {
        if (firstError.empty()) firstError = "the resource fork in " + where + " cannot be read: " + reason;
    };

    const std::string candidates[] = {companionPath(path), folderOf(path) + ".AppleDouble/" + nameOf(path)};
    for (const std::string& candidate : candidates) {
        bool tooLarge = false;
        auto bytes = readSmallFile(candidate, kMaxForkSize, &tooLarge);
        if (tooLarge) note(nameOf(candidate), "it is too large");
        if (!bytes) continue;
        std::string reason;
        if (auto fork = forkOfCompanion(*bytes, &reason)) {
            if (source) *source = candidate.substr(folderOf(path).size());
            return fork;
        }
        note(candidate.substr(folderOf(path).size()), reason);
    }
    for (const char* name : kForkAttributes) {
        auto bytes = readAttribute(path, name);
        if (!bytes) continue;
        std::string reason;
        if (auto fork = ResourceFork::parse(*bytes, &reason)) {
            if (source) *source = name;
            return fork;
        }
        note(name, reason);
    }
    if (error) *error = firstError;
    return std::nullopt;
}

FourCharCode ResourceFile::fileType(const std::string& path)
{
    for (const std::string& candidate : {companionPath(path), folderOf(path) + ".AppleDouble/" + nameOf(path)}) {
        auto bytes = readSmallFile(candidate, kMaxForkSize, nullptr);
        if (!bytes || !AppleDouble::hasMagic(bytes->data(), bytes->size())) continue;
        auto container = AppleDouble::parse(bytes->data(), bytes->size());
        if (container && container->fileType() != 0) return container->fileType();
    }
    for (const char* name : kFinderInfoAttributes) {
        if (auto bytes = readAttribute(path, name)) {
            if (const FourCharCode type = AppleDouble::fileTypeOfFinderInfo(*bytes)) return type;
        }
    }
    return 0;
}

bool ResourceFile::writeCompanion(const std::string& path, const ResourceFork& fork, FourCharCode fileType,
                                  FourCharCode creator, std::string* error)
{
    const std::vector<uint8_t> forkBytes = fork.data();
    if (forkBytes.empty()) return fail(error, "the resources do not fit in a resource fork");
    const std::vector<uint8_t> bytes = AppleDouble::build(forkBytes, fileType, creator);

    const std::string target = companionPath(path);
    std::string temporary = target + ".aurovel-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, "cannot create " + nameOf(target) + ": " + std::strerror(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = fail(error, "cannot write " + nameOf(target) + ": " + (n < 0 ? std::strerror(errno) : "the disk is full"));
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = fail(error, "cannot write " + nameOf(target) + ": " + std::strerror(errno));
    if (::close(fd) != 0 && ok) ok = fail(error, "cannot write " + nameOf(target) + ": " + std::strerror(errno));
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = fail(error, "cannot write " + nameOf(target) + ": " + std::strerror(errno));
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool ResourceFile::moveCompanion(const std::string& from, const std::string& to, std::string* error)
{
    const std::string target = companionPath(to);
    if (::rename(companionPath(from).c_str(), target.c_str()) != 0) {
        return fail(error, "cannot write " + nameOf(target) + ": " + std::strerror(errno));
    }
    return true;
}

void ResourceFile::removeCompanion(const std::string& path)
{
    ::unlink(companionPath(path).c_str());
}

} // namespace aurovel
