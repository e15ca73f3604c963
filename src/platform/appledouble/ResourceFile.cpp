/*
 * Finds and keeps the resource fork and file type of a file on a file system without forks.
 * readFork() and fileType() try the "._NAME" companion, then ".AppleDouble/NAME", then extended
 * attributes, and return the first that reads. Companion contents go through AppleDouble when they
 * carry its magic; otherwise they are parsed as a bare fork. writeCompanion() serializes the fork
 * into an AppleDouble container. moveCompanion() and removeCompanion() keep a companion beside its
 * file when that file is renamed or deleted.
 */
#include "platform/appledouble/ResourceFile.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "foundation/FileIO.h"
#include "platform/appledouble/AppleDouble.h"

namespace aurovel {

namespace {

// Each list tries the "user." namespace name first, then the bare name.
const char* const kForkAttributes[] = {"user.com.apple.ResourceFork", "com.apple.ResourceFork"};
const char* const kFinderInfoAttributes[] = {"user.com.apple.FinderInfo", "com.apple.FinderInfo"};

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // The returned folder keeps its trailing slash and a bare name gives an empty folder, so
    // "dir/name" maps to "dir/._name" and "name" to "._name".
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::vector<uint8_t>> readAttribute(const std::string& path, const char* name)
{
    // Sizes the value with a null buffer first, and refuses values over kMaxForkSize before
    // allocating.
    const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0 || static_cast<size_t>(size) > ResourceFile::kMaxForkSize) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const ssize_t n = ::getxattr(path.c_str(), name, bytes.data(), bytes.size());
    if (n < 0) return std::nullopt;
    // The second read may return fewer bytes if the value shrank in between; a value that grew
    // makes it fail, and the attribute then counts as absent.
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
    // Only the first failure is kept, so a later candidate's reason does not hide an earlier one.
    auto note = [&](const std::string& where, const std::string& reason) {
        if (firstError.empty()) firstError = "the resource fork in " + where + " cannot be read: " + reason;
    };

    const std::string candidates[] = {companionPath(path), folderOf(path) + ".AppleDouble/" + nameOf(path)};
    for (const std::string& candidate : candidates) {
        auto bytes = readWholeFile(candidate, kMaxForkSize);
        // A missing file is skipped silently; only an oversized one, or one that fails to parse,
        // leaves a reason.
        if (!bytes && errno == EFBIG) note(nameOf(candidate), "it is too large");
        if (!bytes) continue;
        std::string reason;
        if (auto fork = forkOfCompanion(*bytes, &reason)) {
            // The source is the candidate relative to the file's folder, e.g. "._name" or
            // ".AppleDouble/name".
            if (source) *source = candidate.substr(folderOf(path).size());
            return fork;
        }
        note(candidate.substr(folderOf(path).size()), reason);
    }
    for (const char* name : kForkAttributes) {
        auto bytes = readAttribute(path, name);
        if (!bytes) continue;
        std::string reason;
        // Attribute values are parsed as bare forks, never as AppleDouble containers.
        if (auto fork = ResourceFork::parse(*bytes, &reason)) {
            if (source) *source = name;
            return fork;
        }
        note(name, reason);
    }
    // When no candidate existed, nothing was noted and *error receives an empty reason.
    if (error) *error = firstError;
    return std::nullopt;
}

FourCharCode ResourceFile::fileType(const std::string& path)
{
    for (const std::string& candidate : {companionPath(path), folderOf(path) + ".AppleDouble/" + nameOf(path)}) {
        auto bytes = readWholeFile(candidate, kMaxForkSize);
        // Bare-fork companions carry no Finder information and are skipped. A companion that fails
        // to parse or has type 0 falls through to the next source.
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
    // ResourceFork::data() returns an empty vector only when its count, offset or size limits are
    // exceeded.
    if (forkBytes.empty()) return fail(error, "the resources do not fit in a resource fork");
    const std::vector<uint8_t> bytes = AppleDouble::build(forkBytes, fileType, creator);

    const std::string target = companionPath(path);
    AtomicFileWriter file(target);
    if (!file) return fail(error, "cannot create " + nameOf(target) + ": " + std::strerror(file.error()));
    if (!file.write(bytes.data(), bytes.size()) || !file.commit()) {
        return fail(error, "cannot write " + nameOf(target) + ": " + std::strerror(file.error()));
    }
    return true;
}

bool ResourceFile::moveCompanion(const std::string& from, const std::string& to, std::string* error)
{
    const std::string target = companionPath(to);
    // Fails when `from` has no companion; an existing companion of `to` is replaced by the rename.
    if (::rename(companionPath(from).c_str(), target.c_str()) != 0) {
        return fail(error, "cannot write " + nameOf(target) + ": " + std::strerror(errno));
    }
    return true;
}

// The unlink result is ignored, so a file without a companion is not an error.
void ResourceFile::removeCompanion(const std::string& path)
{
    ::unlink(companionPath(path).c_str());
}

} // namespace aurovel
