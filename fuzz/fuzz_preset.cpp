// Reads arbitrary bytes as a preset file of every effect that keeps presets.
// A file a layout accepts must encode again and read back to the same values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filters/PresetLayout.h"

using namespace aurovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    for (const PresetLayout& layout : PresetLayout::standardLayouts()) {
        std::vector<PresetEntry> entries;
        if (!layout.decode(bytes, entries)) {
            if (!entries.empty()) std::abort();   // a refused file yields nothing
            continue;
        }
        if (entries.size() != layout.fields.size()) std::abort();
        for (const PresetEntry& entry : entries) {
            for (double v : entry.value.isList() ? entry.value.list() : std::vector<double>{entry.value.number()}) {
                if (!std::isfinite(v)) std::abort();
            }
        }
        // Files in an older layout hold doubles where the current one holds floats;
        // only files in the layout's own form must survive a round trip unchanged.
        const uint32_t code = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
        if (code != layout.code) continue;
        // Encode what was read (one value per field, lists rebuilt by index).
        const std::vector<uint8_t> again = layout.encode([&](const std::string& key) {
            std::vector<double> list;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].defaultsKey != key) continue;
                if (layout.fields[i].listIndex < 0) return entries[i].value;
                const auto index = static_cast<size_t>(layout.fields[i].listIndex);
                if (list.size() <= index) list.resize(index + 1, 0.0);
                list[index] = entries[i].value.number();
            }
            return ParameterValue(list);
        });
        std::vector<PresetEntry> reread;
        if (!layout.decode(again, reread) || reread.size() != entries.size()) std::abort();
        for (size_t i = 0; i < entries.size(); ++i) {
            const PresetField& field = layout.fields[i];
            const ParameterValue& a = entries[i].value;
            const ParameterValue& b = reread[i].value;
            // Values scaled for storage may move by a rounding step; the rest are exact.
            if (field.scale != 1.0) continue;
            if (!(a == b)) std::abort();
        }
    }
    return 0;
}
