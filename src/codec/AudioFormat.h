#pragma once
// Questions about stream formats answered by the codec services: which
// compressed formats can be encoded, whether a stored format can be decoded, and
// a format's display name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "values/StreamDescription.h"

namespace aurovel {

class AudioFormat {
public:
    // The compressed format IDs the codec services can encode ('ima4', 'ulaw',
    // 'alaw', ...), in the order they list them; none when the list cannot be read.
    static std::optional<std::vector<uint32_t>> encodeFormatIDs();

    // Whether packets of this (complete) format can be decoded to floats / encoded
    // from floats.
    static bool canDecode(const StreamDescription& format);
    static bool canEncode(const StreamDescription& format);

    // The display name of a format ID ("IMA 4:1", "µLaw 2:1"); for linear PCM and
    // formats without a name of their own, the codec services' name of the codec
    // the record describes; empty when there is none.
    static std::string formatName(const StreamDescription& format);
};

} // namespace aurovel
