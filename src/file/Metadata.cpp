/*
 * Works on shared, immutable metadata maps. Reads never fail; they give a fallback or an empty
 * list. Each change returns a new copy, so snapshots already handed out stay unchanged.
 */
#include "file/Metadata.h"

namespace aurovel {

double metadataDouble(const MetadataPtr& metadata, const std::string& key, double fallback)
{
    if (!metadata) return fallback;
    auto it = metadata->find(key);
    if (it == metadata->end()) return fallback;
    if (const double* d = std::get_if<double>(&it->second)) return *d;
    // Integer values are accepted too and converted to double; strings fall through to the
    // fallback.
    if (const int64_t* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
    return fallback;
}

MetadataPtr metadataWith(const MetadataPtr& metadata, const std::string& key, MetadataValue value)
{
    // A null map starts empty. Copying is what lets a change be made to a const snapshot.
    auto copy = metadata ? std::make_shared<Metadata>(*metadata) : std::make_shared<Metadata>();
    (*copy)[key] = std::move(value);
    return copy;
}

std::vector<std::pair<std::string, std::string>> tagsOfMetadata(const MetadataPtr& metadata)
{
    std::vector<std::pair<std::string, std::string>> tags;
    if (!metadata) return tags;
    for (const char* name : kTagNames) {
        auto it = metadata->find(std::string(kTagKeyPrefix) + name);
        if (it == metadata->end()) continue;
        const std::string* value = std::get_if<std::string>(&it->second);
        if (value && !value->empty()) tags.emplace_back(name, *value);
    }
    return tags;
}

MetadataPtr metadataWithTags(const MetadataPtr& metadata, const std::vector<std::pair<std::string, std::string>>& tags)
{
    auto copy = metadata ? std::make_shared<Metadata>(*metadata) : std::make_shared<Metadata>();
    // Every known tag is erased first, so a tag missing from `tags` is removed rather than kept
    // from the old map.
    for (const char* name : kTagNames) copy->erase(std::string(kTagKeyPrefix) + name);
    for (const auto& [name, value] : tags) {
        if (value.empty()) continue;
        for (const char* known : kTagNames) {
            // If a name appears twice in `tags`, the later value wins.
            if (name == known) (*copy)[std::string(kTagKeyPrefix) + name] = value;
        }
    }
    return copy;
}

} // namespace aurovel
