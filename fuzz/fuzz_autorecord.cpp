// Reads arbitrary bytes as an automated-recording preset. A refused file
// changes nothing; an accepted one holds valid settings and writes back the
// very same bytes (a file of the version before pre-roll: the same fields, the
// current version and the default pre-roll).
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "transport/AutoRecord.h"

using namespace aurovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fixed day in a zone without daylight saving, so that every hour and
    // minute exists and comes back unchanged.
    static const bool zoneSet = [] {
        setenv("TZ", "UTC", 1);
        tzset();
        return true;
    }();
    (void)zoneSet;
    const std::time_t now = 1700000000;

    const std::vector<uint8_t> bytes(data, data + size);
    AutoRecord settings(now);
    const std::vector<uint8_t> before = settings.presetData();
    std::string error;
    if (!settings.loadPresetData(bytes, &error, now)) {
        if (error.empty() || settings.presetData() != before) std::abort();
        return 0;
    }
    if (!settings.isValid()) std::abort();
    std::vector<uint8_t> expected = bytes;
    if (expected.size() == AutoRecord::kPresetSizeWithoutPreRoll) {
        expected[7] = static_cast<uint8_t>(AutoRecord::kPresetVersion);
        const uint8_t oneSecond[] = {0x3F, 0x80, 0x00, 0x00};   // 1.0f, big-endian
        expected.insert(expected.end(), oneSecond, oneSecond + 4);
    }
    if (settings.presetData() != expected) std::abort();
    if (settings.startDate() < now - 90 || settings.startDate() > now + 86400) std::abort();
    return 0;
}
