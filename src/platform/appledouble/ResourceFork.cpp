/*
 * Converts between the classic resource fork byte layout and a flat list of resources. The layout
 * has three parts. A 16-byte header gives the data offset, map offset, data length and map length.
 * A data section holds each resource as a 4-byte length followed by its bytes. A map holds a
 * 28-byte header, a type list, 12-byte reference lists and Pascal-string names. parse() checks
 * every offset against the section it points into before copying each resource out. data()
 * rebuilds the layout and returns an empty vector when a count or offset would not fit its field.
 */
#include "platform/appledouble/ResourceFork.h"

#include <algorithm>

#include "foundation/ByteOrder.h"

namespace aurovel {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMapHeaderSize = 28;     // header copy, next map, file ref, attributes, two offsets
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kReferenceSize = 12;
constexpr uint32_t kDataSectionOffset = 256;   // after the header and the reserved system and application areas
constexpr size_t kMaxMapOffset = 0xFFFF;

std::optional<ResourceFork> refuse(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return std::nullopt;
}

// Whether [offset, offset + length) lies inside [0, size).
bool inside(uint64_t offset, uint64_t length, uint64_t size)
{
    // Written as a subtraction so that offset plus length never overflows.
    return offset <= size && length <= size - offset;
}

void putBE16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    writeBE16(b, v);
    out.insert(out.end(), b, b + 2);
}

void putBE32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    writeBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

} // namespace

std::optional<ResourceFork> ResourceFork::parse(const uint8_t* bytes, size_t size, std::string* error)
{
    if (!bytes || size < kHeaderSize) return refuse(error, "the resource fork is too short for its header");
    const uint32_t dataOffset = readBE32(bytes);
    const uint32_t mapOffset = readBE32(bytes + 4);
    const uint32_t dataLength = readBE32(bytes + 8);
    const uint32_t mapLength = readBE32(bytes + 12);
    if (!inside(dataOffset, dataLength, size)) return refuse(error, "the resource data lies past the end of the fork");
    if (!inside(mapOffset, mapLength, size)) return refuse(error, "the resource map lies past the end of the fork");
    if (mapLength < kMapHeaderSize) return refuse(error, "the resource map is too short");

    const uint8_t* map = bytes + mapOffset;
    const uint8_t* data = bytes + dataOffset;
    // Both list offsets count from the start of the map.
    const uint32_t typeListOffset = readBE16(map + 24);
    const uint32_t nameListOffset = readBE16(map + 26);
    if (!inside(typeListOffset, 2, mapLength)) return refuse(error, "the resource type list lies past the end of the map");
    const uint8_t* typeList = map + typeListOffset;
    // Counts are stored minus one; adding one and masking turns a stored 0 into 1 type and 0xFFFF
    // into 0 types.
    const uint32_t numTypes = (readBE16(typeList) + 1u) & 0xFFFFu;
    if (!inside(typeListOffset + 2ull, uint64_t(numTypes) * kTypeEntrySize, mapLength)) {
        return refuse(error, "the resource type list is cut off by the end of the map");
    }

    ResourceFork fork;
    uint64_t bytesTaken = 0;
    for (uint32_t t = 0; t < numTypes; ++t) {
        const uint8_t* entry = typeList + 2 + size_t(t) * kTypeEntrySize;
        const FourCharCode type = fourCCFromBytes(entry);
        const uint32_t count = (readBE16(entry + 4) + 1u) & 0xFFFFu;
        // Reference list offsets count from the start of the type list, not from the map.
        const uint64_t refsOffset = uint64_t(typeListOffset) + readBE16(entry + 6);
        if (!inside(refsOffset, uint64_t(count) * kReferenceSize, mapLength)) {
            return refuse(error, "a resource reference list lies past the end of the map");
        }
        for (uint32_t r = 0; r < count; ++r) {
            const uint8_t* ref = map + refsOffset + size_t(r) * kReferenceSize;
            Resource resource;
            resource.type = type;
            resource.id = static_cast<int16_t>(readBE16(ref));
            const uint16_t nameOffset = readBE16(ref + 2);
            resource.attributes = ref[4];
            // A 24-bit offset counted from the start of the data section, pointing at the
            // resource's 4-byte length.
            const uint32_t offset = (uint32_t(ref[5]) << 16) | (uint32_t(ref[6]) << 8) | ref[7];
            if (!inside(offset, 4, dataLength)) return refuse(error, "a resource lies past the end of the resource data");
            const uint32_t length = readBE32(data + offset);
            if (!inside(offset + 4ull, length, dataLength)) {
                return refuse(error, "a resource is cut off by the end of the resource data");
            }
            // Resources do not overlap in a well-formed fork, so together they never
            // take more than the data section; a map that points many references at
            // the same bytes would otherwise multiply them.
            bytesTaken += 4ull + length;
            // For example, a 100-byte data section with two references to one 60-byte resource
            // takes 64 + 64 = 128 bytes and is refused.
            if (bytesTaken > dataLength) return refuse(error, "the resources overlap");
            resource.data.assign(data + offset + 4, data + offset + 4 + length);
            if (nameOffset != 0xFFFF) {
                // Names only label resources; some writers get their lengths wrong,
                // so a name is cut at the end of the map rather than refused.
                const uint64_t at = uint64_t(nameListOffset) + nameOffset;
                if (inside(at, 1, mapLength)) {
                    // With a 40-byte map and a name at 35 claiming 10 bytes, only the 4 bytes
                    // before the map's end (40 − 35 − 1) are kept.
                    const size_t length = std::min<uint64_t>(map[at], mapLength - at - 1);
                    resource.name.assign(reinterpret_cast<const char*>(map + at + 1), length);
                }
            }
            // Duplicate type and ID pairs are kept in file order; resource() finds the first of
            // them.
            fork.mResources.push_back(std::move(resource));
        }
    }
    return fork;
}

