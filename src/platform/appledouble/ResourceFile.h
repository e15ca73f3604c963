#pragma once
// The resource fork and Finder information of a file on a file system without
// forks. Read from, in order:
//   - the companion "._NAME" beside the file: an AppleDouble (or AppleSingle)
//     file, or a bare resource fork;
//   - ".AppleDouble/NAME" beside the file (the same contents);
//   - the extended attributes "user.com.apple.ResourceFork" and
//     "com.apple.ResourceFork" (and "...FinderInfo" for the type code), which is
//     how forks copied from a Mac are kept on Linux.
// Written as an AppleDouble companion "._NAME", through a new file beside it
// renamed into place, so an old companion is never left half written.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/FourCharCode.h"
#include "platform/appledouble/ResourceFork.h"

namespace aurovel {

class ResourceFile {
public:
    // The resource fork of the file at `path`; nullopt when it has none. When a
    // fork was found but none could be read, *error says why. *source names where
    // the fork came from ("._NAME", "user.com.apple.ResourceFork").
    static std::optional<ResourceFork> readFork(const std::string& path, std::string* error = nullptr,
                                                std::string* source = nullptr);
    // The file type code of the Finder information kept for `path`; 0 when unknown.
    static FourCharCode fileType(const std::string& path);

    // "dir/._name" for "dir/name".
    static std::string companionPath(const std::string& path);

    // Writes the companion of `path`: an AppleDouble file with this type and
    // creator and the fork. False with a one-line reason when it cannot be written.
    static bool writeCompanion(const std::string& path, const ResourceFork& fork, FourCharCode fileType,
                               FourCharCode creator, std::string* error = nullptr);
    // Renames the companion of `from` to be the companion of `to`.
    static bool moveCompanion(const std::string& from, const std::string& to, std::string* error = nullptr);
    // Removes the companion of `path`, if any.
    static void removeCompanion(const std::string& path);

    // Companions and attributes larger than this are not read.
    static constexpr size_t kMaxForkSize = 32u << 20;
};

} // namespace aurovel
