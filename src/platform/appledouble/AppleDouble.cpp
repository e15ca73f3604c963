/*
 * Reads and writes AppleDouble containers. parse() checks the magic, header and entry table
 * against the input size, then copies out only the resource fork and Finder information entries.
 * build() lays out a two-entry container at fixed offsets. The type and creator accessors read the
 * first eight bytes of the Finder information that parse() kept.
 */
#include "platform/appledouble/AppleDouble.h"

#include "foundation/ByteOrder.h"

namespace aurovel {

namespace {

constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 12;
constexpr uint32_t kVersion2 = 0x00020000;

std::optional<AppleDouble> refuse(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return std::nullopt;
}

void putBE32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    writeBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

} // namespace

bool AppleDouble::hasMagic(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 4) return false;
    const uint32_t magic = readBE32(bytes);
    return magic == kAppleDoubleMagic || magic == kAppleSingleMagic;
}

std::optional<AppleDouble> AppleDouble::parse(const uint8_t* bytes, size_t size, std::string* error)
{
    if (!hasMagic(bytes, size)) return refuse(error, "not an AppleDouble file");
    if (size < kHeaderSize) return refuse(error, "the AppleDouble header is cut off");
    const uint32_t count = readBE16(bytes + 24);
    // The product is taken in 64 bits and compared with the bytes after the 26-byte header; at
    // most 65535 entries of 12 bytes each.
    if (uint64_t(count) * kEntrySize > size - kHeaderSize) return refuse(error, "the AppleDouble entry list is cut off");

    AppleDouble result;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kHeaderSize + size_t(i) * kEntrySize;
        const uint32_t id = readBE32(entry);
        const uint32_t offset = readBE32(entry + 4);
        const uint32_t length = readBE32(entry + 8);
        // Entries with other IDs are skipped before the bounds check, so an out-of-range entry of
        // another kind does not refuse the file.
        if (id != kResourceForkID && id != kFinderInfoID) continue;
        // Compared as length against size minus offset, so offset plus length cannot wrap around.
        if (offset > size || length > size - offset) {
            return refuse(error, "an AppleDouble entry lies past the end of the file");
        }
        std::vector<uint8_t> value(bytes + offset, bytes + offset + length);
        // When an ID repeats, the first entry wins.
        if (id == kResourceForkID && !result.mResourceFork) result.mResourceFork = std::move(value);
        if (id == kFinderInfoID && !result.mFinderInfo) result.mFinderInfo = std::move(value);
    }
    return result;
}

std::vector<uint8_t> AppleDouble::build(const std::vector<uint8_t>& resourceFork, FourCharCode fileType,
                                        FourCharCode creator)
{
    // 26 + 2 × 12 = 50 for the Finder information, and 50 + 32 = 82 for the fork.
    const uint32_t finderInfoOffset = kHeaderSize + 2 * kEntrySize;
    const uint32_t forkOffset = finderInfoOffset + kFinderInfoSize;
    std::vector<uint8_t> out;
    out.reserve(forkOffset + resourceFork.size());
    putBE32(out, kAppleDoubleMagic);
    putBE32(out, kVersion2);
    // Grows the 8 bytes of magic and version to 24 with 16 zero filler bytes.
    out.resize(24, 0);   // filler
    out.push_back(0);
    out.push_back(2);    // two entries
    putBE32(out, kFinderInfoID);
    putBE32(out, finderInfoOffset);
    putBE32(out, kFinderInfoSize);
    putBE32(out, kResourceForkID);
    putBE32(out, forkOffset);
    putBE32(out, static_cast<uint32_t>(resourceFork.size()));
    putBE32(out, fileType);
    putBE32(out, creator);
    // Type and creator fill offsets 50 to 57; this zero-fills 58 to 81, where the fork begins.
    out.resize(forkOffset, 0);   // the rest of the Finder information: flags, location, folder
    out.insert(out.end(), resourceFork.begin(), resourceFork.end());
    return out;
}

FourCharCode AppleDouble::fileTypeOfFinderInfo(const std::vector<uint8_t>& finderInfo)
{
    return finderInfo.size() >= 8 ? fourCCFromBytes(finderInfo.data()) : 0;
}

FourCharCode AppleDouble::fileType() const
{
    return mFinderInfo ? fileTypeOfFinderInfo(*mFinderInfo) : 0;
}

FourCharCode AppleDouble::creator() const
{
    return mFinderInfo && mFinderInfo->size() >= 8 ? fourCCFromBytes(mFinderInfo->data() + 4) : 0;
}

} // namespace aurovel