const std::vector<uint8_t>* ResourceFork::resource(FourCharCode type, int16_t id) const
{
    for (const Resource& r : mResources) {
        // Linear scan; the returned pointer stays valid only until mResources is next changed.
        if (r.type == type && r.id == id) return &r.data;
    }
    return nullptr;
}

std::vector<int16_t> ResourceFork::idsOfType(FourCharCode type) const
{
    std::vector<int16_t> ids;
    for (const Resource& r : mResources) {
        if (r.type == type) ids.push_back(r.id);
    }
    return ids;
}

std::optional<std::string> ResourceFork::stringResource(int16_t id) const
{
    const std::vector<uint8_t>* bytes = resource(fourCC("STR "), id);
    // The first byte is the length and must not exceed the bytes after it. For example,
    // {3,'a','b'} is refused, and bytes past the length are ignored.
    if (!bytes || bytes->empty() || bytes->size() - 1 < (*bytes)[0]) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data() + 1), (*bytes)[0]);
}

void ResourceFork::addResource(FourCharCode type, int16_t id, std::vector<uint8_t> data, const std::string& name)
{
    Resource resource;
    resource.type = type;
    resource.id = id;
    // Cut to 255 bytes because the name list stores each length in a single byte.
    resource.name = name.substr(0, 255);
    resource.data = std::move(data);
    // Replacing in place keeps the resource's position, so data() keeps the same type and
    // reference order.
    for (Resource& r : mResources) {
        if (r.type == type && r.id == id) {
            r = std::move(resource);
            return;
        }
    }
    mResources.push_back(std::move(resource));
}

void ResourceFork::addStringResource(int16_t id, const std::string& bytes)
{
    // For example, "hello" becomes the six bytes 5,'h','e','l','l','o'; anything past 255 bytes is
    // dropped.
    const size_t n = std::min<size_t>(bytes.size(), 255);
    std::vector<uint8_t> pascal(n + 1);
    pascal[0] = static_cast<uint8_t>(n);
    std::copy_n(bytes.begin(), n, pascal.begin() + 1);
    addResource(fourCC("STR "), id, std::move(pascal));
}

