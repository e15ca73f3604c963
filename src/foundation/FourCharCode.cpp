/*
 * Turns a four-character code into text, high byte first: printable ASCII bytes stay as they are,
 * and every other byte becomes a \xNN escape.
 */
#include "foundation/FourCharCode.h"

#include <cstdio>

namespace aurovel {

std::string fourCCToString(FourCharCode code)
{
    std::string s;
    // Shifts of 24, 16, 8 and 0 take the bytes in file order.
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

} // namespace aurovel
