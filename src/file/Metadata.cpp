#include "file/Metadata.h"

namespace aurovel {

double metadataDouble(const MetadataPtr& metadata, const std::string& key, double fallback)
{
    if (!metadata) return fallback;
    auto it = metadata->find(key);
    if (it == metadata->end()) return fallback;
    if (const double* d = std::get_if<double>(&it->second)) return *d;
    if (const int64_t* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
    return fallback;
}

MetadataPtr metadataWith(const MetadataPtr& metadata, const std::string& key, MetadataValue value)
{
    auto copy = metadata ? std::make_shared<Metadata>(*metadata) : std::make_shared<Metadata>();
    (*copy)[key] = std::move(value);
    return copy;
}

} // namespace aurovel