std::vector<uint8_t> ResourceFork::data() const
{
    // Types in order of first appearance, each with its resources in order.
    std::vector<FourCharCode> types;
    for (const Resource& r : mResources) {
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    }

    std::vector<uint8_t> section;
    std::vector<uint8_t> references;
    std::vector<uint8_t> names;
    std::vector<uint8_t> typeList;
    // With no resources the stored 0xFFFF reads back as zero types, and the output is still a full
    // header and map. An empty return therefore signals only failure.
    putBE16(typeList, static_cast<uint16_t>(types.size() - 1));   // 0xFFFF for none
    size_t referencesBefore = 0;
    for (const FourCharCode type : types) {
        size_t count = 0;
        for (const Resource& r : mResources) {
            if (r.type != type) continue;
            // Checked before each resource is appended, since the offset written for it below is
            // the section size at this point.
            if (section.size() > kMaxDataSection) return {};
            const auto offset = static_cast<uint32_t>(section.size());
            putBE32(section, static_cast<uint32_t>(r.data.size()));
            section.insert(section.end(), r.data.begin(), r.data.end());
            putBE16(references, static_cast<uint16_t>(r.id));
            if (r.name.empty()) {
                putBE16(references, 0xFFFF);
            } else {
                putBE16(references, static_cast<uint16_t>(names.size()));
                names.push_back(static_cast<uint8_t>(std::min<size_t>(r.name.size(), 255)));
                names.insert(names.end(), r.name.begin(), r.name.begin() + names.back());
            }
            references.push_back(r.attributes);
            references.push_back(static_cast<uint8_t>(offset >> 16));
            references.push_back(static_cast<uint8_t>(offset >> 8));
            references.push_back(static_cast<uint8_t>(offset));
            putBE32(references, 0);   // handle, filled in by a resource manager when loaded
            ++count;
        }
        // Counted from the start of the type list: two count bytes, every type entry, then the
        // lists of earlier types. For example, with two types and three references for the first,
        // the lists start at 2 + 16 = 18 and 18 + 36 = 54.
        const size_t referenceListOffset = 2 + types.size() * kTypeEntrySize + referencesBefore * kReferenceSize;
        // count is at least 1, since each type came from a resource, so count − 1 below fits in 16
        // bits.
        if (referenceListOffset > kMaxMapOffset || count > 0x10000) return {};
        putBE32(typeList, type);
        putBE16(typeList, static_cast<uint16_t>(count - 1));
        putBE16(typeList, static_cast<uint16_t>(referenceListOffset));
        referencesBefore += count;
    }
    if (section.size() > kMaxDataSection) return {};

    // Counted from the start of the map. The type list directly follows the 28-byte map header,
    // which is why the type list offset written below is always 28.
    const size_t nameListOffset = kMapHeaderSize + typeList.size() + references.size();
    // Checking the final names size also bounds every earlier name offset, since each was smaller.
    if (nameListOffset > kMaxMapOffset || names.size() > kMaxMapOffset) return {};
    const auto dataLength = static_cast<uint32_t>(section.size());
    // The map follows the data section, which starts at 256.
    const uint32_t mapOffset = kDataSectionOffset + dataLength;
    const auto mapLength = static_cast<uint32_t>(nameListOffset + names.size());

    std::vector<uint8_t> out;
    out.reserve(mapOffset + mapLength);
    std::vector<uint8_t> header;
    putBE32(header, kDataSectionOffset);
    putBE32(header, mapOffset);
    putBE32(header, dataLength);
    putBE32(header, mapLength);
    out.insert(out.end(), header.begin(), header.end());
    // Zero-fills from the end of the 16-byte header up to the data section at 256.
    out.resize(kDataSectionOffset, 0);
    out.insert(out.end(), section.begin(), section.end());
    out.insert(out.end(), header.begin(), header.end());   // the map starts with a copy of the header
    putBE32(out, 0);                                       // next map
    putBE16(out, 0);                                       // file reference
    putBE16(out, 0);                                       // attributes
    putBE16(out, static_cast<uint16_t>(kMapHeaderSize));
    putBE16(out, static_cast<uint16_t>(nameListOffset));
    out.insert(out.end(), typeList.begin(), typeList.end());
    out.insert(out.end(), references.begin(), references.end());
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

} // namespace aurovel
