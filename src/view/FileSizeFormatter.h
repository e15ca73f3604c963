#pragma once
// Byte counts for the window's status readout: "1 byte", "512 bytes", "2 KB",
// "1.46 MB", "15.3 MB", "2.5 GB".
#include <string>

namespace aurovel {

class FileSizeFormatter {
public:
    static FileSizeFormatter formatter() { return FileSizeFormatter(); }
    // Empty for a count that is not finite; negative counts read as 0.
    std::string stringWithDouble(double bytes) const;
};

} // namespace aurovel
