/*
 * Picks bytes, KB, MB or GB by powers of 1024 and prints the count in that unit.
 */
#include "view/FileSizeFormatter.h"

#include <cmath>
#include <cstdio>

#include "view/TimeFormatter.h"

namespace aurovel {

std::string FileSizeFormatter::stringWithDouble(double x) const
{
    if (!std::isfinite(x)) return {};
    if (x < 0.0) x = 0.0;
    char buffer[64];
    if (x < 1024.0) {
        if (x == 1.0) return "1 byte";
        std::snprintf(buffer, sizeof buffer, "%1.0f bytes", x);
        return buffer;
    }
    if (x < 1048576.0) {
        std::snprintf(buffer, sizeof buffer, "%1.0f KB", x / 1024.0);
        return buffer;
    }
    if (x < 1073741824.0) {
        const double mb = x / 1048576.0;
        // Above 10 MB the last argument drops from 2 to 1, giving readouts such as 15.3 MB against
        // 1.46 MB.
        return TimeFormatter::groupedNumber(mb, 0, mb > 10.0 ? 1 : 2) + " MB";
    }
    return TimeFormatter::groupedNumber(x / 1073741824.0, 0, 2) + " GB";
}

} // namespace aurovel
