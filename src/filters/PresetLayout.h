#pragma once
// The file layout of one effect's presets: a four-character code and a version,
// each a big-endian 32-bit integer, then the settings in a fixed order, all
// big-endian (doubles and floats IEEE 754, integers 32-bit signed, booleans one
// byte, 0 or 1). Each field names the parameter it carries by the parameter's
// user-default key; times held in seconds are stored in milliseconds (scale 1000).
//
// Preset files come from anywhere: decoding checks the code and version, the
// length against the layout, and refuses non-finite numbers and booleans that
// are neither 0 nor 1, before anything is taken.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/ParameterValue.h"
#include "settings/PresetManager.h"
#include "foundation/FourCharCode.h"

namespace aurovel {

enum class PresetFieldType {
    Double,
    Float,
    Integer,
    Boolean,
    PointList,   // the rest of the file as doubles, pairs of x and y (at least two doubles)
};

struct PresetField {
    std::string defaultsKey;
    PresetFieldType type = PresetFieldType::Double;
    double scale = 1.0;        // stored = held x scale
    int32_t listIndex = -1;    // >= 0: one element of a List parameter
};

// A value read from a preset file, for the parameter with that user-default key
// (or one element of it).
struct PresetEntry {
    std::string defaultsKey;
    int32_t listIndex = -1;
    ParameterValue value;
};

struct PresetLayout {
    std::string folder;   // the effect's folder under the presets folder
    FourCharCode code = 0;
    int32_t version = 0;
    std::vector<PresetField> fields;
    // Other headers also read, in which Float fields are stored as doubles.
    std::vector<std::pair<FourCharCode, int32_t>> doubleVariants;
    // The effect's fixed log line for a refused file; empty when the effect keeps
    // its settings silently.
    std::string invalidMessage;

    // Preset files larger than this are refused unread.
    static constexpr size_t kMaximumSize = PresetManager::kMaximumPresetSize;

    using ValueLookup = std::function<ParameterValue(const std::string& defaultsKey)>;
    // The settings in this layout, under the layout's own code and version.
    std::vector<uint8_t> encode(const ValueLookup& valueForKey) const;
    // The settings of a file in this layout; false with a reason when the file is
    // refused (nothing is added to `entries` then).
    bool decode(const std::vector<uint8_t>& data, std::vector<PresetEntry>& entries, std::string* error = nullptr) const;

    // The layouts of every effect that keeps presets.
    static const std::vector<PresetLayout>& standardLayouts();
    // The standard layout kept in `folder`, or null.
    static const PresetLayout* standardLayoutForFolder(const std::string& folder);
};

} // namespace aurovel
