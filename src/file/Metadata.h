#pragma once
// Format settings carried from an opened file to the saved one ("nominal bit
// rate" and the keys of compressed formats). Shared as an immutable snapshot.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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
// Descriptive tags travel as entries "tag title", "tag artist", "tag album",
// "tag date", "tag comment" and "tag track" (strings): read from the opened
// file, edited by the user, written by the writers that store tags.
inline constexpr const char* kTagKeyPrefix = "tag ";
// The tag names, in the order they are listed and written.
inline constexpr const char* kTagNames[] = {"title", "artist", "album", "date", "comment", "track"};

// The double under `key`, or `fallback` when absent or not a number.
double metadataDouble(const MetadataPtr& metadata, const std::string& key, double fallback = 0.0);
// A copy of `metadata` (or an empty dictionary) with `key` set to `value`.
MetadataPtr metadataWith(const MetadataPtr& metadata, const std::string& key, MetadataValue value);

// The tags among `metadata`'s entries, as (name, value) pairs in kTagNames
// order, empty values left out.
std::vector<std::pair<std::string, std::string>> tagsOfMetadata(const MetadataPtr& metadata);
// A copy of `metadata` whose tags are exactly `tags` (names outside kTagNames
// and empty values are dropped).
MetadataPtr metadataWithTags(const MetadataPtr& metadata, const std::vector<std::pair<std::string, std::string>>& tags);

} // namespace aurovel
