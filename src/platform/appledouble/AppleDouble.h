#pragma once
// The AppleDouble header file: what file systems without forks keep beside a
// file (as "._NAME") to carry its resource fork and Finder information. A 26-byte
// header (magic 0x00051607, version 0x00020000, 16 filler bytes, entry count)
// is followed by 12-byte entry descriptors (ID, offset, length). AppleSingle
// (magic 0x00051600) has the same layout and is read the same way.
//
// parse() treats its input as hostile: entries that lie past the end are
// refused. build() writes the layout that other readers expect: Finder
// information (32 bytes) at offset 50, the resource fork at offset 82 to the end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FourCharCode.h"

namespace aurovel {

class AppleDouble {
public:
    static constexpr uint32_t kAppleDoubleMagic = 0x00051607;
    static constexpr uint32_t kAppleSingleMagic = 0x00051600;
    static constexpr uint32_t kDataForkID = 1;
    static constexpr uint32_t kResourceForkID = 2;
    static constexpr uint32_t kFinderInfoID = 9;
    static constexpr size_t kFinderInfoSize = 32;

    // Whether the bytes start with the AppleDouble or AppleSingle magic number.
    static bool hasMagic(const uint8_t* bytes, size_t size);

    // The entries of an AppleDouble or AppleSingle file; nullopt with a one-line
    // reason in *error when the bytes are not one.
    static std::optional<AppleDouble> parse(const uint8_t* bytes, size_t size, std::string* error = nullptr);

    // An AppleDouble file holding Finder information with this type and creator
    // and the given resource fork.
    static std::vector<uint8_t> build(const std::vector<uint8_t>& resourceFork, FourCharCode fileType,
                                      FourCharCode creator);

    const std::optional<std::vector<uint8_t>>& resourceFork() const { return mResourceFork; }
    const std::optional<std::vector<uint8_t>>& finderInfo() const { return mFinderInfo; }
    // From the Finder information; 0 when there is none.
    FourCharCode fileType() const;
    FourCharCode creator() const;

    // First bytes of Finder information (the file type and creator) from a raw
    // 'com.apple.FinderInfo' value; 0 when it is too short.
    static FourCharCode fileTypeOfFinderInfo(const std::vector<uint8_t>& finderInfo);

private:
    std::optional<std::vector<uint8_t>> mResourceFork;
    std::optional<std::vector<uint8_t>> mFinderInfo;
};

} // namespace aurovel
