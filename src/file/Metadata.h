#pragma once
// Format settings carried from an opened file to the saved one ("nominal bit
// rate" and the keys of compressed formats). Shared as an immutable snapshot.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace aurovel {

using MetadataValue = std::variant<double, int64_t, std::string>;
using Metadata = std::map<std::string, MetadataValue>;
using MetadataPtr = std::shared_ptr<const Metadata>;

inline constexpr const char* kNominalBitRateKey = "nominal bit rate";
// Bits of the IEEE floats the samples were read from (32 or 64), for sound read
// from a floating-point WAVE file: a writer that can store floats keeps them.
inline constexpr const char* kFloatSampleSizeKey = "float sample size";
// The speaker positions of the channels, as a WAVE channel mask (bit 0 front
// left, 1 front right, 2 front centre, 3 LFE, 4 back left, 5 back right...):
// one set bit per channel, lowest bit first.
inline constexpr const char* kChannelMaskKey = "channel mask";

// The double under `key`, or `fallback` when absent or not a number.
double metadataDouble(const MetadataPtr& metadata, const std::string& key, double fallback = 0.0);
// A copy of `metadata` (or an empty dictionary) with `key` set to `value`.
MetadataPtr metadataWith(const MetadataPtr& metadata, const std::string& key, MetadataValue value);

} // namespace aurovel
