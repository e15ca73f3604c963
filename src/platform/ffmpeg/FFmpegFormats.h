#pragma once
// Which stream formats the FFmpeg codec layer can decode and encode, and how a
// stream record maps to one of its codecs. The formats are those AIFF-C carries:
// IMA 4:1, µ-law, A-law, MACE 3:1 and 6:1, and linear PCM (signed or unsigned
// integers of 1 to 4 bytes in either byte order, 32- and 64-bit floats).
//
// This folder is the only code that includes the library's headers; everything
// above it talks to AudioConverterWrapper, AudioFileWrapper and AudioFormat.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "values/StreamDescription.h"

namespace aurovel {

class FFmpegFormats {
public:
    // The library's codec identifier for a stream record, or nullopt when no codec
    // of this layer stores that format. For linear PCM the container size is
    // mBytesPerFrame / mChannelsPerFrame; the byte order of 1-byte samples is moot.
    static std::optional<int> codecForDescription(const AudioStreamBasicDescription& format);

    // The complete stream record of a codec at a rate and channel count (packet
    // layout filled in), or nullopt for a codec this layer does not handle.
    static std::optional<AudioStreamBasicDescription> descriptionForCodec(int codecID, double sampleRate,
                                                                          uint32_t numChannels);

    static bool canDecode(const AudioStreamBasicDescription& format);
    static bool canEncode(const AudioStreamBasicDescription& format);

    // The compressed format IDs ('ima4', 'ulaw', ...) the library has an encoder
    // for, in a fixed order; linear PCM is not listed.
    static std::vector<uint32_t> encodeFormatIDs();
    // The library's own long name of the codec behind a record ("ADPCM IMA
    // QuickTime"); empty when there is none.
    static std::string codecName(const AudioStreamBasicDescription& format);
};

} // namespace aurovel
