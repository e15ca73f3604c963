#pragma once
// A resource fork in the classic Mac OS layout: a 16-byte header (offsets and
// lengths of the data section and the map), the resource data (each resource a
// 32-bit length followed by its bytes) and the map (a type list, one reference
// list per type, a name list). Resources are addressed by four-character type and
// signed 16-bit ID.
//
// parse() treats its input as hostile: every offset, count and length is checked
// against the bytes given before it is used, and nothing is allocated from an
// unchecked size. data() builds a fork that other readers accept: data section at
// byte 256, immediately followed by the map, the map ending the fork.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FourCharCode.h"

namespace aurovel {

class ResourceFork {
public:
    struct Resource {
        FourCharCode type = 0;
        int16_t id = 0;
        uint8_t attributes = 0;
        std::string name;             // bytes as stored (8-bit), empty for none
        std::vector<uint8_t> data;
    };

    ResourceFork() = default;

    // The fork held in `size` bytes; nullopt with a one-line reason in *error
    // when they are not a well-formed resource fork.
    static std::optional<ResourceFork> parse(const uint8_t* bytes, size_t size, std::string* error = nullptr);
    static std::optional<ResourceFork> parse(const std::vector<uint8_t>& bytes, std::string* error = nullptr)
    {
        return parse(bytes.data(), bytes.size(), error);
    }

    // The bytes of a resource; nullptr when absent.
    const std::vector<uint8_t>* resource(FourCharCode type, int16_t id) const;
    // The IDs of every resource of a type, in the order of the map.
    std::vector<int16_t> idsOfType(FourCharCode type) const;
    // A 'STR ' resource (a Pascal string) as its 8-bit bytes; nullopt when absent
    // or shorter than its length byte says.
    std::optional<std::string> stringResource(int16_t id) const;

    // Adds a resource, replacing one of the same type and ID.
    void addResource(FourCharCode type, int16_t id, std::vector<uint8_t> data, const std::string& name = {});
    // Adds a 'STR ' resource: a length byte and at most 255 bytes of `bytes`.
    void addStringResource(int16_t id, const std::string& bytes);

    const std::vector<Resource>& resources() const { return mResources; }
    bool empty() const { return mResources.empty(); }

    // The fork as bytes; empty when the resources do not fit the format (more than
    // 16 MiB of data, or a map beyond its 16-bit offsets).
    std::vector<uint8_t> data() const;

    // A resource holds at most this many bytes (the map's data offsets are 24-bit).
    static constexpr size_t kMaxDataSection = 0xFFFFFF;

private:
    std::vector<Resource> mResources;
};

} // namespace aurovel
